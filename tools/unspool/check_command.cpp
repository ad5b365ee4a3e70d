// unspool check: decodes every entry of an SFX with the program's own code,
// as extraction would, into a sink rather than a file, and reports each
// entry whose data would not come out whole, with a summary line.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "archive/archive.h"
#include "commands.h"
#include "format/entry_names.h"
#include "extract/extract.h"
#include "frame/host_ui.h"
#include "progress_line.h"
#include "ui/ui.h"

const CommandSpec CHECK_SPEC = {
    "check", "SFX", 1, 1,
    "decode every entry as extraction would, writing nothing",
    "Decode every entry of SFX with the stub's own code, as an extraction would,\n"
    "writing nothing; print a line for each bad entry, then a summary.",
    {},
    nullptr,
    "0  every entry is good\n"
    "1  an entry is bad, or the archive cannot be read\n"
    "2  a usage error",
};

// Shows the decoder's percentage on the progress line; of the steps that
// one report sends together only the last.
static void OnProgress(int percent) {
    if (!state.barStepsFollow) ShowProgressPercent(percent);
}

// A warning of the program's walk goes to stderr.
static int OnMessageBox(const char* text, UINT) {
    WipeProgressLine();
    fprintf(stderr, "%s\n", text);
    return IDOK;
}

// Where the current entry's data begin, from its local header.
static uint32_t DataStart() {
    return state.centralHeader.localHeaderOffset + (uint32_t)sizeof(LocalFileHeader) +
           state.localHeader.nameLength + state.localHeader.extraLength;
}

// What is wrong with an entry whose decoding gave result; empty when
// nothing is.
static std::string Problem(ResultCode result) {
    uint32_t produced = (uint32_t)state.bytesDone, recorded = state.localHeader.uncompressedSize;
    if (result != RC_OK) return EntryProblem(result);
    if (produced == recorded) return "";
    return "wrong size (" + std::to_string(produced) + " bytes, " + std::to_string(recorded) + " recorded)";
}

// Decodes the current entry, whose central header has just been read, into
// /dev/null. Puts what is wrong with it into problem (empty when nothing
// is); returns false when the archive cannot be opened any more.
static bool CheckEntry(std::string* problem) {
    bool agrees = false;
    ResultCode result = ReadEntryLocalHeader(&agrees);
    if (result == RC_OPEN_FAILED) return false;
    if (result != RC_OK || !agrees || EntryOverlaps()) {
        *problem = result != RC_OK ? "bad local header" : !agrees ? HEADERS_DIFFER : ENTRY_OVERLAPS;
        return true;
    }
    if (!IsSafeEntryName(state.entryName, state.entryNameCoding) || !EntryNameFits(state.entryName)) {
        *problem = EntryProblem(RC_CREATE_FAILED);   // names the refusal
        return true;
    }
    int nameLength = lstrlen(state.entryName);
    if (nameLength > 0 && IsSeparator(state.entryName[nameLength - 1])) return true;   // a directory

    if (OpenArchiveHandle(state.archivePath) != RC_OK) return false;
    result = PrepareEntryInput();
    uint64_t dataEnd = (uint64_t)DataStart() + state.localHeader.compressedSize;
    if (result == RC_OK && dataEnd > (uint64_t)state.archiveSize)
        result = RC_READ_FAILED;   // the reader would just stop where the file does
    if (result == RC_OK) {
        state.outFile = open("/dev/null", O_WRONLY);
        result = state.outFile < 1 ? (ResultCode)RC_CREATE_FAILED : ProduceEntryData();
        if (state.outFile >= 1) close(state.outFile);
    }
    _close(state.archiveHandle);
    *problem = Problem(result);
    return true;
}

// Checks every entry of SFX; prints one line per bad entry and a summary on
// stdout. Returns 0 when every entry is good, 1 when one is not or the
// archive cannot be read, 2 for a usage error.
int CheckCommand(int argc, char** argv) {
    CommandLine line;
    int code = ReadCommandLine(CHECK_SPEC, argc, argv, line);
    if (code >= 0) return code;
    const char* sfx = line.operands[0];
    if (!StartOnSfx("check", sfx)) return 1;
    if (AllocateBuffers() != RC_OK) {
        fputs("unspool check: out of memory\n", stderr);
        return 1;
    }
    hostUi.onMessageBox = OnMessageBox;
    hostUi.onProgress = OnProgress;
    if (ScanArchive() != RC_OK) {
        SayWhyArchiveFailed("check");
        return 1;
    }

    if (GatherEntryBounds() != RC_OK) {
        ReleaseEntryBounds();
        fprintf(stderr, "unspool check: %s: cannot read the archive's directory\n", sfx);
        return 1;
    }
    unsigned bad = 0, total = state.endRecord.totalEntries;
    state.nextCentralPos = (int32_t)state.endRecord.centralDirOffset;
    StartEntryProgress(stdout, "Checking", total);
    for (unsigned index = 0; index < total; ++index) {
        std::string problem, name;
        bool readable = ReadNextCentralHeader() == RC_OK;
        if (readable) {
            name = ShownName(state.entryName, state.entryNameCoding);   // the central name, as list shows it
            ShowProgressEntry(index + 1, name.c_str(), nullptr);
            readable = CheckEntry(&problem);
        }
        if (!readable || !problem.empty()) WipeProgressLine();
        if (!readable) {
            CloseHeaderStreams();
            ReleaseEntryBounds();
            fprintf(stderr, "unspool check: %s: cannot read the archive any more\n", sfx);
            return 1;
        }
        if (problem.empty()) continue;
        printf("%s: %s\n", name.c_str(), problem.c_str());
        ++bad;
    }
    CloseHeaderStreams();
    ReleaseEntryBounds();
    WipeProgressLine();
    std::string checked = CountOf(total, "entry", "entries") + " checked";
    if (bad == 0) printf("%s, all good\n", checked.c_str());
    else printf("%s, %u bad\n", checked.c_str(), bad);
    return bad == 0 ? 0 : 1;
}
