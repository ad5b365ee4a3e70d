// unspool check: decodes every entry of an SFX with the program's own code,
// as extraction would, into the host layer's sink rather than a file, and
// reports each entry whose data would not come out whole, with a summary
// line, all told from the entries' outcomes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "archive/archive.h"
#include "commands.h"
#include "extract/extract.h"
#include "format/entry_names.h"
#include "frame/host_ui.h"
#include "name_rules.h"
#include "progress_line.h"
#include "ui/ui.h"

// clang-format off
const CommandSpec CHECK_SPEC = {
    "check", "SFX", 1, 1,
    "decode every entry as extraction would, writing nothing",
    "Decode every entry of SFX with the stub's own code, as an extraction would,\n"
    "writing nothing; print a line for each bad entry, then a summary.",
    {BOXES_OPTION},
    nullptr,
    "0  every entry is good\n"
    "1  an entry is bad, or the archive cannot be read\n"
    "2  a usage error",
};
// clang-format on

// What the run has seen, for the name rules and the summary.
static struct {
    NameSet names;            // every name that reached the file system's calls
    unsigned bad;             // entries reported
    bool stopped;             // the archive cannot be read on
} run;

// Shows the decoder's percentage on the progress line; of the steps that
// one report sends together only the last.
static void OnProgress(int percent) {
    if (!state.barStepsFollow) ShowProgressPercent(percent);
}

// A warning of the program's walk is shown only with --boxes: the tool
// says itself why the archive cannot be read.
static int OnMessageBox(const char* text, UINT) {
    WipeProgressLine();
    ShowBox(text);
    return IDOK;
}

// What check says of an entry with outcome; empty when nothing is wrong.
// A name that the gate lets through meets Windows' rules first, alone and
// beside the names before it, as the EXE's calls meet them on Windows.
// Data that decode cleanly but fall short of the recorded size are told
// as such.
static std::string CheckProblem(const EntryOutcome& outcome) {
    if (outcome.name && outcome.fate != FATE_REFUSED) {
        std::string name = outcome.name;
        std::string windows = WindowsNameProblem(name, outcome.coding == TEXT_UTF8);
        std::string clash =
            AddToNameSet(run.names, name, IsDirectoryName(outcome.name), outcome.coding);
        if (!windows.empty()) return windows;
        if (!clash.empty()) return clash;
    }
    uint32_t produced = (uint32_t)state.bytesDone, recorded = state.localHeader.uncompressedSize;
    bool decoded = outcome.name && (outcome.result == RC_OK || outcome.result == RC_BAD_CRC);
    if (decoded && !IsDirectoryName(outcome.name) && EntryCameOutShort())   // extraction's bad data
        return "wrong size (" + std::to_string(produced) + " bytes, " + std::to_string(recorded) +
               " recorded)";
    return OutcomeProblem(outcome);
}

// Prints the line of an entry whose outcome tells of a problem; a stop,
// where the archive cannot be read on, goes to stderr.
static void OnOutcome(const EntryOutcome& outcome) {
    std::string problem = CheckProblem(outcome);
    if (problem.empty()) return;
    WipeProgressLine();
    if (!outcome.name || outcome.result == RC_OPEN_FAILED) {
        run.stopped = true;
        fprintf(stderr, "unspool check: %s: %s\n", SfxPath(), problem.c_str());
        return;
    }
    printf("%s: %s\n", ShownName(outcome.name, outcome.coding).c_str(), problem.c_str());
    ++run.bad;
}

// Decodes the data of entry index, which the gate let through, into the
// sink; archiveHandle stays open for the next. Returns its outcome.
static EntryOutcome DecodeIntoSink(uint16_t index) {
    EntryOutcome outcome = CurrentEntryOutcome(index, RC_OK, FATE_FAILED);
    if (state.archiveHandle < 1 && OpenArchiveHandle(state.archivePath) != RC_OK) {
        outcome.result = RC_OPEN_FAILED;
        outcome.systemError = state.systemError;
        return outcome;
    }
    ResultCode result = PrepareEntryInput();
    uint64_t dataEnd = (uint64_t)EntryDataStart() + state.localHeader.compressedSize;
    if (result == RC_OK && dataEnd > (uint64_t)state.archiveSize)
        result = RC_READ_FAILED;   // the reader would just stop where the file does
    if (result == RC_OK) {
        state.outFile = HOST_SINK_HANDLE;
        if (!hostUi.onProgress) state.percentShown = 100;   // no line to draw: no steps to send
        result = ProduceEntryData();
    }
    outcome.result = result;
    if (result == RC_OK) outcome.fate = FATE_WRITTEN;
    return outcome;
}

