// unspool extract: runs the program's own extraction over an SFX into a
// folder on the host, with the progress window as a line on the terminal,
// warnings on stderr and the overwrite question asked on the terminal.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "archive/archive.h"
#include "commands.h"
#include "extract/extract.h"
#include "frame/host_ui.h"
#include "ui/ui.h"

static const char* const EXTRACT_USAGE = "Usage: unspool extract SFX DIR [--overwrite=ask|yes|no]\n";

enum Overwrite { OVERWRITE_ASK, OVERWRITE_YES, OVERWRITE_NO };

// What the run has seen through the window layer's hooks.
static struct {
    Overwrite overwrite;
    bool terminal;            // stdout is a terminal: draw the progress line
    bool lineOpen;            // a progress line waits for its end
    bool shortfall;           // a warning, or an entry kept at the question
    char name[PATH_TEXT_SIZE];
    char size[32];
} run;

// Ends the progress line, so that what follows starts on a line of its own.
static void EndProgressLine() {
    if (run.lineOpen) fputc('\n', stdout);
    run.lineOpen = false;
}

// Keeps the progress window's labels for the progress line; a new name
// starts a new line.
static void OnLabel(int id, const char* text) {
    if (id == IDC_ENTRY_SIZE) snprintf(run.size, sizeof run.size, "%s", text);
    if (id != IDC_ENTRY_NAME) return;
    EndProgressLine();
    snprintf(run.name, sizeof run.name, "%s", text);
}

// Redraws the progress line at percent, when stdout is a terminal.
static void OnProgress(int percent) {
    if (!run.terminal) return;
    printf("\rExtracting %s (%s bytes) %3d%%", run.name, run.size, percent);
    fflush(stdout);
    run.lineOpen = true;
}

// Asks question on the terminal; true for an answer that begins with y.
static bool AskOnTerminal(const char* question) {
    fprintf(stderr, "%s [y/N] ", question);
    fflush(stderr);
    char answer[64];
    if (!fgets(answer, sizeof answer, stdin)) return false;
    return answer[0] == 'y' || answer[0] == 'Y';
}

// Plays the user at every message box: a warning goes to stderr, the
// overwrite question is answered by the --overwrite choice or, with "ask",
// on the terminal (without one the file is kept).
static int OnMessageBox(const char* text, UINT style) {
    EndProgressLine();
    if (!(style & MB_YESNO)) {
        fprintf(stderr, "%s\n", text);
        run.shortfall = true;
        return IDOK;
    }
    bool yes = run.overwrite == OVERWRITE_YES ||
               (run.overwrite == OVERWRITE_ASK && isatty(STDIN_FILENO) && AskOnTerminal(text));
    if (!yes) run.shortfall = true;
    return yes ? IDYES : IDNO;
}

// Reads --overwrite=ask|yes|no into run.overwrite. False for anything else.
static bool ReadOverwriteOption(const char* arg) {
    const char* prefix = "--overwrite=";
    if (strncmp(arg, prefix, strlen(prefix)) != 0) return false;
    const char* value = arg + strlen(prefix);
    if (strcmp(value, "ask") == 0) run.overwrite = OVERWRITE_ASK;
    else if (strcmp(value, "yes") == 0) run.overwrite = OVERWRITE_YES;
    else if (strcmp(value, "no") == 0) run.overwrite = OVERWRITE_NO;
    else return false;
    return true;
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
    if (!EnterDestDir()) {
        fprintf(stderr, "unspool extract: %s: %s\n", dir, strerror(errno));
        return false;
    }
    return true;
}

// Extracts every entry of SFX into DIR with the program's own code. Returns
// 0 when every entry was written with a good CRC, 1 otherwise (a warning, an
// entry kept at the overwrite question, or a stop), 2 for a usage error.
int ExtractCommand(int argc, char** argv) {
    if (argc == 2 && IsHelpOption(argv[1])) {
        fputs(EXTRACT_USAGE, stdout);
        return 0;
    }
    run = {};
    if (argc < 3 || argc > 4 || argv[1][0] == '-' || argv[2][0] == '-' ||
        (argc == 4 && !ReadOverwriteOption(argv[3]))) {
        fputs(EXTRACT_USAGE, stderr);
        return 2;
    }
    if (!StartOnSfx("extract", argv[1])) return 1;
    if (AllocateBuffers() != RC_OK) {
        fputs("unspool extract: out of memory\n", stderr);
        return 1;
    }
    run.terminal = isatty(STDOUT_FILENO);
    hostUi.onMessageBox = OnMessageBox;
    hostUi.onLabel = OnLabel;
    hostUi.onProgress = OnProgress;

    ScanArchive();   // as the main dialog opens: a damaged archive is reported
    if (!EnterDestination(argv[2])) return 1;
    ShowProgressWindow();
    ResultCode result = ExtractAll();
    HideProgressWindow();
    EndProgressLine();
    return result == RC_OK && !run.shortfall ? 0 : 1;
}
