// The argument the commands share: the SFX named on the command line of
// list, check and extract: checked, then made the program's own file, as
// WinMain would make it; and what the tool says when the program's walk
// cannot read it.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "archive/archive.h"
#include "commands.h"
#include "frame/host_ui.h"
#include "frame/state.h"
#include "little_endian.h"

static const char* sfxPath = "";   // the SFX as the user named it, for messages
static bool unmoved = false;       // it is a ZIP put behind the stub unchanged

// True when file holds the record signature (LOCAL_HEADER_SIGNATURE, ...)
// at position at.
static bool HoldsSignature(FILE* file, long at, uint32_t signature) {
    uint32_t found;
    return fseek(file, at, SEEK_SET) == 0 && fread(&found, sizeof found, 1, file) == 1 &&
           found == signature;
}

// True when path holds a stub with a ZIP archive put behind it unchanged (a
// plain `cat stub zip`): no end record in its last SEARCH_REACH bytes counts from
// the start of the file, but one does count from a ZIP local header further in.
static bool IsUnmovedArchive(const char* path, long size) {
    FILE* file = fopen(path, "rb");
    if (!file) return false;
    long first = size > SEARCH_REACH ? size - SEARCH_REACH : 0;
    std::vector<uint8_t> tail((size_t)(size - first));
    bool unmoved = false;
    if (fseek(file, first, SEEK_SET) == 0 &&
        fread(tail.data(), 1, tail.size(), file) == tail.size()) {
        for (size_t at = 0; at + 22 <= tail.size(); ++at) {
            if (Get32(tail, at) != END_RECORD_SIGNATURE) continue;
            uint32_t directoryOffset = Get32(tail, at + 16);
            uint32_t directoryEnd = Get32(tail, at + 12) + directoryOffset;
            long position = first + (long)at;
            if (directoryEnd == (uint32_t)position) { unmoved = false; break; }   // read as it is
            long zipStart = position - (long)directoryEnd;
            if (zipStart > 0 && directoryEnd < (uint32_t)position &&
                HoldsSignature(file, zipStart, LOCAL_HEADER_SIGNATURE) &&
                HoldsSignature(file, zipStart + (long)directoryOffset, CENTRAL_HEADER_SIGNATURE))
                unmoved = true;
        }
    }
    fclose(file);
    return unmoved;
}

// Expects path to name an existing regular file of at most 2 GiB whose full
// path fits archivePath; otherwise says why on stderr, prefixed with
// "unspool COMMAND:", and returns false. On success the program state and the
// host window layer are fresh, archivePath holds the file's full path (full,
// because extraction changes directory) and archiveSize its size.
bool StartOnSfx(const char* command, const char* path) {
    struct stat st;
    if (stat(path, &st) != 0) {
        fprintf(stderr, "unspool %s: %s: %s\n", command, path, strerror(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        fprintf(stderr, "unspool %s: %s: not a regular file\n", command, path);
        return false;
    }
    if (st.st_size > INT32_MAX) {
        fprintf(stderr, "unspool %s: %s: larger than the 2 GiB an SFX can be\n", command, path);
        return false;
    }
    char full[4096];
    if (!realpath(path, full)) {
        fprintf(stderr, "unspool %s: %s: %s\n", command, path, strerror(errno));
        return false;
    }
    if (strlen(full) >= sizeof state.archivePath) {
        fprintf(stderr, "unspool %s: %s: full path longer than %u characters\n", command, path,
                (unsigned)sizeof state.archivePath - 1);
        return false;
    }
    HostResetUi();
    state = ProgramState();
    lstrcpy(state.archivePath, full);
    state.archiveSize = (int32_t)st.st_size;
    sfxPath = path;
    unmoved = IsUnmovedArchive(path, (long)st.st_size);
    return true;
}

const char* SfxPath() { return sfxPath; }

// Tells from what the walk left in the program state why it failed: a ZIP
// appended without its offsets moved, no end record, one of several disks,
// or a damaged directory.
void SayWhyArchiveFailed(const char* command) {
    const char* why = "its central directory is damaged or cut short";
    if (unmoved)
        why = "the archive's stored offsets do not count from the start of the file, as they "
              "must behind the stub (a ZIP simply appended to it?); make the SFX with "
              "'unspool pack STUB ZIP OUT', which moves them";
    else if (state.endRecordPos == 0)
        why =
            "no ZIP end record near its end (no archive behind the stub, or the file is cut short)";
    else if (state.lastResult == RC_MULTI_DISK)
        why = "the archive spans more than one disk";
    fprintf(stderr, "unspool %s: %s: %s\n", command, sfxPath, why);
}
