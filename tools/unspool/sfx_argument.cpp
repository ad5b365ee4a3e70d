// The arguments the commands share: the help option, and the SFX named on
// the command line of list and extract, checked, then made the program's own
// file, as WinMain would make it.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "commands.h"
#include "frame/host_ui.h"
#include "frame/state.h"

bool IsHelpOption(const char* arg) {
    return strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0;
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
    if (!realpath(path, full) || strlen(full) >= sizeof state.archivePath) {
        fprintf(stderr, "unspool %s: %s: full path longer than %u characters\n", command, path,
                (unsigned)sizeof state.archivePath - 1);
        return false;
    }
    HostResetUi();
    state = ProgramState();
    lstrcpy(state.archivePath, full);
    state.archiveSize = (int32_t)st.st_size;
    return true;
}
