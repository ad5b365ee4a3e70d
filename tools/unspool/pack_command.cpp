// unspool pack: appends a ZIP archive to the stub so that the result follows
// the appending rule (every stored position counts from the start of the
// stub), after checking that the stub can extract every entry of it.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "commands.h"
#include "frame/host_ui.h"
#include "archive/archive.h"
#include "extract/entry_names.h"

static const char* const PACK_USAGE = "Usage: unspool pack STUB ZIP OUT\n";

enum : uint32_t {
    ZIP64_LOCATOR_SIGNATURE = 0x07064B50,
    NAME_LIMIT = 329,              // longest entry name the extractor's texts hold
    END_RECORD_LENGTH = 22,        // with its signature
    LOCATOR_LENGTH = 20,
};

typedef std::vector<uint8_t> Bytes;

// Little-endian fields of the archive's records, at byte offset at.
static uint16_t Get16(const Bytes& b, size_t at) { return (uint16_t)(b[at] | b[at + 1] << 8); }
static uint32_t Get32(const Bytes& b, size_t at) {
    return (uint32_t)Get16(b, at) | (uint32_t)Get16(b, at + 2) << 16;
}
static void Put32(Bytes& b, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) b[at + i] = (uint8_t)(value >> (8 * i));
}

// Reads the whole of path into bytes. Returns false, with a message on
// stderr, when it cannot.
static bool ReadWholeFile(const char* path, Bytes& bytes) {
    FILE* file = fopen(path, "rb");
    struct stat st;
    if (!file || fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
        fprintf(stderr, "unspool pack: %s: %s\n", path, file ? "not a regular file" : strerror(errno));
        if (file) fclose(file);
        return false;
    }
    bytes.resize((size_t)st.st_size);
    bool complete = fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    fclose(file);
    if (!complete) fprintf(stderr, "unspool pack: %s: read error\n", path);
    return complete;
}

// Returns why the extractor would refuse to write an entry of this name, or
// an empty text when it would write it.
static std::string NameProblem(const std::string& name) {
    if (name.empty()) return "has an empty name";
    if (name.size() > NAME_LIMIT) return "has a name longer than 329 characters";
    if (name[0] == '/' || name[0] == '\\') return "has an absolute name";
    if (name.find(':') != std::string::npos) return "has a drive or ':' in its name";
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return "has a '..' component in its name";
        start = end + 1;
    }
    // What remains of the extractor's own name test: device names.
    if (!IsSafeEntryName(name.c_str())) return "has a device name (CON, NUL, COM1, ...) in its name";
    return "";
}

// Finds the end record where the format puts it: its comment reaches exactly
// to the end of the file. Returns its position, or -1.
static long FindZipEndRecord(const Bytes& zip) {
    if (zip.size() < END_RECORD_LENGTH) return -1;
    size_t lowest = zip.size() - END_RECORD_LENGTH > 65535 ? zip.size() - END_RECORD_LENGTH - 65535 : 0;
    for (size_t p = zip.size() - END_RECORD_LENGTH + 1; p-- > lowest;)
        if (Get32(zip, p) == END_RECORD_SIGNATURE &&
            p + END_RECORD_LENGTH + Get16(zip, p + 20) == zip.size())
            return (long)p;
    return -1;
}

