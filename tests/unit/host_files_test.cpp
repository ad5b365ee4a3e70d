// The host file layer that every host test stands on: DOS paths on drive C:
// mapped onto POSIX, names matched without regard to case (also after the
// tree changes behind the layer's back), _fullpath's folding and _stat's
// refusal of a trailing separator, as the Windows C runtime has them.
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
    struct { std::string dos, host; } cases[] = {
        {"C:\\", "/"},
        {"C:", "/"},
        {"c:\\TMP", "/tmp"},                               // a drive letter in either case
        {base + "\\README.TXT", root + "/Readme.Txt"},
        {base + "/docs\\API", root + "/Docs/Api"},          // either separator
        {base + "\\DOCS\\NEW\\FILE.TXT", root + "/Docs/NEW/FILE.TXT"},   // kept past the first new one
        {base + "\\both", root + "/both"},                 // the exact spelling wins
        {base + "\\BOTH", root + "/BOTH"},
        {"C:DOCS\\API", "Docs/Api"},                       // C:NAME is relative to the current directory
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
