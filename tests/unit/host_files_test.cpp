// The host file layer that every host test stands on: DOS paths on drive C:
// mapped onto POSIX, names matched without regard to case (also after the
// tree changes behind the layer's back), _fullpath's folding and _stat's
// refusal of a trailing separator, as the Windows C runtime has them.
#include <algorithm>

#include "zip_fixture.h"

using namespace zipfix;

namespace {

class HostFiles : public Extraction {
protected:
    std::string base;   // root in DOS spelling

    void SetUp() override {
        Extraction::SetUp();
        base = DosPath(root);
        ASSERT_EQ(mkdir((root + "/Docs").c_str(), 0777), 0);
        ASSERT_EQ(mkdir((root + "/Docs/Api").c_str(), 0777), 0);
        Touch(root + "/Readme.Txt");
        Touch(root + "/both");
        Touch(root + "/BOTH");
    }

    static void Touch(const std::string& path) {
        FILE* f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr) << path;
        fclose(f);
    }
};

TEST_F(HostFiles, DosPathsMapOntoTheTreeWithTheSpellingFound) {
    ASSERT_EQ(chdir(root.c_str()), 0);
    struct {
        std::string dos, host;
    } cases[] = {
        {"C:\\", "/"},
        {"C:", "/"},
        {"c:\\TMP", "/tmp"},   // a drive letter in either case
        {base + "\\README.TXT", root + "/Readme.Txt"},
        {base + "/docs\\API", root + "/Docs/Api"},   // either separator
        {base + "\\DOCS\\NEW\\FILE.TXT",
         root + "/Docs/NEW/FILE.TXT"},       // kept past the first new one
        {base + "\\both", root + "/both"},   // the exact spelling wins
        {base + "\\BOTH", root + "/BOTH"},
        {"C:DOCS\\API", "Docs/Api"},   // C:NAME is relative to the current directory
        {"readme.txt", "Readme.Txt"},
        {"\\TMP", "/tmp"},
    };
    for (const auto& c : cases) EXPECT_EQ(HostPath(c.dos.c_str()), c.host) << c.dos;
}

TEST_F(HostFiles, TheNamesKeptFollowTheTreeWhenItChanges) {
    std::string dos = base + "\\NOTES.TXT";
    EXPECT_EQ(HostPath(dos.c_str()), root + "/NOTES.TXT");   // not there yet: as spelled
    Touch(root + "/notes.txt");                                // made behind the layer's back
    EXPECT_EQ(HostPath(dos.c_str()), root + "/notes.txt");
    ASSERT_EQ(rename((root + "/notes.txt").c_str(), (root + "/Notes.txt").c_str()), 0);
    EXPECT_EQ(HostPath(dos.c_str()), root + "/Notes.txt");

    // What the program makes itself is found at once, in any case.
    std::string made = base + "\\Docs\\Made.Txt";
    int handle = _creat(made.c_str(), S_IREAD | S_IWRITE);
    ASSERT_GE(handle, 3);
    _close(handle);
    EXPECT_EQ(HostPath((base + "\\DOCS\\MADE.TXT").c_str()), root + "/Docs/Made.Txt");
    EXPECT_EQ(_mkdir((base + "\\docs\\Sub").c_str()), 0);
    EXPECT_EQ(HostPath((base + "\\DOCS\\SUB").c_str()), root + "/Docs/Sub");
    EXPECT_EQ(_mkdir((base + "\\DOCS\\SUB").c_str()), -1) << "it exists in another case";
}

TEST_F(HostFiles, FullPathFoldsDotsAndKeepsATrailingSeparator) {
    ASSERT_EQ(chdir(root.c_str()), 0);
    struct { const char* path; std::string full; } cases[] = {
        {"DOCS", base + "\\DOCS"},
        {"docs\\api\\", base + "\\docs\\api\\"},
        {".\\A\\..\\B", base + "\\B"},
        {"C:X/Y", base + "\\X\\Y"},
        {"\\", "C:\\"},
        {"C:\\..\\..", "C:\\"},                  // no climbing above the root
        {"C:\\A\\.\\B\\\\C", "C:\\A\\B\\C"},
        {"d:games", "D:\\games"},                // other drives stand at their root
        {"E:\\", "E:\\"},
    };
    for (const auto& c : cases) {
        char full[300];
        ASSERT_NE(_fullpath(full, c.path, sizeof full), nullptr) << c.path;
        EXPECT_EQ(full, c.full) << c.path;
    }
    char small[6];
    EXPECT_EQ(_fullpath(small, "C:\\ABC", sizeof small), nullptr) << "does not fit";
    EXPECT_NE(_fullpath(small, "C:\\AB", sizeof small), nullptr) << "fits with its terminator";
}

