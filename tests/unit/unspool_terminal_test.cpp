// unspool extract and check on a terminal: the progress line's last state
// on the screen, a warning on a line of its own, few redraws however many
// entries, and nothing of the line on a pipe.
#include "archive_fixture.h"
#include "terminal_fixture.h"
#include "zip_fixture.h"

using zipfix::Entry;
using zipfix::WriteAll;

namespace {

class ToolOnTerminal : public zipfix::Extraction {};

TEST_F(ToolOnTerminal, ShowsEachLinesLastState) {
    Entry bad = {"DOCS/B.TXT", "beta", 8};
    bad.badCrc = true;
    WriteAll(archive, zipfix::Build({{"A.TXT", "alpha"}, bad, {"C.TXT", "gamma"}}));
    struct { const char* command; int code; std::vector<std::string> screen; } cases[] = {
        {"extract SFX.EXE OUT", 1,
         {"Extracting 2/3 B.TXT (4 bytes) 100%", "unspool extract: DOCS/B.TXT: bad CRC",
          "Extracting 3/3 C.TXT (5 bytes) 100%", "2 written, 0 kept, 1 failed"}},
        {"check SFX.EXE", 1, {"DOCS/B.TXT: bad CRC", "3 entries checked, 1 bad"}},
    };
    ASSERT_EQ(chdir(root.c_str()), 0);
    for (const auto& c : cases) {
        system("rm -rf OUT");
        termfix::TerminalRun run = termfix::OnTerminal(ToolPath() + " " + c.command);
        EXPECT_EQ(run.code, c.code) << c.command;
        EXPECT_EQ(run.screen, c.screen) << c.command << ":\n" << run.bytes;

        system("rm -rf OUT");
        ToolRun piped = Unspool(std::string(c.command) + " </dev/null");
        EXPECT_EQ(piped.code, c.code) << c.command;
        EXPECT_EQ((piped.out + piped.err).find_first_of("\r%"), std::string::npos)
            << c.command << ": " << piped.out;
    }
}

// Redrawn for every entry, a run of small files would cost the terminal
// more than the files: the line moves at most about ten times a second.
TEST_F(ToolOnTerminal, DrawsManyEntriesFarFewerTimes) {
    std::vector<Entry> entries;
    for (int i = 1; i <= 3000; ++i) entries.push_back({"F" + std::to_string(i) + ".TXT", "small"});
    WriteAll(archive, zipfix::Build(entries));
    ASSERT_EQ(chdir(root.c_str()), 0);
    termfix::TerminalRun run = termfix::OnTerminal(ToolPath() + " extract SFX.EXE OUT");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.screen, (std::vector<std::string>{"Extracting 3000/3000 F3000.TXT (5 bytes) 100%",
                                                    "3000 written, 0 kept, 0 failed"}));
    EXPECT_LT(termfix::Redraws(run.bytes), 300) << "3000 entries";
}

}  // namespace
