// unspool pack: puts a ZIP archive, or a folder packed into one, behind the
// stub, refusing whatever the stub could not extract correctly on Windows.
// Without a STUB argument it takes the stub that belongs to the tool.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "commands.h"
#include "pack.h"

static const char* const PACK_USAGE = "Usage: unspool pack [--level=N] [--threads=N] [STUB] INPUT OUT\n";

enum {
    PACK_BEST_LEVEL = 12,      // libdeflate's smallest output
};

// Where the tool's own stub lies, relative to the folder of its executable:
// installed (bin/ beside share/), then in the build tree (build/host/ beside
// build/win32/).
static const char* const STUB_PLACES[] = {"/../share/unspool/UNSPOOLX.EXE", "/../win32/UNSPOOLX.EXE"};

// The stub that belongs to this tool, found from /proc/self/exe, into
// stubPath. Returns false, with a message on stderr, when there is none.
static bool FindOwnStub(std::string& stubPath) {
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder = length > 0 ? std::string(self, (size_t)length) : std::string();
    folder = folder.substr(0, folder.rfind('/'));
    std::string tried;
    for (const char* place : STUB_PLACES) {
        stubPath = folder + place;
        if (access(stubPath.c_str(), R_OK) == 0) return true;
        tried += "\n  " + stubPath;
    }
    fprintf(stderr, "unspool pack: no stub found beside the tool; looked for:%s\nName one: %s",
            tried.c_str(), PACK_USAGE);
    return false;
}

// True when a and b name the same file.
static bool SameFile(const char* a, const char* b) {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Reads "--NAME=N" with N from 0 to highest into value. Returns false when
// arg is not that option; a bad number is a usage error (2 in code).
static bool NumberOption(const char* arg, const char* name, int highest, int& value, int& code) {
    size_t length = strlen(name);
    if (strncmp(arg, name, length) != 0 || arg[length] != '=') return false;
    char* end;
    long number = strtol(arg + length + 1, &end, 10);
    if (arg[length + 1] == '\0' || *end != '\0' || number < 0 || number > highest) {
        fprintf(stderr, "unspool pack: %s: a number from 0 to %d is wanted\n", arg, highest);
        code = 2;
    }
    value = (int)number;
    return true;
}

// Takes SOURCE_DATE_EPOCH, when set, as the latest date an entry may have.
// Returns false, with a message on stderr, when it is not a number.
static bool ReadDateLimit(PackOptions& options) {
    const char* text = getenv("SOURCE_DATE_EPOCH");
    options.dateLimited = text != nullptr;
    if (!text) return true;
    char* end;
    errno = 0;
    long long seconds = strtoll(text, &end, 10);
    if (*text == '\0' || *end != '\0' || errno != 0 || seconds < 0) {
        fprintf(stderr, "unspool pack: SOURCE_DATE_EPOCH=%s is not a number of seconds\n", text);
        return false;
    }
    options.latestDate = (time_t)seconds;
    return true;
}

// Packs INPUT, a ZIP file or a folder, behind STUB (or the tool's own stub)
// into OUT. Returns 0, 1 with a message on stderr (OUT is then untouched),
// or 2 for a usage error or a refused STUB, INPUT or entry.
int PackCommand(int argc, char** argv) {
    if (argc == 2 && IsHelpOption(argv[1])) {
        fputs(PACK_USAGE, stdout);
        return 0;
    }
    PackOptions options = {PACK_BEST_LEVEL, (int)std::thread::hardware_concurrency(), false, 0};
    const char* paths[3];
    int count = 0, code = 0;
    bool levelGiven = false;
    for (int i = 1; i < argc && code == 0; ++i) {
        if (NumberOption(argv[i], "--level", PACK_BEST_LEVEL, options.level, code)) levelGiven = true;
        else if (NumberOption(argv[i], "--threads", 1024, options.threads, code)) continue;
        else if (argv[i][0] == '-' || count == 3) code = 2;
        else paths[count++] = argv[i];
    }
    if (code != 0 || count < 2) {
        fputs(PACK_USAGE, stderr);
        return 2;
    }
    if (options.threads < 1) options.threads = 1;
    std::string stubPath = count == 3 ? paths[0] : "";
    if (count == 2 && !FindOwnStub(stubPath)) return 1;
    const char *inputPath = paths[count - 2], *outPath = paths[count - 1];
    if (SameFile(outPath, stubPath.c_str()) || SameFile(outPath, inputPath)) {
        fprintf(stderr, "unspool pack: %s: OUT must not be STUB or INPUT\n", outPath);
        return 1;
    }
    struct stat input;
    if (stat(inputPath, &input) != 0) {
        fprintf(stderr, "unspool pack: INPUT %s: %s\n", inputPath, strerror(errno));
        return 1;
    }
    bool folder = S_ISDIR(input.st_mode);
    if (!folder && levelGiven) {
        fprintf(stderr, "unspool pack: %s: --level applies to packing a folder; a ZIP is kept as it is\n",
                inputPath);
        return 2;
    }
    Bytes stub;
    if (!ReadDateLimit(options)) return 1;
    if (!ReadStub(stubPath.c_str(), stub)) return 2;
    struct stat st;
    stat(stubPath.c_str(), &st);
    mode_t mode = st.st_mode & 0777;
    return folder ? PackFolder(stub, inputPath, outPath, mode, options) : PackZip(stub, inputPath, outPath, mode);
}
