// unspool extract as its users run it: the program's own extraction into a
// folder, warnings on stderr, the overwrite choice, and an exit code that is
// 0 only when every entry was written with a good CRC.
#include "archive_fixture.h"
#include "zip_fixture.h"

using zipfix::Entry;
using zipfix::ReadAll;
using zipfix::WriteAll;

namespace {

class ToolExtract : public zipfix::Extraction {
protected:
    std::string out;   // a destination that does not exist yet

    void SetUp() override {
        Extraction::SetUp();
        out = root + "/new/deeper";
    }

    // Runs the tool without a terminal (stdin from /dev/null).
    ToolRun Extract(const std::string& options = "") {
        return Unspool("extract " + archive + " " + out + " " + options + " </dev/null");
    }
};

TEST_F(ToolExtract, WritesEveryEntryIntoANewFolder) {
    WriteAll(archive, zipfix::Build({{"A.TXT", "alpha"}, {"DOCS/", ""}, {"DOCS\\B.TXT", "beta", 8}}));
    ToolRun run = Extract();
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "") << "no progress line without a terminal";
    EXPECT_EQ(ReadAll(out + "/A.TXT"), "alpha");
    EXPECT_EQ(ReadAll(out + "/DOCS/B.TXT"), "beta");
}

TEST_F(ToolExtract, OverwritesOnlyWhenTold) {
    WriteAll(archive, zipfix::Build({{"A.TXT", "alpha"}}));
    ASSERT_EQ(Extract().code, 0);
    WriteAll(out + "/A.TXT", "changed");
    struct { const char* options; int code; const char* left; } cases[] = {
        {"", 1, "changed"},                 // ask, with no terminal to ask on
        {"--overwrite=no", 1, "changed"},
        {"--overwrite=ask", 1, "changed"},
        {"--overwrite=yes", 0, "alpha"},
    };
    for (const auto& c : cases) {
        ToolRun run = Extract(c.options);
        EXPECT_EQ(run.code, c.code) << c.options;
        EXPECT_EQ(ReadAll(out + "/A.TXT"), c.left) << c.options;
        WriteAll(out + "/A.TXT", "changed");
    }
}

TEST_F(ToolExtract, WarningsGoToStderrAndFailTheRun) {
    Entry bad = {"B.TXT", "beta"};
    bad.badCrc = true;
    WriteAll(archive, zipfix::Build({{"A.TXT", "alpha"}, bad, {"C.TXT", "gamma"}}));
    ToolRun run = Extract();
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "B.TXT:  Bad CRC\n");
    EXPECT_EQ(ReadAll(out + "/C.TXT"), "gamma");

    WriteAll(archive, "not an archive");
    run = Extract();
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, std::string(WALK_WARNING) + "\n");
}

TEST_F(ToolExtract, RefusesWhatItCannotUse) {
    WriteAll(archive, zipfix::Build({{"A.TXT", "alpha"}}));
    EXPECT_EQ(Extract("--overwrite=maybe").code, 2);
    EXPECT_EQ(Unspool("extract " + archive).code, 2);
    EXPECT_EQ(Unspool("extract " + root + "/none.exe " + out).code, 1);
    WriteAll(root + "/file", "in the way");
    ToolRun blocked = Unspool("extract " + archive + " " + root + "/file/sub");
    EXPECT_EQ(blocked.code, 1);
    EXPECT_NE(blocked.err.find("file/sub"), std::string::npos) << blocked.err;
}

}  // namespace
