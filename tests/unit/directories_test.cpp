// Directory creation: the mkdir calls of the prefix walk, with "\" between
// components whatever the name used, for the destination and for entries.
// The walks run under a scratch folder, whose own prefixes open every list.
#include "zip_fixture.h"

using namespace zipfix;

namespace {

typedef std::vector<std::string> Calls;

class Directories : public Extraction {
protected:
    std::string base;    // the scratch folder in DOS spelling, C:\tmp\ux...
    Calls baseCalls;     // the walk's calls down to it

    void SetUp() override {
        // Must run first, as base is derived from the root folder it prepares.
        Extraction::SetUp();
        base = DosPath(root);
        baseCalls = {"C:", "C:\\tmp", base};
        // A drive-relative name such as C:WORK lands in the current directory, so the test moves
        // into the scratch folder.
        ASSERT_EQ(chdir(root.c_str()), 0);
    }

    // Puts the scratch folder's own calls first; each tail starts with its backslash.
    Calls Under(Calls tail) const {
        Calls calls = baseCalls;
        for (const std::string& t : tail) calls.push_back(base + t);
        return calls;
    }
};

TEST_F(Directories, TheDestinationGetsAMkdirForEveryPrefix) {
    // A bare root gives just its drive, a name without separators gives one call, and doubled or
    // trailing slashes add no empty component.
    struct { std::string destDir; Calls calls; } cases[] = {
        {base + "\\GAMES\\NEW", Under({"\\GAMES", "\\GAMES\\NEW"})},
        {"C:\\", {"C:"}},
        {"C:WORK", {"C:WORK"}},
        {"C:" + root + "//A/B/", Under({"\\A", "\\A\\B"})},
    };
    for (const auto& c : cases) {
        HostResetUi();
        lstrcpy(state.destDir, c.destDir.c_str());
        MakeDestinationDirectories();
        EXPECT_EQ(hostUi.mkdirCalls, c.calls) << c.destDir;
    }
    EXPECT_TRUE(Exists(root + "/GAMES/NEW"));
    EXPECT_TRUE(Exists(root + "/WORK"));

    HostResetUi();
    // The whole path is refused before the walk starts: not even its short prefixes get a call.
    std::string tooLong = base + "\\" + std::string(140, 'X');
    lstrcpy(state.destDir, tooLong.c_str());
    MakeDestinationDirectories();
    EXPECT_TRUE(hostUi.mkdirCalls.empty());
}

TEST_F(Directories, AnEntryGetsAMkdirForEveryPrefixOfItsJoinedPath) {
    struct { const char* name; Calls calls; } cases[] = {
        {"README.TXT", {}},
        {"DOCS/API/INDEX.TXT", Under({"\\DEST", "\\DEST\\DOCS", "\\DEST\\DOCS\\API"})},
        {"A\\B//C.TXT", Under({"\\DEST", "\\DEST\\A", "\\DEST\\A\\B"})},
        {"DOCS/", Under({"\\DEST", "\\DEST\\DOCS"})},
        {"A/B/C/FILE1.TXT", Under({"\\DEST", "\\DEST\\A", "\\DEST\\A\\B", "\\DEST\\A\\B\\C"})},
        {"../UP/X.TXT", {}},
        {"/X.TXT", {}},
        {"C:X.TXT", {}},
        {"AUX/X.TXT", {}},
    };
    lstrcpy(state.destDir, (base + "\\DEST\\").c_str());
    for (const auto& c : cases) {
        HostResetUi();
        // A writable copy, since MakeEntryDirectories takes a non-const pointer.
        std::string name = c.name;
        MakeEntryDirectories(&name[0]);
        EXPECT_EQ(hostUi.mkdirCalls, c.calls) << c.name;
    }
    EXPECT_TRUE(Exists(dest + "/A/B/C"));   // DEST is dest: names are blind to case
    EXPECT_FALSE(Exists(root + "/UP"));
}

TEST_F(Directories, NamesThatDoNotFitTheWorkingTextsAreLeftAlone) {
    lstrcpy(state.destDir, "C:\\DEST\\");   // 8 characters
    std::string fits = std::string(318, 'D') + "/F";            // 8 + 319 = 327
    std::string joinedTooLong = std::string(319, 'D') + "/F";   // 8 + 320
    std::string nameTooLong = "D/" + std::string(328, 'F');     // 330 characters
    // Joined to the destination, the first name comes to 328 characters and the second to 329, so
    // one more character turns NAME_SAFE into NAME_LONG. The third is refused for the same reason.
    EXPECT_EQ(DestinationNameRefusal(fits.c_str(), TEXT_ANSI), NAME_SAFE);
    EXPECT_EQ(DestinationNameRefusal(joinedTooLong.c_str(), TEXT_ANSI), NAME_LONG);
    EXPECT_EQ(DestinationNameRefusal(nameTooLong.c_str(), TEXT_ANSI), NAME_LONG);
    MakeEntryDirectories(&joinedTooLong[0]);
    MakeEntryDirectories(&nameTooLong[0]);
    EXPECT_TRUE(hostUi.mkdirCalls.empty());
}

}  // namespace
