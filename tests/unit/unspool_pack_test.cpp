// unspool pack from a folder as its users run it: a tree comes back whole
// through unspool extract, the archive's headers carry the dates, attributes
// and name flags a DOS archiver would give, the output depends on the tree
// alone, and whatever Windows could not hold is refused without an OUT file.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <map>
#include <regex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <zlib.h>

#include "archive_fixture.h"
#include "terminal_fixture.h"
#include "zip_fixture.h"

namespace {

// A file's time, from "YYYY-MM-DD HH:MM:SS" in UTC (the tests run the tool
// with TZ=UTC).
time_t Utc(const char* text) {
    struct tm t = {};
    strptime(text, "%Y-%m-%d %H:%M:%S", &t);
    return timegm(&t);
}

std::string DosText(uint16_t date, uint16_t time) {
    char text[32];
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", (date >> 9) + 1980,
             (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2);
    return text;
}

// An entry as the archive's central directory records it.
struct Recorded {
    CentralDirHeader header;
    std::string name;
};

// The central directory of an SFX that the tool wrote (no comment). The
// records are packed: their fields are compared as values (+), never bound
// to references.
std::vector<Recorded> CentralDirectory(const Bytes& sfx) {
    EndOfCentralDir end;
    memcpy(&end, &sfx[sfx.size() - sizeof end], sizeof end);
    std::vector<Recorded> entries;
    for (size_t p = end.centralDirOffset; entries.size() < end.totalEntries;) {
        Recorded entry;
        memcpy(&entry.header, &sfx[p], sizeof entry.header);
        entry.name.assign((const char*)&sfx[p + sizeof entry.header], entry.header.nameLength);
        p += sizeof entry.header + entry.header.nameLength + entry.header.extraLength +
             entry.header.commentLength;
        entries.push_back(entry);
    }
    return entries;
}

// Writes data to the file at path, making its folders.
void Write(const std::string& path, const std::string& data = "x") {
    system(("mkdir -p '" + path.substr(0, path.rfind('/')) + "'").c_str());
    WriteFileBytes(path, Bytes(data.begin(), data.end()));
}

class PackFolder : public ::testing::Test {
protected:
    std::string dir, stub, in, out;
    void SetUp() override {
        dir = ScratchPath("pack");
        system(("rm -rf " + dir).c_str());
        mkdir(dir.c_str(), 0777);
        stub = dir + "/stub.exe";
        in = dir + "/in";
        out = dir + "/OUT.EXE";
        WriteFileBytes(stub, StubImage(3000));
        mkdir(in.c_str(), 0777);
        setenv("TZ", "UTC", 1);
        unsetenv("SOURCE_DATE_EPOCH");
    }
    void TearDown() override { system(("chmod -R u+w " + dir + "; rm -rf " + dir).c_str()); }