TEST_F(HostFiles, StatRefusesATrailingSeparatorButAfterARoot) {
    ASSERT_EQ(chdir(root.c_str()), 0);
    struct { std::string path; bool found; bool directory; } cases[] = {
        {"DOCS", true, true},
        {"DOCS\\", false, false},
        {"DOCS/", false, false},
        {base + "\\DOCS\\API", true, true},
        {base + "\\DOCS\\API\\", false, false},
        {"README.TXT", true, false},
        {"README.TXT\\", false, false},
        {"C:\\", true, true},
        {"\\", true, true},
        {"/", true, true},
        {"MISSING", false, false},
    };
    for (const auto& c : cases) {
        struct _stat status = {};
        EXPECT_EQ(_stat(c.path.c_str(), &status) == 0, c.found) << c.path;
        if (c.found) {
            EXPECT_EQ((status.st_mode & S_IFDIR) != 0, c.directory) << c.path;
        }
    }
}

}  // namespace

// Beneath the folder the program entered, the layer applies what Windows
// would: reserved characters and the path limits refuse a call, with the
// reason for the tool. The folders of the destination itself, made before
// it is entered, are made as named.
TEST_F(HostFiles, WindowsRulesHoldBeneathTheFolderEntered) {
    ASSERT_EQ(_mkdir((base + "\\odd?").c_str()), 0) << "not entered yet: made as named";
    ASSERT_EQ(_chdir((base + "\\Docs").c_str()), 0);
    // C:\tmp\uxXXXXXX\Docs\ holds 21 characters.
    std::string fits(259 - 21, 'f'), folder(247 - 21, 'd');
    struct { std::string path; bool made; } files[] = {
        {"what?.txt", false}, {"a<b", false}, {"API\\x|y", false}, {"tab\t", false},
        {base + "\\Docs\\q\"", false},                // a full path beneath it too
        {fits, true}, {fits + "f", false},
        {"API\\" + std::string(259 - 25, 'g'), true}, {"API\\" + std::string(259 - 24, 'g'), false},
    };
    for (const auto& f : files) {
        int handle = CreateFileIn(f.path.c_str(), TEXT_ANSI);
        EXPECT_EQ(handle >= 3, f.made) << f.path;
        EXPECT_EQ(HostRefusal() == nullptr, f.made) << f.path;
        if (handle >= 3) _close(handle);
        struct _stat status;
        EXPECT_EQ(StatIn(f.path.c_str(), TEXT_ANSI, &status) == 0, f.made) << f.path;
    }
    EXPECT_EQ(MakeDirectoryIn(folder.c_str(), TEXT_ANSI), 0);
    EXPECT_EQ(MakeDirectoryIn((folder + "d").c_str(), TEXT_ANSI), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(_mkdir("who?"), -1);
    EXPECT_EQ(errno, EINVAL);
    // UTF-8 names count UTF-16 units: 80 + 1 + 80 + 1 + 76 letters of two
    // bytes each fill the path to its 259 characters.
    auto e = [](int count) { std::string s; while (count--) s += "\xC3\xA9"; return s; };
    std::string folders = e(80) + "\\" + e(80);
    ASSERT_EQ(MakeDirectoryIn(e(80).c_str(), TEXT_UTF8), 0);
    ASSERT_EQ(MakeDirectoryIn(folders.c_str(), TEXT_UTF8), 0);
    int handle = CreateFileIn((folders + "\\" + e(76)).c_str(), TEXT_UTF8);
    EXPECT_GE(handle, 3);
    _close(handle);
    EXPECT_EQ(CreateFileIn((folders + "\\" + e(77)).c_str(), TEXT_UTF8), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
}

// Beneath the folder entered no link is followed: a link is a file there,
// replaced (never written through) by a truncating create, refused by an
// exclusive one, given no attribute; a link where a folder goes refuses
// every call through it.
TEST_F(HostFiles, NoLinkIsFollowedBeneathTheFolderEntered) {
    ASSERT_EQ(mkdir((root + "/outside").c_str(), 0777), 0);
    Touch(root + "/outside/target");
    ASSERT_EQ(chmod((root + "/outside/target").c_str(), 0444), 0);
    ASSERT_EQ(symlink("../outside/target", (root + "/Docs/file").c_str()), 0);
    ASSERT_EQ(symlink("../outside/planted", (root + "/Docs/dangling").c_str()), 0);
    ASSERT_EQ(symlink("../outside", (root + "/Docs/folder").c_str()), 0);
    ASSERT_EQ(_chdir((base + "\\Docs").c_str()), 0);

    for (const char* name : {"FILE", "dangling", "folder"}) {
        struct _stat status = {};
        EXPECT_EQ(StatIn(name, TEXT_ANSI, &status), 0) << name;
        EXPECT_FALSE(status.st_mode & S_IFDIR) << name << " is a file here";
        EXPECT_EQ(CreateNewFileIn(name, TEXT_ANSI), -1) << name;
        EXPECT_EQ(errno, EEXIST) << name;
        EXPECT_EQ(SetFileAttributeIn(name, TEXT_ANSI, 0x20), 5u) << name;
    }
    struct stat st;
    ASSERT_EQ(stat((root + "/outside/target").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u) << "the target keeps its mode";

    for (const char* name : {"folder\\new.txt", "FOLDER\\deeper\\new.txt"}) {
        EXPECT_EQ(CreateFileIn(name, TEXT_ANSI), -1) << name;
        EXPECT_STREQ(HostRefusal(), "a symbolic link stands where one of its folders goes") << name;
        struct _stat status;
        EXPECT_EQ(StatIn(name, TEXT_ANSI, &status), -1) << name;
    }
    EXPECT_EQ(MakeDirectoryIn((base + "\\Docs\\folder\\sub").c_str(), TEXT_ANSI), -1);

    for (const char* name : {"file", "dangling"}) {
        int handle = CreateFileIn(name, TEXT_ANSI);
        ASSERT_GE(handle, 3) << name;
        EXPECT_EQ(_write(handle, "new", 3), 3);
        _close(handle);
        ASSERT_EQ(lstat((root + "/Docs/" + name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name << " replaced the link";
        EXPECT_EQ(ReadAll(root + "/Docs/" + name), "new");
    }
    EXPECT_EQ(Tree(), ".\n./BOTH\n./Docs\n./Docs/Api\n./Docs/dangling\n./Docs/file\n./Docs/folder\n"
                      "./Readme.Txt\n./both\n./dest\n./outside\n./outside/target\n")
        << "nothing made outside";
    EXPECT_EQ(ReadAll(root + "/outside/target"), "");
}

// The file being written gets its bytes in long runs: a reader outside the
// layer sees them once the layer writes them out (on any other call on the
// file, or HostFlushWrites); the write that fills the entry's declared size
// sends them at once, so that its failure is that write's; and the file's
// time is set after its last bytes.
TEST_F(HostFiles, GatheredWritesReachTheFileInOrder) {
    ASSERT_EQ(_chdir(base.c_str()), 0);
    std::string data = Noise(700000, 3);
    state.outFile = CreateFileIn("GATHERED.BIN", TEXT_ANSI);
    ASSERT_GE(state.outFile, 3);
    state.progressTotal = (int32_t)data.size() + 1;
    for (size_t at = 0; at < data.size(); at += 30000) {
        unsigned piece = (unsigned)std::min<size_t>(30000, data.size() - at);
        ASSERT_EQ(_write(state.outFile, data.data() + at, piece), (int)piece);
    }
    EXPECT_LT(ReadAll(root + "/GATHERED.BIN").size(), data.size()) << "the last run waits";
    HostFlushWrites();
    EXPECT_TRUE(ReadAll(root + "/GATHERED.BIN") == data);
    ASSERT_EQ(_write(state.outFile, "!", 1), 1);
    EXPECT_EQ(ReadAll(root + "/GATHERED.BIN").size(), data.size() + 1)
        << "the entry's end is sent at once";

    uint16_t date = (41 << 9) | (6 << 5) | 15, time = (13 << 11) | (45 << 5) | 15;
    ASSERT_EQ(_write(state.outFile, "?", 1), 1);
    EXPECT_EQ(_dos_setftime(state.outFile, date, time), 0);
    _close(state.outFile);
    EXPECT_TRUE(ReadAll(root + "/GATHERED.BIN") == data + "!?");
    EXPECT_EQ(ModTime(root + "/GATHERED.BIN"), DosTime(date, time))
        << "no write after the time was set";
}
