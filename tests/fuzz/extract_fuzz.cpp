// libFuzzer target: the whole of Extract over any bytes appended to a stub
// image: the walk as the main dialog opens, then every entry extracted into
// a scratch destination, answering Yes to every question. Nothing may land
// outside the destination and no text may run past its buffer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/archive.h"
#include "extract/extract.h"
#include "frame/host_ui.h"
#include "fuzz_support.h"
#include "ui/ui.h"

static int RemoveOne(const char* path, const struct stat*, int, struct FTW*) {
    return remove(path);
}

// True when root holds nothing but the archive and the destination.
static bool OnlyArchiveAndDestination(const char* root) {
    DIR* dir = opendir(root);
    if (!dir) return false;
    bool clean = true;
    for (struct dirent* e; (e = readdir(dir));)
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..") && strcmp(e->d_name, "SFX.EXE") &&
            strcmp(e->d_name, "dest"))
            clean = false;
    closedir(dir);
    return clean;
}

// True when the DOS path, taken from the current directory, names inside
// (the full path of) the destination inside, or, where ancestorsToo, one of
// the destination's own ancestors, which the prefix walk passes to mkdir.
static bool Within(const char* path, const char* inside, bool ancestorsToo) {
    char full[4096];
    if (!_fullpath(full, path, sizeof full)) return false;
    size_t n = strlen(inside), m = strlen(full);
    if (m > n && strncmp(full, inside, n) == 0 && full[n] == '\\') return true;
    if (m == n && strcmp(full, inside) == 0) return true;
    return ancestorsToo && m < n && strncmp(full, inside, m) == 0 &&
           (inside[m] == '\\' || full[m - 1] == '\\');
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint8_t stub[STUB_SIZE];
    static char root[64], archive[96], dest[96], home[4096];
    if (!root[0]) {
        MakeStub(stub);
        Require(getcwd(home, sizeof home) != nullptr,
                "no current directory");   // libFuzzer's paths are relative
        snprintf(root, sizeof root, "/tmp/extract_fuzz-%d", (int)getpid());
        snprintf(archive, sizeof archive, "%s/SFX.EXE", root);
        snprintf(dest, sizeof dest, "%s/dest", root);
    }
    nftw(root, RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
    if (mkdir(root, 0777) != 0 || mkdir(dest, 0777) != 0) return 0;
    if (!StartOnSfx(archive, stub, data, size)) return 0;
    UseBuffers();
    ScanArchive();
    if (chdir(dest) != 0) return 0;
    snprintf(state.destDir, sizeof state.destDir, "C:%s\\", dest);
    ShowProgressWindow();
    ExtractAll();
    HideProgressWindow();

    Require(OnlyArchiveAndDestination(root), "something was written outside the destination");
    // Also what went further up than root: every file created, stamped or
    // made a directory lies in the destination.
    char inside[4096];
    Require(_fullpath(inside, state.destDir, sizeof inside) != nullptr, "no full destination path");
    size_t insideLength = strlen(inside);
    if (insideLength > 3 && inside[insideLength - 1] == '\\') inside[insideLength - 1] = 0;
    for (const std::string& path : hostUi.createCalls)
        Require(Within(path.c_str(), inside, false), "a file was created outside the destination");
    for (const auto& call : hostUi.attributeCalls)
        Require(Within(call.first.c_str(), inside, false),
                "a file outside the destination was stamped");
    for (const std::string& path : hostUi.mkdirCalls)
        Require(Within(path.c_str(), inside, true), "a directory was made outside the destination");
    Require(strlen(state.entryName) < sizeof state.entryName, "entryName overrun");
    Require(strlen(state.messageText) < sizeof state.messageText, "messageText overrun");
    for (const HostBox& box : hostUi.boxes)
        Require(box.text.size() < sizeof state.messageText, "a message longer than messageText");
    Require(chdir(home) == 0, "cannot go back from the destination");
    return 0;
}