    // Writes data to in/name, making its folders, dated when (0: now).
    void File(const std::string& name, const std::string& data, time_t when = 0) {
        Write(in + "/" + name, data);
        if (when) Date(name, when);
    }
    void Date(const std::string& name, time_t when) {
        struct timespec times[2] = {{when, 0}, {when, 0}};
        utimensat(AT_FDCWD, (in + "/" + name).c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    ToolRun Pack(const std::string& options = "") {
        return Unspool("pack " + options + " " + stub + " " + in + " " + out);
    }
};

const std::string LONG_NAME =
    "a name of a hundred and fifty characters, with spaces, " + std::string(95, 'x');

// The files of the round trip: nested, empty, with blanks, long, old,
// incompressible, UTF-8; each with its time and the DOS date it gets.
struct TreeFile { std::string name, data; const char* date; const char* dosDate; };

std::vector<TreeFile> Tree() {
    return {
        {"README.TXT", std::string(5000, 'r'), "2021-06-15 13:45:31", "2021-06-15 13:45:32"},
        {"docs/guide/deep/inside.txt", "nested text", "2021-06-15 13:45:30", "2021-06-15 13:45:30"},
        {"empty file", "", "2010-01-01 00:00:00", "2010-01-01 00:00:00"},
        {"name with spaces.txt", "spaces", "1999-12-31 23:59:59", "2000-01-01 00:00:00"},
        {"docs/" + LONG_NAME, "long", "2000-02-29 12:00:00", "2000-02-29 12:00:00"},
        {"old/1975.txt", "before DOS dates", "1975-05-05 05:05:05", "1980-01-01 00:00:00"},
        {"noise.bin", zipfix::Noise(70000), "2024-02-03 04:05:06", "2024-02-03 04:05:06"},
        {"caf\xC3\xA9.txt", "utf-8 name", "2024-02-03 04:05:06", "2024-02-03 04:05:06"},
    };
}

TEST_F(PackFolder, TreeComesBackThroughExtractWithItsDatesAndAttributes) {
    for (const TreeFile& f : Tree()) File(f.name, f.data, Utc(f.date));
    File("read only.txt", "do not touch", Utc("2022-02-02 02:02:02"));
    chmod((in + "/read only.txt").c_str(), 0444);
    mkdir((in + "/empty folder").c_str(), 0777);
    Date("empty folder", Utc("2023-03-03 03:03:04"));
    symlink("README.TXT", (in + "/link to readme").c_str());
    Date("link to readme",
         Utc("2001-01-01 01:01:02"));   // the link's own date is not the one taken

    ToolRun pack = Pack();
    ASSERT_EQ(pack.code, 0) << pack.err;
    EXPECT_EQ(pack.err, "") << "no progress line without a terminal";
    Bytes sfx = ReadFileBytes(out);
    ASSERT_TRUE(std::equal(sfx.begin(), sfx.begin() + 3000, StubImage(3000).begin()));

    // The central directory: sorted names, attributes made on Unix,
    // Deflate only where it shrinks, bit 11 only on the UTF-8 name.
    std::map<std::string, std::string> dates;
    for (const TreeFile& f : Tree()) dates[f.name] = f.dosDate;
    dates["read only.txt"] = "2022-02-02 02:02:02";
    dates["empty folder/"] = "2023-03-03 03:03:04";
    dates["link to readme"] = "2021-06-15 13:45:32";
    std::vector<std::string> names;
    for (const Recorded& e : CentralDirectory(sfx)) {
        names.push_back(e.name);
        EXPECT_EQ(DosText(e.header.modDate, e.header.modTime), dates[e.name]) << e.name;
        EXPECT_EQ(+e.header.versionMadeBy, 3 << 8 | 30) << e.name;
        uint32_t attributes = e.name == "read only.txt" ? 0100444u << 16 | 0x01
                              : e.name.back() == '/'  ? 040755u << 16 | 0x10 : 0100644u << 16;
        EXPECT_EQ(+e.header.externalAttributes, attributes) << e.name;
        EXPECT_EQ(+e.header.flags, e.name[3] == '\xC3' ? 0x0800 : 0) << e.name;
        bool shrinks = e.name == "README.TXT" || e.name == "link to readme";
        EXPECT_EQ(+e.header.method, shrinks ? 8 : 0) << e.name;
    }
    std::vector<std::string> sorted = {"README.TXT", "caf\xC3\xA9.txt", "docs/" + LONG_NAME,
        "docs/guide/deep/inside.txt", "empty file", "empty folder/", "link to readme",
        "name with spaces.txt", "noise.bin", "old/1975.txt", "read only.txt"};
    EXPECT_EQ(names, sorted);

    std::string back = dir + "/back";
    ToolRun extract = Unspool("extract " + out + " " + back + " </dev/null");
    ASSERT_EQ(extract.code, 0) << extract.err;
    for (const TreeFile& f : Tree()) {
        EXPECT_EQ(zipfix::ReadAll(back + "/" + f.name), f.data) << f.name;
        struct stat st;
        ASSERT_EQ(stat((back + "/" + f.name).c_str(), &st), 0) << f.name;
        EXPECT_EQ(st.st_mtime, Utc(f.dosDate)) << f.name;
    }
    EXPECT_EQ(zipfix::ReadAll(back + "/link to readme"), std::string(5000, 'r'));
    struct stat folder;
    EXPECT_TRUE(stat((back + "/empty folder").c_str(), &folder) == 0 && S_ISDIR(folder.st_mode));
}

// The same tree made in another order, packed on one thread and on many,
// gives the same bytes; so does a second run into the folder itself.
TEST_F(PackFolder, OutputDependsOnTheTreeAlone) {
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i)
        names.push_back("d" + std::to_string(i % 5) + "/f" + std::to_string(i));
    // Text and noise of sizes that differ, so that threads finish out of order.
    auto contents = [](const std::string& name) {
        return std::string(name.size() * 5000, name.back()) +
               zipfix::Noise(name.size() * 900, name.size());
    };
    for (const std::string& name : names) File(name, contents(name), Utc("2020-01-01 00:00:00"));
    ASSERT_EQ(Pack("--threads=1").code, 0);
    Bytes one = ReadFileBytes(out);
    ASSERT_EQ(Pack("--threads=8").code, 0);
    EXPECT_EQ(ReadFileBytes(out), one) << "eight threads";
    system(("rm -rf " + in).c_str());
    mkdir(in.c_str(), 0777);
    for (auto name = names.rbegin(); name != names.rend(); ++name)
        File(*name, contents(*name), Utc("2020-01-01 00:00:00"));
    for (int d = 0; d < 5; ++d) chmod((in + "/d" + std::to_string(d)).c_str(), 0700);
    ASSERT_EQ(Pack("--threads=3").code, 0);
    EXPECT_EQ(ReadFileBytes(out), one) << "files made in the opposite order";

    // Packed into the folder itself, again: the last result is left out.
    out = in + "/SELF.EXE";
    ASSERT_EQ(Pack().code, 0);
    Bytes first = ReadFileBytes(out);
    ASSERT_EQ(Pack().code, 0);
    EXPECT_EQ(ReadFileBytes(out), first);
}

// SOURCE_DATE_EPOCH holds every date at or before it, rounded down to what a
// DOS time can say; older files keep theirs.
TEST_F(PackFolder, SourceDateEpochIsTheLatestDate) {
    File("new.txt", "new", Utc("2030-01-01 00:00:00"));
    File("old.txt", "old", Utc("2004-04-04 04:04:04"));
    setenv("SOURCE_DATE_EPOCH", std::to_string(Utc("2005-05-05 05:05:05")).c_str(), 1);
    ASSERT_EQ(Pack().code, 0);
    std::vector<Recorded> entries = CentralDirectory(ReadFileBytes(out));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(DosText(entries[0].header.modDate, entries[0].header.modTime), "2005-05-05 05:05:04");
    EXPECT_EQ(DosText(entries[1].header.modDate, entries[1].header.modTime), "2004-04-04 04:04:04");
    setenv("SOURCE_DATE_EPOCH", "soon", 1);
    EXPECT_EQ(Pack().code, 1);
}

// Names beyond ASCII come out the same from Debian's unzip, bsdtar, 7-Zip
// and Python's zipfile as from the stub.
TEST_F(PackFolder, NonAsciiNamesReadTheSameInEveryReader) {
    File("caf\xC3\xA9.txt", "c");
    File("dossier \xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC.txt", "j");
    File("plain.txt", "p");
    ASSERT_EQ(Pack().code, 0);
    std::string expected =
        "caf\xC3\xA9.txt\ndossier \xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC.txt\nplain.txt\n";
    std::string listing = dir + "/names.txt";
    const char* python =
        "python3 -c 'import sys, zipfile; "
        "print(*zipfile.ZipFile(sys.argv[1]).namelist(), sep=\"\\n\")'";
    for (std::string reader : {"unzip -Z1", "bsdtar tf", "7zz l -ba -slt", python}) {
        std::string command = "LANG=C.UTF-8 " + reader + " " + out;
        if (reader[0] == '7') command += " | sed -n 's/^Path = //p'";
        ASSERT_EQ(system((command + " >" + listing + " 2>&1").c_str()), 0) << reader;
        EXPECT_EQ(zipfix::ReadAll(listing), expected) << reader;
    }
    std::string back = dir + "/unzipped";
    ASSERT_EQ(system(("LANG=C.UTF-8 unzip -q " + out + " -d " + back + " 2>/dev/null").c_str()), 0);
    EXPECT_EQ(zipfix::ReadAll(back + "/dossier \xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC.txt"), "j");
    EXPECT_EQ(zipfix::ReadAll(back + "/caf\xC3\xA9.txt"), "c");
    ToolRun list = Unspool("list " + out);
    EXPECT_NE(list.out.find("dossier \xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC.txt"), std::string::npos)
        << list.out;
}

// With SOURCE_DATE_EPOCH the DOS times are UTC's: the time zone changes no byte.
TEST_F(PackFolder, SourceDateEpochMakesTheTimeZoneNoMatter) {
    File("a.txt", "alpha", Utc("2021-06-15 23:30:00"));
    setenv("SOURCE_DATE_EPOCH", std::to_string(Utc("2025-01-01 00:00:00")).c_str(), 1);
    ASSERT_EQ(Pack().code, 0);
    Bytes utc = ReadFileBytes(out);
    CentralDirHeader header = CentralDirectory(utc)[0].header;
    EXPECT_EQ(DosText(header.modDate, header.modTime), "2021-06-15 23:30:00");
    for (const char* zone : {"Asia/Tokyo", "America/New_York"}) {
        setenv("TZ", zone, 1);
        unlink(out.c_str());
        ASSERT_EQ(Pack().code, 0);
        EXPECT_EQ(ReadFileBytes(out), utc) << zone;
    }
}

// A file larger than a piece is compressed in pieces on several threads and
// joined into one Deflate stream: zlib and the stub's own decoder (check)
// read it back whole, and the archive is the same for any thread count. A
// piece that does not shrink goes in as stored blocks; a file whose first
// piece does not shrink is stored.
TEST_F(PackFolder, LargeFilesArePackedInPiecesIntoOneStream) {
    std::string text;
    for (uint64_t i = 0; text.size() < 5u << 20; ++i)
        text += "line " + std::to_string(i * 7919 % 100003) + " of text\n";
    std::string mixed =
        text.substr(0, 2u << 20) + zipfix::Noise(2u << 20) + text.substr(0, 1u << 20);
    std::string noiseFirst = zipfix::Noise(2u << 20, 7) + text.substr(0, 3u << 20);
    File("text.txt", text);
    File("mixed.bin", mixed);
    File("noise-first.bin", noiseFirst);
    Bytes first;
    for (const char* threads : {"--threads=1", "--threads=3", "--threads=16"}) {
        unlink(out.c_str());
        ToolRun pack = Pack(std::string("--level=6 ") + threads);
        ASSERT_EQ(pack.code, 0) << pack.err;
        if (first.empty()) first = ReadFileBytes(out);
        else EXPECT_EQ(ReadFileBytes(out), first) << threads;
    }
    ToolRun check = Unspool("check " + out);
    EXPECT_EQ(check.code, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("3 entries checked, all good"), std::string::npos) << check.out;

    std::map<std::string, std::string> contents = {
        {"mixed.bin", mixed}, {"noise-first.bin", noiseFirst}, {"text.txt", text}};
    for (const Recorded& entry : CentralDirectory(first)) {
        const std::string& data = contents[entry.name];
        uint32_t at = entry.header.localHeaderOffset;
        LocalFileHeader local;
        memcpy(&local, &first[at], sizeof local);
        std::string stored(
            (const char*)&first[at + sizeof local + local.nameLength + local.extraLength],
            entry.header.compressedSize);
        EXPECT_EQ(entry.header.crc32,
                  (uint32_t)crc32(0, (const Bytef*)data.data(), (uInt)data.size()));
        if (entry.name == "noise-first.bin") {
            EXPECT_EQ(entry.header.method, METHOD_STORED);
            EXPECT_TRUE(stored == data) << entry.name;
            continue;
        }
        EXPECT_EQ(entry.header.method, METHOD_DEFLATED) << entry.name;
        std::string inflated(data.size() + 1, '\0');
        z_stream z = {};
        ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
        z.next_in = (Bytef*)stored.data();
        z.avail_in = (uInt)stored.size();
        z.next_out = (Bytef*)&inflated[0];
        z.avail_out = (uInt)inflated.size();
        EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END) << entry.name;
        EXPECT_EQ(z.avail_in, 0u) << entry.name << ": the stream ends with the data";
        inflated.resize(z.total_out);
        inflateEnd(&z);
        EXPECT_TRUE(inflated == data) << entry.name;
    }
}

// Every refusal of the tree is named in one run, and nothing is written.
TEST_F(PackFolder, NamesEveryRefusalInOneRun) {
    File("good.txt", "fine");
    File("sub/nul.txt", "device name");
    symlink("nowhere", (in + "/dangling").c_str());
    symlink("elsewhere", (in + "/sub/also dangling").c_str());
    mkfifo((in + "/pipe").c_str(), 0666);
    File("why?.txt", "forbidden character");
    ToolRun pack = Pack();
    EXPECT_EQ(pack.code, 2);
    for (const char* says :
         {"dangling: is a symbolic link that leads nowhere",
          "also dangling: is a symbolic link that leads nowhere", "pipe: is a FIFO",
          "\"sub/nul.txt\" has a device name", "\"why?.txt\" has a character"})
        EXPECT_NE(pack.err.find(says), std::string::npos) << says << "\n" << pack.err;
    EXPECT_EQ(FilesStartingWith(dir, "OUT.EXE"), 0);
}

TEST_F(PackFolder, LevelZeroStoresEverything) {
    File("text.txt", std::string(10000, 't'));
    ASSERT_EQ(Pack("--level=0").code, 0);
    std::vector<Recorded> entries = CentralDirectory(ReadFileBytes(out));
    EXPECT_EQ(+entries[0].header.method, 0);
    EXPECT_EQ(+entries[0].header.compressedSize, 10000u);
}

// Folders that differ only in case are one folder on Windows and lose
// nothing; a name that a long destination would push past a Windows path or
// the stub's texts is packed with a warning.
TEST_F(PackFolder, AcceptsMergedFoldersAndWarnsOfLongNames) {
    File("Docs/a.txt", "a");
    File("docs/b.txt", "b");
    std::string longName = std::string(181, 'n');
    File(longName, "long");
    std::string wideFolder;   // 127 characters, but a folder part of 251 bytes
    for (int i = 0; i < 125; ++i) wideFolder += "\xC3\xA9";
    File(wideFolder + "/x", "wide");
    ToolRun pack = Pack();
    EXPECT_EQ(pack.code, 0) << pack.err;
    EXPECT_NE(pack.err.find("warning: entry \"" + longName +
                            "\" cannot be extracted under a destination "
                            "longer than 77 characters"),
              std::string::npos)
        << pack.err;
    EXPECT_NE(pack.err.find("warning: entry \"" + wideFolder +
                            "/x\" cannot be extracted under a destination "
                            "longer than 75 characters"),
              std::string::npos)
        << pack.err;
    EXPECT_EQ(pack.err.find("Docs"), std::string::npos) << pack.err;
}

struct FolderRefusal {
    const char* what;
    void (*make)(const std::string& in);
    const char* says;    // part of the message
};

std::vector<FolderRefusal> FolderRefusals() {
    return {
        {"files that differ only in case",
         [](const std::string& in) {
             Write(in + "/inc/xt_MARK.h");
             Write(in + "/inc/xt_mark.h");
         },
         "\"inc/xt_MARK.h\" and \"inc/xt_mark.h\" differ only in case"},
        {"a file and a folder that differ only in case",
         [](const std::string& in) {
             Write(in + "/Notes");
             Write(in + "/notes/a.txt");
         },
         "\"Notes\" is a file where \"notes/a.txt\" needs a folder"},
        {"non-ASCII letters that differ only in case",
         [](const std::string& in) {
             Write(in + "/\xC3\x89t\xC3\xA9.txt");          // Été.txt
             Write(in + "/\xC3\xA9t\xC3\xA9.TXT");          // été.TXT
         },
         "differ only in case"},
        {"a dangling link",
         [](const std::string& in) { symlink("nowhere", (in + "/link").c_str()); },
         "link: is a symbolic link that leads nowhere"},
        {"a link to itself", [](const std::string& in) { symlink("self", (in + "/self").c_str()); },
         "self: is a symbolic link that loops"},
        {"a link to a folder above",
         [](const std::string& in) {
             Write(in + "/a/file");
             symlink("..", (in + "/a/up").c_str());
         },
         "a/up: is a symbolic link that loops"},
        {"a FIFO", [](const std::string& in) { mkfifo((in + "/pipe").c_str(), 0666); },
         "pipe: is a FIFO"},
        {"a socket",
         [](const std::string& in) {
             int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address = {};
             address.sun_family = AF_UNIX;
             snprintf(address.sun_path, sizeof address.sun_path, "%s/sock", in.c_str());
             EXPECT_EQ(bind(fd, (sockaddr*)&address, sizeof address), 0);
             close(fd);
         },
         "sock: is a socket"},
        {"a device name", [](const std::string& in) { Write(in + "/sub/nul.txt"); }, "device name"},
        {"a name Windows holds no path for",
         [](const std::string& in) {
             Write(in + "/" + std::string(128, 'n') + "/" + std::string(128, 'n'));
         },
         "257 characters"},
        {"a UTF-8 name past the stub's texts",
         [](const std::string& in) {
             std::string half;
             for (int i = 0; i < 85; ++i) half += "\xC3\xA9";
             Write(in + "/" + half + "/" + half);   // 171 characters
         },
         "341 bytes"},
        {"a character Windows names cannot hold",
         [](const std::string& in) { Write(in + "/why?.txt"); },
         "character that Windows file names cannot hold"},
        {"a folder ending in a dot", [](const std::string& in) { Write(in + "/etc./a.txt"); },
         "ending in a dot or a blank"},
        {"a name that is not UTF-8", [](const std::string& in) { Write(in + "/caf\xE9.txt"); },
         "not UTF-8"},
        {"a backslash in a name", [](const std::string& in) { Write(in + "/a\\b"); }, "'\\'"},
        {"a file of 2 GiB",
         [](const std::string& in) {
             Write(in + "/big.bin");
             truncate((in + "/big.bin").c_str(), 1ll << 31);
         },
         "2 GiB"},
        {"nothing to pack", [](const std::string&) {}, "no files"},
    };
}

void PrintTo(const FolderRefusal& c, std::ostream* os) { *os << c.what; }

class PackFolderRefuses : public PackFolder, public ::testing::WithParamInterface<FolderRefusal> {};

TEST_P(PackFolderRefuses, WithAMessageAndNoFile) {
    GetParam().make(in);
    ToolRun pack = Pack();
    EXPECT_EQ(pack.code, 2) << GetParam().what;
    EXPECT_NE(pack.err.find(GetParam().says), std::string::npos)
        << GetParam().what << ": " << pack.err;
    EXPECT_EQ(FilesStartingWith(dir, "OUT.EXE"), 0) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(, PackFolderRefuses, ::testing::ValuesIn(FolderRefusals()));

// The stub must be Unspool's own, whole, with nothing behind it and
// unsigned; else nothing is written and the message names it as STUB.
struct WrongStub {
    const char* what;
    Bytes bytes;
    const char* says;
};

std::vector<WrongStub> WrongStubs() {
    Bytes behind = StubImage(3000);
    Append(behind, std::string("PK\5\6") + std::string(18, '\0'));
    Bytes signedStub = StubImage(3000);
    signedStub[0x40 + 24 + 96 + 8 * 4] = 0x00;            // the certificate table's position
    signedStub[0x40 + 24 + 96 + 8 * 4 + 4] = 0x10;        // and size
    Bytes cut = StubImage(3000);
    cut.resize(2000);
    std::string text = "notes, not a program\n";
    return {
        {"a text file", Bytes(text.begin(), text.end()),
         "STUB "
         "%s: not an Unspool stub"},
        {"another Windows program", Bytes(ReadFileBytes("/proc/self/exe")), "not an Unspool stub"},
        {"an SFX", behind, "already has an archive behind it"},
        {"a signed stub", signedStub,
         "is signed; its signature covers the file as it is and would break with "
         "an archive behind it. Pack the unsigned stub, then sign the SFX"},
        {"a stub cut short", cut, "is cut short"},
    };
}

void PrintTo(const WrongStub& c, std::ostream* os) { *os << c.what; }

class PackRefusesStub : public PackFolder, public ::testing::WithParamInterface<WrongStub> {};

TEST_P(PackRefusesStub, NamingItAsTheStub) {
    File("a.txt", "alpha");
    WriteFileBytes(stub, GetParam().bytes);
    ToolRun pack = Pack();
    EXPECT_EQ(pack.code, 2) << GetParam().what;
    char says[200];
    snprintf(says, sizeof says, GetParam().says, stub.c_str());
    EXPECT_NE(pack.err.find(says), std::string::npos) << GetParam().what << ": " << pack.err;
    EXPECT_EQ(pack.err.find("unspool pack: STUB " + stub + ": "), 0u) << pack.err;
    EXPECT_EQ(FilesStartingWith(dir, "OUT.EXE"), 0) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(, PackRefusesStub, ::testing::ValuesIn(WrongStubs()));

// On a terminal the progress line goes to stderr and ends at 100 %, with
// the rate; the line is left on the screen.
TEST_F(PackFolder, ShowsProgressOnATerminal) {
    File("a.txt", "alpha");
    File("b.txt", "beta");
    std::string log = dir + "/terminal.log";
    std::string command = ToolPath() + " pack " + stub + " " + in + " " + out + " 2>&1";
    int status =
        system(("script -qec '" + command + "' " + log + " >/dev/null </dev/null").c_str());
    ASSERT_EQ(status, 0);
    Bytes bytes = ReadFileBytes(log);
    std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("Packing: 2/2 files, 0.0/0.0 MB, 100%"), std::string::npos) << text;

    unlink(out.c_str());
    termfix::TerminalRun run = termfix::OnTerminal(command);
    EXPECT_EQ(run.code, 0);
    ASSERT_EQ(run.screen.size(), 1u) << run.bytes;
    EXPECT_TRUE(std::regex_match(
        run.screen[0], std::regex(R"(Packing: 2/2 files, 0\.0/0\.0 MB, 100%, [0-9]+\.[0-9] MB/s)")))
        << run.screen[0];
}

// Without STUB the tool takes the stub of its build tree, and once
// installed (under DESTDIR) the one installed beside it.
TEST_F(PackFolder, FindsItsOwnStub) {
    std::string tool = ToolPath(), build = tool.substr(0, tool.rfind('/'));
    std::string exe = build + "/../win32/UNSPOOLX.EXE";
    if (access(exe.c_str(), R_OK) != 0) GTEST_SKIP() << "the win32 flavour is not built";
    File("a.txt", "alpha");
    Bytes stubBytes = ReadFileBytes(exe);
    ToolRun pack = Unspool("pack " + in + " " + out);
    ASSERT_EQ(pack.code, 0) << pack.err;
    Bytes sfx = ReadFileBytes(out);
    EXPECT_TRUE(std::equal(stubBytes.begin(), stubBytes.end(), sfx.begin()));

    std::string root = dir + "/root";
    int installed = system(("DESTDIR=" + root +
                            " PREFIX=/opt/u " UNSPOOL_SOURCE_DIR "/tools/install-tool install " +
                            build + " " + build + "/../win32 >" + dir + "/install.log 2>&1")
                               .c_str());
    ASSERT_EQ(installed, 0) << zipfix::ReadAll(dir + "/install.log");
    EXPECT_EQ(ReadFileBytes(root + "/opt/u/share/unspool/UNSPOOLX.EXE"), stubBytes);
    EXPECT_EQ(access((root + "/opt/u/share/man/man1/unspool.1").c_str(), R_OK), 0);
    unlink(out.c_str());
    int packed = system((root + "/opt/u/bin/unspool pack " + in + " " + out).c_str());
    ASSERT_EQ(packed, 0);
    EXPECT_EQ(ReadFileBytes(out), sfx);
}

}  // namespace
