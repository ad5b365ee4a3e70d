// Small ZIP archives built byte by byte for the archive tests, a stub of
// fixed bytes to put in front of them, runners for the walk and the tool.
#pragma once
#include <cstdint>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <sys/wait.h>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <zlib.h>
#include <vector>

#include "archive/archive.h"
#include "frame/host_ui.h"

typedef std::vector<uint8_t> Bytes;

inline void Put16(Bytes& b, uint32_t v) { b.push_back((uint8_t)v); b.push_back((uint8_t)(v >> 8)); }
inline void Put32(Bytes& b, uint32_t v) { Put16(b, v & 0xFFFF); Put16(b, v >> 16); }
inline void Append(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
inline void Append(Bytes& b, const Bytes& s) { b.insert(b.end(), s.begin(), s.end()); }

struct FixtureEntry {
    std::string name;
    std::string data;                 // stored as is (method 0)
    uint32_t centralSignature = CENTRAL_HEADER_SIGNATURE;
    uint16_t flags = 0;               // in both headers
    std::string extra = "";           // the extra field, in both headers
};

struct FixtureZip {
    std::vector<FixtureEntry> entries;
    std::string comment;
    uint32_t base = 0;                // added to every stored position
    uint16_t diskNumber = 0;
};

// An Info-ZIP Unicode Path extra field naming utf8, made for the stored name
// forName (the field holds its CRC-32).
inline std::string UnicodePathExtra(const std::string& utf8, const std::string& forName) {
    Bytes field;
    Put16(field, 0x7075);
    Put16(field, (uint32_t)(5 + utf8.size()));
    field.push_back(1);
    Put32(field, (uint32_t)crc32(0, (const Bytef*)forName.data(), (uInt)forName.size()));
    Append(field, utf8);
    return std::string(field.begin(), field.end());
}

// The ZIP bytes of zip: local headers with their data, the central directory,
// the end record and its comment.
inline Bytes BuildZip(const FixtureZip& zip) {
    Bytes out, central;
    for (const FixtureEntry& e : zip.entries) {
        uint32_t local = (uint32_t)out.size() + zip.base;
        Put32(out, LOCAL_HEADER_SIGNATURE);
        Put16(out, 10); Put16(out, e.flags); Put16(out, 0); Put16(out, 0); Put16(out, 0x21);
        Put32(out, 0); Put32(out, (uint32_t)e.data.size()); Put32(out, (uint32_t)e.data.size());
        Put16(out, (uint32_t)e.name.size());
        Put16(out, (uint32_t)e.extra.size());
        Append(out, e.name);
        Append(out, e.extra);
        Append(out, e.data);
        Put32(central, e.centralSignature);
        Put16(central, 20); Put16(central, 10); Put16(central, e.flags); Put16(central, 0);
        Put16(central, 0); Put16(central, 0x21);
        Put32(central, 0);
        Put32(central, (uint32_t)e.data.size());
        Put32(central, (uint32_t)e.data.size());
        Put16(central, (uint32_t)e.name.size());
        Put16(central, (uint32_t)e.extra.size());
        Put16(central, 0);
        Put16(central, 0); Put16(central, 0); Put32(central, 0); Put32(central, local);
        Append(central, e.name);
        Append(central, e.extra);
    }
    uint32_t centralOffset = (uint32_t)out.size() + zip.base;
    Append(out, central);
    Put32(out, END_RECORD_SIGNATURE);
    Put16(out, zip.diskNumber); Put16(out, zip.diskNumber);
    Put16(out, (uint32_t)zip.entries.size()); Put16(out, (uint32_t)zip.entries.size());
    Put32(out, (uint32_t)central.size()); Put32(out, centralOffset);
    Put16(out, (uint32_t)zip.comment.size());
    Append(out, zip.comment);
    return out;
}

// A stand-in for the stub: an "MZ" header and fixed bytes that hold no 0x50
// but for the "PE" of its headers. From 512 bytes on it is marked as the
// build marks UNSPOOLX.EXE, so that pack and check take it for a whole stub:
// a PE header at 0x40, then the mark, and one section from 0x180 to the end.
inline Bytes StubImage(size_t size = 4096) {
    Bytes stub(size);
    for (size_t i = 0; i < size; ++i) stub[i] = (uint8_t)(i * 7 % 0x50 + 0x51);
    stub[0] = 'M';
    stub[1] = 'Z';
    if (size < 0x200) return stub;
    Bytes headers;
    Put32(headers, 0x00004550);                                  // "PE\0\0"
    Put16(headers, 0x14C); Put16(headers, 1);                    // i386, one section
    Append(headers, Bytes(12, 0));
    Put16(headers, 224); Put16(headers, 0x102);                  // optional header size, flags
    Put16(headers, 0x10B);                                       // PE32
    Append(headers, Bytes(90, 0));
    Put32(headers, 16);                                          // data directories, all empty
    Append(headers, Bytes(128, 0));
    Append(headers, std::string(".text\0\0\0", 8));
    Append(headers, Bytes(8, 0));
    Put32(headers, (uint32_t)size - 0x180); Put32(headers, 0x180);   // raw size and position
    Append(headers, Bytes(16, 0));
    Append(headers, std::string("Unspool SFX stub"));
    Put32(headers, (uint32_t)size);
    stub[0x3C] = 0x40; stub[0x3D] = stub[0x3E] = stub[0x3F] = 0;
    std::copy(headers.begin(), headers.end(), stub.begin() + 0x40);
    return stub;
}

// The stub followed by zip built with its positions moved by the stub's size.
inline Bytes BuildSfx(FixtureZip zip, size_t stubSize = 4096) {
    Bytes sfx = StubImage(stubSize);
    zip.base += (uint32_t)sfx.size();
    Append(sfx, BuildZip(zip));
    return sfx;
}

inline Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

// A file name of this test process's own, in the temporary directory.
inline std::string ScratchPath(const std::string& name) {
    return "/tmp/unspool-archive-" + std::to_string(getpid()) + "-" + name;
}

// Starts from a fresh state with bytes open as archiveStream, the whole of
// the program's own file; the file itself is already unlinked.
inline bool OpenArchiveStream(const Bytes& bytes) {
    state = ProgramState();
    std::string path = ScratchPath("stream.exe");
    WriteFileBytes(path, bytes);
    state.archiveStream = fopen(path.c_str(), "rb");
    unlink(path.c_str());
    state.archiveSize = (int32_t)bytes.size();
    return state.archiveStream != nullptr;
}

// What one directory walk did.
struct WalkOutcome {
    ResultCode result;
    std::vector<std::string> lines;      // added to the list box, in order
    std::vector<std::string> warnings;   // message-box texts
};

// Runs ScanArchive over the file at path as the program's own file, with a
// fresh state and window layer; listing selects the Contents dialog's mode.
inline WalkOutcome WalkFile(const std::string& path, bool listing = true) {
    state = ProgramState();
    HostResetUi();
    snprintf(state.archivePath, sizeof state.archivePath, "%s", path.c_str());
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    state.archiveSize = in ? (int32_t)in.tellg() : 0;
    state.mainWindow = (HWND)0x500;
    state.contentsList = (HWND)0x600;
    state.listing = listing ? 1 : 0;
    WalkOutcome outcome;
    outcome.result = ScanArchive();
    for (const HostMessage& m : hostUi.messages)
        if (m.message == LB_ADDSTRING && m.window == state.contentsList)
            outcome.lines.push_back(m.text);
    for (const HostBox& b : hostUi.boxes) outcome.warnings.push_back(b.text);
    return outcome;
}

// Writes bytes to a scratch file and walks it.
inline WalkOutcome WalkBytes(const Bytes& bytes, bool listing = true) {
    std::string path = ScratchPath("walk.exe");
    WriteFileBytes(path, bytes);
    WalkOutcome outcome = WalkFile(path, listing);
    unlink(path.c_str());
    return outcome;
}

// Files in dir whose names start with prefix: what a refused pack must not
// leave, its temporary file included.
inline int FilesStartingWith(const std::string& dir, const std::string& prefix) {
    int count = 0;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = readdir(d)) count += std::string(e->d_name).rfind(prefix, 0) == 0;
    closedir(d);
    return count;
}

struct ToolRun { int code; std::string out, err; };

// The tool built beside the tests: <build>/unspool, tests in <build>/tests.
inline std::string ToolPath() {
    char self[PATH_MAX] = {0};
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? (size_t)n : 0);
    return path.substr(0, path.rfind('/')) + "/../unspool";
}

inline ToolRun Unspool(const std::string& args) {
    std::string out = ScratchPath("stdout"), err = ScratchPath("stderr");
    int status = system((ToolPath() + " " + args + " >" + out + " 2>" + err).c_str());
    Bytes o = ReadFileBytes(out), e = ReadFileBytes(err);
    unlink(out.c_str());
    unlink(err.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(o.begin(), o.end()),
            std::string(e.begin(), e.end())};
}

static const char* const WALK_WARNING = "Error in zipfile.\nUnable to process.";
