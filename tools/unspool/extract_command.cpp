// unspool extract: runs the program's own extraction over an SFX into a
// folder on the host, with the progress window as a line on the terminal,
// each entry that fails or is refused named on stderr with the reason, the
// overwrite question asked on the terminal, every file kept named, and a
// summary of the entries, all told from the extraction's outcomes.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/archive.h"
#include "commands.h"
#include "extract/extract.h"
#include "frame/host_ui.h"
#include "progress_line.h"
#include "ui/ui.h"

// The values of --overwrite, in the order of enum Overwrite.
static const char* const OVERWRITE_CHOICES[] = {"ask", "yes", "no", nullptr};
enum Overwrite { OVERWRITE_ASK, OVERWRITE_YES, OVERWRITE_NO };

// clang-format off
const CommandSpec EXTRACT_SPEC = {
    "extract", "SFX DIR", 2, 2,
    "extract every entry into a folder with the stub's own code",
    "Extract every entry of SFX into DIR, which is made when missing, with the\n"
    "stub's own code; name every file kept, and end with a count of the entries\n"
    "written, kept and failed.",
    {
        {"overwrite", 0, "WHEN", "replace an existing file: ask (on the terminal, where\n"
                                 "the answer can be for all; without one the file is\n"
                                 "kept), yes or no (default: ask)"},
        BOXES_OPTION,
    },
    "TZ  the time zone in which DOS dates become file times",
    "0  every entry was written with a good CRC-32\n"
    "1  an entry was kept or failed, or the archive cannot be read\n"
    "2  a usage error",
};
// clang-format on

// What the run has seen: the progress window's labels and the outcome of
// every entry that extraction reached.
static struct {
    Overwrite overwrite;
    bool asked;               // the overwrite question was put on the terminal
    bool noToAll;             // and answered "keep it and every later one"
    char size[32];            // the size label, which comes before the name
    const char* keptWhy;      // why the last overwrite question was answered No
    unsigned written, kept, failed, reached;
} run;

// Shows the progress window's labels on the progress line: a name is a
// new entry, the one after those whose outcomes were told.
static void OnLabel(int id, const char* text) {
    if (id == IDC_ENTRY_SIZE) snprintf(run.size, sizeof run.size, "%s", text);
    if (id != IDC_ENTRY_NAME) return;
    ShowProgressEntry(run.reached + 1, text, run.size);
}

// Shows the bar's percentage on the progress line; of the steps that one
// report sends together only the last, as the window paints them.
static void OnProgress(int percent) {
    if (!state.barStepsFollow) ShowProgressPercent(percent);
}

// The answer to the overwrite question about the existing file name, as
// --overwrite gives it or, with "ask", as the user gives it on the terminal
// (without one the file is kept); an answer for all becomes the choice for
// the rest of the run.
static bool AnswerOverwrite(const std::string& name, bool terminal) {
    if (run.overwrite != OVERWRITE_ASK || !terminal) return run.overwrite == OVERWRITE_YES;
    std::string question = "unspool extract: " + name + " exists; overwrite it?";
    OverwriteAnswer answer = AskToOverwrite(question.c_str(), !run.asked, stdin, stderr);
    run.asked = true;
    if (answer == ANSWER_ALL) run.overwrite = OVERWRITE_YES;
    if (answer == ANSWER_NONE) run.overwrite = OVERWRITE_NO;
    run.noToAll = answer == ANSWER_NONE;
    return answer == ANSWER_YES || answer == ANSWER_ALL;
}

// Plays the user at every message box: the overwrite question is answered
// by the --overwrite choice or, with "ask", on the terminal (without one
// the file is kept); a warning is acknowledged. The box texts themselves
// are shown only with --boxes: what happened is told from the outcomes.
static int OnMessageBox(const char* text, UINT style) {
    EndProgressLine();
    ShowBox(text);
    if (!(style & MB_YESNO)) return IDOK;
    bool terminal = isatty(STDIN_FILENO);
    bool yes = AnswerOverwrite(ShownName(state.entryName, state.entryNameCoding), terminal);
    run.keptWhy = run.noToAll ? "answered no to all"
                : run.overwrite == OVERWRITE_NO ? "--overwrite=no"
                : terminal ? "not overwritten" : "no terminal to ask on";
    return yes ? IDYES : IDNO;
}

