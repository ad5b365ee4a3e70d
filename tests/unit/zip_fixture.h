// Test fixtures for extraction: ZIP archives built byte by byte (zlib for
// deflated data) behind a stand-in stub, a scratch folder per test with the
// destination inside, and the program state set up as start-up leaves it.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "archive/archive.h"
#include "archive_fixture.h"
#include "inflate_fixture.h"
#include "format/entry_names.h"
#include "extract/extract.h"
#include "frame/host_ui.h"
#include "frame/state.h"
#include "ui/ui.h"

namespace zipfix {

struct Entry {
    std::string name;             // central name, and local name unless localName is set
    std::string data;             // the uncompressed bytes
    uint16_t method = 0;          // 0 stored, 8 deflated, else data stored as is
    uint16_t flags = 0;           // bit 3: local CRC and sizes written as 0; bit 11: UTF-8 name
    bool hasLocalName = false;
    std::string localName = "";
    bool badCrc = false;          // recorded CRC-32 off in its upper bits
    uint32_t localSignature = LOCAL_HEADER_SIGNATURE;
    std::string localExtra = "";
    std::string centralExtra = "";
    uint16_t modTime = (13 << 11) | (45 << 5) | 15;   // 13:45:30
    uint16_t modDate = (41 << 9) | (6 << 5) | 15;     // 2021-06-15
    int32_t centralModDate = -1;  // the central header's date when it differs from modDate
};

inline void Put16(std::string& out, uint32_t v) {
    out += (char)(v & 0xFF);
    out += (char)((v >> 8) & 0xFF);
}
inline void Put32(std::string& out, uint32_t v) { Put16(out, v & 0xFFFF); Put16(out, v >> 16); }

using inflatefix::Crc;
using inflatefix::Deflate;
using inflatefix::ReadAll;
using inflatefix::WriteAll;

// Bytes that compress poorly, so that an entry spans many blocks.
inline std::string Noise(size_t size, uint32_t seed = 1) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        out[i] = (char)(seed >> 16);
    }
    return out;
}

// The fields a local and a central header share, as they are written.
struct HeaderFields {
    uint16_t flags, method, modTime, modDate;
    uint32_t crc, compressedSize, uncompressedSize;
};

inline void PutFields(std::string& out, const HeaderFields& f) {
    Put16(out, f.flags);
    Put16(out, f.method);
    Put16(out, f.modTime);
    Put16(out, f.modDate);
    Put32(out, f.crc);
    Put32(out, f.compressedSize);
    Put32(out, f.uncompressedSize);
}

inline void PutLocalHeader(std::string& out, uint32_t signature, const HeaderFields& f,
                           const std::string& name, const std::string& extra) {
    Put32(out, signature);
    Put16(out, 20);
    PutFields(out, f);
    Put16(out, (uint32_t)name.size());
    Put16(out, (uint32_t)extra.size());
    out += name + extra;
}

inline void PutCentralHeader(std::string& out, const HeaderFields& f, const std::string& name,
                             uint32_t localOffset, const std::string& extra = "") {
    Put32(out, CENTRAL_HEADER_SIGNATURE);
    Put16(out, 20);
    Put16(out, 20);
    PutFields(out, f);
    Put16(out, (uint32_t)name.size());
    Put16(out, (uint32_t)extra.size());
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, 0);
    Put32(out, localOffset);
    out += name + extra;
}

// Appends central, the directory of count entries, and the end record.
inline void PutDirectory(std::string& file, const std::string& central, size_t count) {
    uint32_t centralOffset = (uint32_t)file.size();
    file += central;
    Put32(file, END_RECORD_SIGNATURE);
    Put16(file, 0);
    Put16(file, 0);
    Put16(file, (uint32_t)count);
    Put16(file, (uint32_t)count);
    Put32(file, (uint32_t)central.size());
    Put32(file, centralOffset);
    Put16(file, 0);
}

// The whole file: stubLength bytes of stand-in program (from 512 bytes on
// marked as Unspool's stub, StubImage), then the archive with every position
// counted from the start of the file, as `zip -A` leaves it.
inline std::string Build(const std::vector<Entry>& entries, size_t stubLength = 512) {
    std::string file(stubLength, 'S');
    if (stubLength >= 0x200) {
        Bytes marked = StubImage(stubLength);
        file.assign(marked.begin(), marked.end());
    }
    std::string central;
    for (const Entry& e : entries) {
        std::string stored = e.method == 8 ? Deflate(e.data) : e.data;
        uint32_t crc = Crc(e.data) ^ (e.badCrc ? 0x10000u : 0u);
        HeaderFields fields = {e.flags, e.method, e.modTime, e.modDate,
                               crc, (uint32_t)stored.size(), (uint32_t)e.data.size()};
        HeaderFields local = fields;
        if (e.flags & 8) local.crc = local.compressedSize = local.uncompressedSize = 0;
        uint32_t offset = (uint32_t)file.size();
        PutLocalHeader(file, e.localSignature, local, e.hasLocalName ? e.localName : e.name,
                       e.localExtra);
        file += stored;
        if (e.centralModDate >= 0) fields.modDate = (uint16_t)e.centralModDate;
        PutCentralHeader(central, fields, e.name, offset, e.centralExtra);
    }
    PutDirectory(file, central, entries.size());
    return file;
}

