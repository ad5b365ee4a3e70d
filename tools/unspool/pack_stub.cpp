// Unspool's own stub, known by its PE headers and by the mark that the
// build writes behind their section table (tools/postlink.py): 16 bytes of
// text and the stub's length, which must be where its last section ends.
// pack takes nothing else as the stub; check says when an SFX does not
// start with a whole one.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands.h"
#include "little_endian.h"
#include "pack.h"

static const char STUB_MARK[16] = {'U', 'n', 's', 'p', 'o', 'o', 'l', ' ',
                                   'S', 'F', 'X', ' ', 's', 't', 'u', 'b'};

enum : uint32_t {
    HEAD_READ = 4096,            // the headers and the mark lie in the first 4 KiB
    PE_POINTER = 0x3C,
    PE_SIGNATURE = 0x00004550,   // "PE\0\0"
    COFF_SECTIONS = 6,           // offsets in the PE header, from its signature
    COFF_OPTIONAL_SIZE = 20,
    OPTIONAL_HEADER = 24,
    PE32_MAGIC = 0x10B,
    OPTIONAL_DIRECTORY_COUNT = 92,
    OPTIONAL_DIRECTORIES = 96,
    CERTIFICATE_DIRECTORY = 4,
    SECTION_ENTRY = 40,
    SECTION_RAW_SIZE = 16,
    SECTION_RAW_POINTER = 20,
};

// What the first bytes of a file say of it as a stub.
struct StubLayout {
    uint32_t length;             // where the stub ends: the length in its mark
    bool signedStub;             // its PE header names a certificate table
};

// Reads the layout of a stub from head, the first bytes of a file. False
// when they are not the headers and mark of an Unspool stub.
static bool ReadLayout(const Bytes& head, StubLayout& layout) {
    if (head.size() < PE_POINTER + 4 || head[0] != 'M' || head[1] != 'Z') return false;
    size_t pe = Get32(head, PE_POINTER);
    if (pe > HEAD_READ || pe + OPTIONAL_HEADER + OPTIONAL_DIRECTORIES > head.size() ||
        Get32(head, pe) != PE_SIGNATURE || Get16(head, pe + OPTIONAL_HEADER) != PE32_MAGIC)
        return false;
    size_t optional = pe + OPTIONAL_HEADER, sections = Get16(head, pe + COFF_SECTIONS);
    size_t table = optional + Get16(head, pe + COFF_OPTIONAL_SIZE);
    size_t markAt = table + SECTION_ENTRY * sections;
    if (sections == 0 || markAt + sizeof STUB_MARK + 4 > head.size() ||
        memcmp(&head[markAt], STUB_MARK, sizeof STUB_MARK) != 0)
        return false;
    layout.length = Get32(head, markAt + sizeof STUB_MARK);
    uint64_t end = 0;
    for (size_t i = 0; i < sections; ++i) {
        size_t entry = table + SECTION_ENTRY * i;
        uint64_t size = Get32(head, entry + SECTION_RAW_SIZE),
                 pointer = Get32(head, entry + SECTION_RAW_POINTER);
        if (size != 0 && pointer + size > end) end = pointer + size;
    }
    size_t certificate = optional + OPTIONAL_DIRECTORIES + 8 * CERTIFICATE_DIRECTORY;
    layout.signedStub = Get32(head, optional + OPTIONAL_DIRECTORY_COUNT) > CERTIFICATE_DIRECTORY &&
                        certificate + 8 <= head.size() && Get32(head, certificate + 4) != 0;
    return end == layout.length;
}

// Opens path and reads its first bytes into head, its size into size.
// Returns the open descriptor, or -1 with errno set.
static int OpenHead(const char* path, Bytes& head, uint64_t& size) {
    int fd = open(path, O_RDONLY);
    struct stat st;
    if (fd < 0) return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
        close(fd);
        errno = error;
        return -1;
    }
    size = (uint64_t)st.st_size;
    head.resize(size < HEAD_READ ? (size_t)size : (size_t)HEAD_READ);
    if (pread(fd, head.data(), head.size(), 0) != (ssize_t)head.size()) head.clear();
    return fd;
}

bool ReadStub(const char* path, Bytes& stub) {
    Bytes head;
    uint64_t size = 0;
    int fd = OpenHead(path, head, size);
    if (fd < 0) {
        fprintf(stderr, "unspool pack: STUB %s: %s\n", path, strerror(errno));
        return false;
    }
    StubLayout layout = {};
    const char* problem = nullptr;
    if (!ReadLayout(head, layout))
        problem = "not an Unspool stub";
    else if (layout.signedStub)
        problem =
            "is signed; its signature covers the file as it is and would break with an archive "
            "behind it. Pack the unsigned stub, then sign the SFX";
    else if (size > layout.length)
        problem = "already has an archive behind it; name the bare stub (UNSPOOLX.EXE)";
    else if (size < layout.length)
        problem = "is cut short: not a whole Unspool stub";
    if (!problem) {
        stub.resize(layout.length);
        if (pread(fd, stub.data(), stub.size(), 0) != (ssize_t)stub.size())
            problem = "cannot be read whole";
    }
    close(fd);
    if (problem) fprintf(stderr, "unspool pack: STUB %s: %s\n", path, problem);
    return problem == nullptr;
}

std::string WholeStubProblem(const char* path) {
    Bytes head;
    uint64_t size = 0;
    int fd = OpenHead(path, head, size);
    if (fd < 0) return strerror(errno);
    close(fd);
    StubLayout layout = {};
    if (!ReadLayout(head, layout)) return "does not start with an Unspool stub";
    if (size < layout.length) return "does not start with a whole Unspool stub (it is cut short)";
    return "";
}