// Checks that the stub can walk and extract every entry of zip and collects
// the positions of the stored offsets that packing must move. Returns an
// empty text, or what the stub cannot handle.
static std::string CheckZip(const Bytes& zip, std::vector<size_t>& offsetFields) {
    long found = FindZipEndRecord(zip);
    if (found < 0)
        return "no end-of-central-directory record at the end (not a ZIP archive, data after "
               "the archive, or a wrong comment length)";
    size_t end = (size_t)found;
    uint16_t disk = Get16(zip, end + 4), directoryDisk = Get16(zip, end + 6);
    uint16_t diskEntries = Get16(zip, end + 8), entries = Get16(zip, end + 10);
    uint32_t directorySize = Get32(zip, end + 12), directoryOffset = Get32(zip, end + 16);
    if ((end >= LOCATOR_LENGTH && Get32(zip, end - LOCATOR_LENGTH) == ZIP64_LOCATOR_SIGNATURE) ||
        entries == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF)
        return "is a ZIP64 archive, which the stub cannot read";
    if (disk != 0 || directoryDisk != 0 || diskEntries != entries)
        return "spans more than one disk";
    if ((uint64_t)directoryOffset + directorySize != end)
        return "its central directory does not end at the end-of-central-directory record "
               "(offsets already moved, data in front of the archive, or a wrong directory size)";
    offsetFields.push_back(end + 16);

    size_t p = directoryOffset;
    for (unsigned i = 0; i < entries; ++i) {
        std::string where = "entry " + std::to_string(i + 1);
        if (p + 46 > end || Get32(zip, p) != CENTRAL_HEADER_SIGNATURE)
            return where + ": central directory header missing or damaged";
        uint16_t flags = Get16(zip, p + 8), method = Get16(zip, p + 10);
        uint32_t compressed = Get32(zip, p + 20), uncompressed = Get32(zip, p + 24);
        size_t nameLength = Get16(zip, p + 28), extraLength = Get16(zip, p + 30);
        size_t next = p + 46 + nameLength + extraLength + Get16(zip, p + 32);
        uint32_t local = Get32(zip, p + 42);
        if (next > end) return where + ": central directory header runs past the directory";
        std::string name((const char*)&zip[p + 46], nameLength);
        where = "entry \"" + name + "\"";
        // ZIP64 values stand in an extra field only where these hold 0xFFFFFFFF.
        if (compressed == 0xFFFFFFFF || uncompressed == 0xFFFFFFFF || local == 0xFFFFFFFF)
            return where + " has ZIP64 sizes, which the stub cannot read";
        if (Get16(zip, p + 34) != 0) return where + " lies on another disk";
        if (flags & FLAG_ENCRYPTED) return where + " is encrypted";
        if (method != METHOD_STORED && method != METHOD_DEFLATED)
            return where + ": compression method " + std::to_string(method) +
                   " is not supported (only stored and deflated)";
        std::string problem = NameProblem(name);
        if (!problem.empty()) return where + " " + problem;

        // The extractor takes name, method and flags from the local header.
        if ((uint64_t)local + 30 > directoryOffset || Get32(zip, local) != LOCAL_HEADER_SIGNATURE)
            return where + ": local header missing or damaged";
        size_t localName = Get16(zip, local + 26), localExtra = Get16(zip, local + 28);
        if (local + 30 + localName + localExtra > directoryOffset)
            return where + ": local header runs into the central directory";
        uint16_t localFlags = Get16(zip, local + 6);
        if (localFlags & FLAG_ENCRYPTED) return where + " is encrypted";
        uint16_t localMethod = Get16(zip, local + 8);
        if (localMethod != METHOD_STORED && localMethod != METHOD_DEFLATED)
            return where + ": compression method " + std::to_string(localMethod) +
                   " in its local header is not supported (only stored and deflated)";
        bool sizesInDirectory = localFlags & FLAG_DATA_DESCRIPTOR;   // the stub then takes the central ones
        if (!sizesInDirectory && (Get32(zip, local + 18) == 0xFFFFFFFF || Get32(zip, local + 22) == 0xFFFFFFFF))
            return where + " has ZIP64 sizes, which the stub cannot read";
        std::string extractedName((const char*)&zip[local + 30], localName);
        problem = NameProblem(extractedName);
        if (!problem.empty()) return "entry \"" + extractedName + "\" " + problem;
        offsetFields.push_back(p + 42);
        p = next;
    }
    if (p != end) return "central directory size does not match its entries";
    return "";
}

// True when a and b name the same file.
static bool SameFile(const char* a, const char* b) {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Writes stub then zip to a temporary file beside out and renames it to out,
// so that out is either complete or untouched. Returns false, with a message.
static bool WriteAtomically(const char* out, const Bytes& stub, const Bytes& zip, mode_t mode) {
    std::string temp = std::string(out) + ".XXXXXX";
    int fd = mkstemp(&temp[0]);
    if (fd < 0) {
        fprintf(stderr, "unspool pack: %s: %s\n", out, strerror(errno));
        return false;
    }
    bool ok = write(fd, stub.data(), stub.size()) == (ssize_t)stub.size() &&
              write(fd, zip.data(), zip.size()) == (ssize_t)zip.size() &&
              fchmod(fd, mode) == 0 && fsync(fd) == 0;
    int error = errno;
    if (close(fd) != 0 && ok) { ok = false; error = errno; }
    if (ok && rename(temp.c_str(), out) != 0) { ok = false; error = errno; }
    if (!ok) {
        unlink(temp.c_str());
        fprintf(stderr, "unspool pack: %s: %s\n", out, strerror(error));
    }
    return ok;
}

// Writes STUB followed by ZIP to OUT with every stored position moved by the
// stub's size, once CheckZip has passed the archive. Returns 0, 1 with a
// message on stderr (OUT is then untouched), or 2 for a usage error.
int PackCommand(int argc, char** argv) {
    if (argc == 2 && IsHelpOption(argv[1])) {
        fputs(PACK_USAGE, stdout);
        return 0;
    }
    if (argc != 4 || argv[1][0] == '-' || argv[2][0] == '-' || argv[3][0] == '-') {
        fputs(PACK_USAGE, stderr);
        return 2;
    }
    const char *stubPath = argv[1], *zipPath = argv[2], *outPath = argv[3];
    if (SameFile(outPath, stubPath) || SameFile(outPath, zipPath)) {
        fprintf(stderr, "unspool pack: %s: OUT must not be STUB or ZIP\n", outPath);
        return 1;
    }
    Bytes stub, zip;
    if (!ReadWholeFile(stubPath, stub) || !ReadWholeFile(zipPath, zip)) return 1;
    if (stub.empty()) {
        fprintf(stderr, "unspool pack: %s: the stub is empty\n", stubPath);
        return 1;
    }
    std::vector<size_t> offsetFields;
    std::string problem = CheckZip(zip, offsetFields);
    if (!problem.empty()) {
        fprintf(stderr, "unspool pack: %s: %s\n", zipPath, problem.c_str());
        return 1;
    }
    if ((uint64_t)stub.size() + zip.size() > INT32_MAX) {
        fprintf(stderr, "unspool pack: %s: the result would pass the 2 GiB an SFX can be\n", outPath);
        return 1;
    }
    for (size_t field : offsetFields) Put32(zip, field, Get32(zip, field) + (uint32_t)stub.size());
    struct stat st;
    stat(stubPath, &st);
    return WriteAtomically(outPath, stub, zip, st.st_mode & 0777) ? 0 : 1;
}