// An Info-ZIP Unicode Path extra field naming utf8, made for the stored
// name `forName` (its CRC-32 is the field's), of the given version.
inline std::string UnicodePathField(const std::string& utf8, const std::string& forName,
                                    uint8_t version = 1) {
    std::string field;
    Put16(field, 0x7075);
    Put16(field, (uint32_t)(5 + utf8.size()));
    field += (char)version;
    Put32(field, Crc(forName));
    return field + utf8;
}

inline bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The modification time a DOS date and time stand for, read as local time.
inline time_t DosTime(uint16_t date, uint16_t time) {
    struct tm t = {};
    t.tm_year = ((date >> 9) & 0x7F) + 80;
    t.tm_mon = ((date >> 5) & 0x0F) - 1;
    t.tm_mday = date & 0x1F;
    t.tm_hour = (time >> 11) & 0x1F;
    t.tm_min = (time >> 5) & 0x3F;
    t.tm_sec = (time & 0x1F) * 2;
    t.tm_isdst = -1;
    return mktime(&t);
}

inline time_t ModTime(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : (time_t)-1;
}

// How many file descriptors the process holds. Every stream and handle that
// a walk or an extraction opens must be closed again when it returns.
inline int OpenHandles() {
    DIR* dir = opendir("/proc/self/fd");
    int count = 0;
    while (dir && readdir(dir)) ++count;
    if (dir) closedir(dir);
    return count;
}

// The DOS spelling (drive C:, backslashes) of a POSIX path.
inline std::string DosPath(const std::string& posix) {
    std::string dos = "C:" + posix;
    for (char& c : dos) if (c == '/') c = '\\';
    return dos;
}

// A scratch folder under /tmp (short, so that its full path fits the main
// dialog's 78 characters) holding the archive SFX.EXE and the destination
// dest/, the program state as start-up leaves it, and helpers to extract.
class Extraction : public ::testing::Test {
protected:
    std::string root, dest, archive;
    char savedDirectory[4096] = "";
    uint8_t inBuffer[IN_BUFFER_SIZE] = {};
    uint8_t outBuffer[OUT_BUFFER_SIZE] = {};

    void SetUp() override {
        ASSERT_NE(getcwd(savedDirectory, sizeof savedDirectory), nullptr);
        char scratch[] = "/tmp/uxXXXXXX";
        ASSERT_NE(mkdtemp(scratch), nullptr);
        root = scratch;
        dest = root + "/dest";
        archive = root + "/SFX.EXE";
        ASSERT_EQ(mkdir(dest.c_str(), 0777), 0);
        state = ProgramState();
        HostResetUi();
        HostLimitWrites(-1);
        state.inBuffer = inBuffer;
        state.outBuffer = outBuffer;
        lstrcpy(state.archivePath, archive.c_str());
        state.mainWindow = (HWND)0x4000;
    }

    void TearDown() override {
        HostLimitWrites(-1);
        ASSERT_EQ(chdir(savedDirectory), 0);
        std::string command = "chmod -R u+w '" + root + "' && rm -rf '" + root + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }

    // Writes the archive and walks its directory, as the main dialog does
    // when it opens.
    void Pack(const std::vector<Entry>& entries, size_t stubLength = 512) {
        std::string bytes = Build(entries, stubLength);
        WriteAll(archive, bytes);
        state.archiveSize = (int32_t)bytes.size();
        int handles = OpenHandles();
        ASSERT_EQ(ScanArchive(), RC_OK);
        EXPECT_EQ(OpenHandles(), handles) << "the walk left a stream open";
    }

    // Extracts into dest as the main dialog does once it has entered it.
    ResultCode ExtractIntoDest() {
        EXPECT_EQ(chdir(dest.c_str()), 0);
        lstrcpy(state.destDir, (DosPath(dest) + "\\").c_str());
        int handles = OpenHandles();
        ShowProgressWindow();
        ResultCode result = ExtractAll();
        HideProgressWindow();
        EXPECT_EQ(OpenHandles(), handles) << "an entry left a handle or stream open";
        return result;
    }

    // How many times the progress bar was sent to 100 %: once per entry
    // that was extracted to its end.
    int FullBars() const {
        int bars = 0;
        for (const HostMessage& m : hostUi.messages)
            if (m.message == WM_USER && m.wParam == 100) ++bars;
        return bars;
    }

    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const HostBox& box : hostUi.boxes) texts.push_back(box.text);
        return texts;
    }

    // Everything below root, one relative path per line, sorted; with a
    // find -printf format, what it prints of each.
    std::string Tree(const std::string& format = "%p\\n") const {
        std::string command =
            "cd '" + root + "' && find . -printf '" + format + "' | LC_ALL=C sort";
        FILE* pipe = popen(command.c_str(), "r");
        std::string out;
        char line[512];
        while (pipe && fgets(line, sizeof line, pipe)) out += line;
        if (pipe) pclose(pipe);
        return out;
    }
};

}  // namespace zipfix