// Checks entry index, whose central header has just been read, through the
// entry gate and the decoder, as extraction would under the shortest
// destination (SHORTEST_DESTINATION), and reports its outcome. Returns
// false when the archive cannot be read on.
static bool CheckEntry(uint16_t index) {
    bool agrees = false;
    ResultCode localRead = ReadEntryLocalHeader(&agrees);
    EntryOutcome outcome = CurrentEntryOutcome(index, localRead, FATE_REFUSED);
    if (localRead == RC_OPEN_FAILED) {
        outcome.fate = FATE_FAILED;
        outcome.systemError = state.systemError;
    } else if ((outcome.refusal = HeaderRefusal(localRead, agrees)) != REFUSED_NOT) {
        outcome.result = RC_BAD_ARCHIVE;
    } else if ((outcome.nameFault = EntryNameRefusal(state.entryName, state.entryNameCoding,
                                                     SHORTEST_DESTINATION)) != NAME_SAFE) {
        outcome.refusal = REFUSED_NAME;
        outcome.result = RC_CREATE_FAILED;
    } else if (IsDirectoryName(state.entryName)) {
        outcome.fate = FATE_WRITTEN;   // extraction only makes its directory
    } else {
        outcome = DecodeIntoSink(index);
    }
    ReportEntryOutcome(outcome);
    return outcome.result != RC_OPEN_FAILED;
}

// Walks every entry: the directory through one stream, the local headers
// through another and the data through one handle, all opened at the first
// entry and kept to the end, as extraction reads them. Returns false when
// the archive cannot be read on.
static bool CheckEntries() {
    state.archiveHandle = -1;
    state.nextCentralPos = (int32_t)state.endRecord.centralDirOffset;
    bool readable = true;
    for (uint16_t index = 0; readable && index < state.endRecord.totalEntries; ++index) {
        state.systemError = 0;
        ResultCode read = ReadNextCentralHeader();
        if (read == RC_OK) {
            if (hostUi.onProgress) {   // a line to draw: the central name, as list shows it
                std::string name = ShownName(state.entryName, state.entryNameCoding);
                ShowProgressEntry(index + 1u, name.c_str(), nullptr);
            }
            readable = CheckEntry(index);
        } else {
            EntryOutcome outcome = CurrentEntryOutcome(index, read, FATE_FAILED);
            outcome.name = nullptr;
            if (read == RC_OPEN_FAILED) outcome.systemError = state.systemError;
            ReportEntryOutcome(outcome);
            readable = false;
        }
    }
    CloseHeaderStreams();
    if (state.archiveHandle >= 1) _close(state.archiveHandle);
    state.archiveHandle = -1;
    return readable;
}

// Checks every entry of SFX; prints one line per bad entry and a summary on
// stdout. Returns 0 when every entry is good, 1 when one is not or the
// archive cannot be read, 2 for a usage error.
int CheckCommand(int argc, char** argv) {
    CommandLine line;
    int code = ReadCommandLine(CHECK_SPEC, argc, argv, line);
    if (code >= 0) return code;
    showBoxes = OptionGiven(line, "boxes");
    const char* sfx = line.operands[0];
    if (!StartOnSfx("check", sfx)) return 1;
    run = {};
    if (AllocateBuffers() != RC_OK) {
        fputs("unspool check: out of memory\n", stderr);
        return 1;
    }
    hostUi.onMessageBox = OnMessageBox;
    // Off a terminal no line is drawn: the decoder's fifty steps of each
    // small entry need not reach the tool at all.
    if (isatty(STDOUT_FILENO)) hostUi.onProgress = OnProgress;
    state.outcomeReader = OnOutcome;
    if (ScanArchive() != RC_OK) {
        SayWhyArchiveFailed("check");
        return 1;
    }

    ResultCode bounds = GatherEntryBounds();
    if (bounds != RC_OK) {
        ReleaseEntryBounds();
        fprintf(stderr, "unspool check: %s: %s\n", sfx,
                bounds == RC_NO_MEMORY ? "out of memory" : "cannot read the archive's directory");
        return 1;
    }
    std::string stub = WholeStubProblem(sfx);   // else Windows will not start the SFX
    if (!stub.empty()) printf("%s: %s\n", sfx, stub.c_str());
    StartEntryProgress(stdout, "Checking", state.endRecord.totalEntries);
    bool readable = CheckEntries();
    ReleaseEntryBounds();
    WipeProgressLine();
    if (!readable || run.stopped) return 1;
    std::string checked = CountOf(state.endRecord.totalEntries, "entry", "entries") + " checked";
    if (run.bad == 0 && stub.empty()) printf("%s, all good\n", checked.c_str());
    else printf("%s, %u bad\n", checked.c_str(), run.bad);
    return run.bad == 0 && stub.empty() ? 0 : 1;
}
