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

enum {
    PACK_BEST_LEVEL = 12,      // libdeflate's smallest output
    PACK_MOST_THREADS = 1024,
};

// clang-format off
const CommandSpec PACK_SPEC = {
    "pack", "[STUB] INPUT OUT", 2, 3,
    "write an SFX: the stub with a folder or a ZIP archive behind it",
    "Write the self-extracting OUT: STUB (by default the tool's own) followed by\n"
    "INPUT, a folder packed with Deflate, or a ZIP archive with its stored\n"
    "positions moved. Whatever the stub could not extract correctly on Windows\n"
    "is refused, naming the entry, and then no OUT is written.",
    {
        {"level", 0, "N", "Deflate level for a folder, from 0 (every file stored)\n"
                          "to 12 (default: 12, the smallest output)"},
        {"threads", 0, "N", "threads that compress (default: one per processor);\n"
                            "the output does not depend on it"},
    },
    "SOURCE_DATE_EPOCH  seconds since 1970: no entry is dated after it, and\n"
    "                   dates are in UTC\n"
    "TZ                 the time zone in which file times become DOS dates,\n"
    "                   unless SOURCE_DATE_EPOCH is set",
    "0  OUT was written\n"
    "1  a failure, said on stderr: a file that cannot be read or written\n"
    "2  a usage error, or STUB, INPUT or entries refused, each named on\n"
    "   stderr; no OUT is written",
};
// clang-format on

// Where the tool's own stub lies, relative to the folder of its executable:
// installed (bin/ beside share/), then in the build tree (build/host/ beside
// build/win32/).
static const char* const STUB_PLACES[] = {"/../share/unspool/UNSPOOLX.EXE",
                                          "/../win32/UNSPOOLX.EXE"};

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
    fprintf(stderr, "unspool pack: no stub found beside the tool; looked for:%s\n"
                    "Name one: unspool pack [OPTION]... STUB INPUT OUT\n", tried.c_str());
    return false;
}

// True when a and b name the same file.
static bool SameFile(const char* a, const char* b) {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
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
    CommandLine line;
    int code = ReadCommandLine(PACK_SPEC, argc, argv, line);
    if (code >= 0) return code;
    PackOptions options = {PACK_BEST_LEVEL, (int)std::thread::hardware_concurrency(), false, 0};
    if (!ReadNumberOption(PACK_SPEC, line, "level", 0, PACK_BEST_LEVEL, options.level) ||
        !ReadNumberOption(PACK_SPEC, line, "threads", 0, PACK_MOST_THREADS, options.threads))
        return 2;
    bool levelGiven = OptionGiven(line, "level");
    if (options.threads < 1) options.threads = 1;
    const std::vector<const char*>& paths = line.operands;
    int count = (int)paths.size();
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
    if (!folder && levelGiven)
        return UsageError(PACK_SPEC.name,
                          "%s: --level applies to packing a folder; a ZIP is kept as it is",
                          inputPath);
    Bytes stub;
    if (!ReadDateLimit(options)) return 1;
    if (!ReadStub(stubPath.c_str(), stub)) return 2;
    struct stat st;
    stat(stubPath.c_str(), &st);
    mode_t mode = st.st_mode & 0777;
    return folder ? PackFolder(stub, inputPath, outPath, mode, options)
                  : PackZip(stub, inputPath, outPath, mode);
}
