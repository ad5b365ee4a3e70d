// The last look before an SFX gets its name: the stub's own end-record
// search and directory walk run over the bytes written, and must find the
// archive pack wrote, not another one that its bytes also hold (a comment
// with an end record of its own, say).
#include <cstdio>
#include <sys/stat.h>

#include "archive/archive.h"
#include "frame/host_ui.h"
#include "pack.h"

// What the stub's reading of the file at path finds, against the archive
// written: "" when its end record lies at endRecordAt and its directory
// walk reads the entries of names in their order, each with a local header
// that agrees; else what differs.
static std::string StubFindsOtherwise(const std::string& path, uint64_t endRecordAt,
                                      const std::vector<std::string>& names) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return "cannot be read back";
    HostResetUi();
    state = ProgramState();
    lstrcpyn(state.archivePath, path.c_str(), sizeof state.archivePath);
    state.archiveSize = (int32_t)st.st_size;
    state.archiveStream = fopen(path.c_str(), "rb");
    if (!state.archiveStream) return "cannot be read back";
    std::string problem;
    if (ReadEndRecord() != RC_OK || (uint64_t)state.endRecordPos != endRecordAt)
        problem = "the stub would find another end record than the archive's";
    else if (state.endRecord.totalEntries != names.size())
        problem = "the stub would find another number of entries";
    else
        fseek(state.archiveStream, (long)state.endRecord.centralDirOffset, SEEK_SET);
    for (size_t i = 0; problem.empty() && i < names.size(); ++i) {
        bool agrees = false;
        if (ReadCentralHeader(state.archiveStream) != RC_OK || names[i] != state.entryName) {
            problem =
                "the stub's directory walk would read another entry than \"" + names[i] + "\"";
            break;
        }
        long next = ftell(state.archiveStream);
        if (fseek(state.archiveStream, (long)state.centralHeader.localHeaderOffset, SEEK_SET) !=
                0 ||
            ReadLocalHeader(state.archiveStream, &agrees) != RC_OK || !agrees)
            problem =
                "the local header of \"" + names[i] + "\" would not agree with its directory entry";
        fseek(state.archiveStream, next, SEEK_SET);
    }
    fclose(state.archiveStream);
    state.archiveStream = nullptr;
    return problem;
}

bool CheckOutputReadsBack(PackOutput& out, uint64_t endRecordAt,
                          const std::vector<std::string>& names) {
    std::string problem = StubFindsOtherwise(out.temp, endRecordAt, names);
    if (problem.empty()) return true;
    fprintf(stderr, "unspool pack: %s: %s; nothing is written\n", out.path.c_str(),
            problem.c_str());
    AbandonPackOutput(out);
    return false;
}