// Counts each entry's outcome and says on stderr what went wrong with it,
// or that its existing file was kept.
static void OnOutcome(const EntryOutcome& outcome) {
    ++run.reached;
    if (outcome.fate != FATE_WRITTEN) EndProgressLine();
    std::string what =
        outcome.name ? ShownName(outcome.name, outcome.coding) : std::string(SfxPath());
    switch (outcome.fate) {
    case FATE_WRITTEN: ++run.written; return;
    case FATE_KEPT:
        ++run.kept;
        fprintf(stderr, "unspool extract: %s: kept the existing file (%s)\n", what.c_str(),
                run.keptWhy);
        return;
    case FATE_REFUSED:
    case FATE_FAILED:
        ++run.failed;
        fprintf(stderr, "unspool extract: %s: %s\n", what.c_str(), OutcomeProblem(outcome).c_str());
        return;
    }
}

// Makes destDir the full path of dir, creates it as the main dialog would
// and enters it. False, with a message on stderr, when that cannot be done.
static bool EnterDestination(const char* dir) {
    char full[DEST_DIR_SIZE];
    if (!_fullpath(full, dir, sizeof full) || lstrlen(full) > DEST_DIR_SIZE - 2) {
        fprintf(stderr, "unspool extract: %s: path longer than %d characters\n", dir,
                DEST_DIR_SIZE - 2);
        return false;
    }
    lstrcpy(state.destDir, full);
    struct stat st;
    if (lstrlen(full) >= DEST_WORK_SIZE && stat(dir, &st) != 0) {
        fprintf(stderr, "unspool extract: %s: path longer than the %d characters of a folder the "
                        "extractor can make (make it first, or choose a shorter one)\n",
                dir, DEST_WORK_SIZE - 1);
        return false;
    }
    if (!EnterDestDir()) {
        fprintf(stderr, "unspool extract: %s: %s\n", dir, strerror(errno));
        return false;
    }
    return true;
}

// Prints how many entries were written, kept and failed, and how many the
// extraction did not reach when it stopped. True when none was kept or failed.
static bool PrintSummary() {
    printf("%u written, %u kept, %u failed", run.written, run.kept, run.failed);
    unsigned total = state.endRecord.totalEntries;
    if (run.reached < total) printf(", %u not reached", total - run.reached);
    printf("\n");
    return run.kept == 0 && run.failed == 0;
}

// Extracts every entry of SFX into DIR with the program's own code. Returns
// 0 when every entry was written with a good CRC, 1 otherwise (the archive
// cannot be read, a warning, an entry kept at the overwrite question, or a
// stop), 2 for a usage error.
int ExtractCommand(int argc, char** argv) {
    CommandLine line;
    int code = ReadCommandLine(EXTRACT_SPEC, argc, argv, line);
    if (code >= 0) return code;
    run = {};
    int overwrite =
        ReadChoiceOption(EXTRACT_SPEC, line, "overwrite", OVERWRITE_CHOICES, OVERWRITE_ASK);
    if (overwrite < 0) return 2;
    run.overwrite = (Overwrite)overwrite;
    showBoxes = OptionGiven(line, "boxes");
    const char *sfx = line.operands[0], *dir = line.operands[1];
    if (!StartOnSfx("extract", sfx)) return 1;
    if (AllocateBuffers() != RC_OK) {
        fputs("unspool extract: out of memory\n", stderr);
        return 1;
    }
    hostUi.onMessageBox = OnMessageBox;
    hostUi.onLabel = OnLabel;
    hostUi.onProgress = OnProgress;
    state.outcomeReader = OnOutcome;

    // As the main dialog opens: a damaged archive is reported, and the
    // extraction still runs as the program's Extract button would run it,
    // so that the tool shows what the program does with the same file.
    bool readable = ScanArchive() == RC_OK;
    if (!readable) SayWhyArchiveFailed("extract");
    if (!EnterDestination(dir)) return 1;
    StartEntryProgress(stdout, "Extracting", state.endRecord.totalEntries);
    ShowProgressWindow();
    ResultCode result = ExtractAll();
    HideProgressWindow();
    EndProgressLine();
    bool allWritten = PrintSummary();
    return readable && result == RC_OK && allWritten ? 0 : 1;
}
