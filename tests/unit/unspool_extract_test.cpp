// unspool extract as its users run it: the program's own extraction into a
// folder, warnings on stderr, the overwrite choice, and an exit code that is
// 0 only when every entry was written with a good CRC.
#include <algorithm>
#include <pty.h>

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
    WriteAll(archive,
             zipfix::Build({{"A.TXT", "alpha"}, {"DOCS/", ""}, {"DOCS\\B.TXT", "beta", 8}}));
    ToolRun run = Extract();
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "3 written, 0 kept, 0 failed\n") << "no progress line without a terminal";
    EXPECT_EQ(ReadAll(out + "/A.TXT"), "alpha");
    EXPECT_EQ(ReadAll(out + "/DOCS/B.TXT"), "beta");
}

TEST_F(ToolExtract, OverwritesOnlyWhenTold) {
    WriteAll(archive, zipfix::Build({{"A.TXT", "alpha"}}));
    ASSERT_EQ(Extract().code, 0);
    WriteAll(out + "/A.TXT", "changed");
    struct {
        const char* options;
        int code;
        const char* left;
        const char* err;
        const char* out;
    } cases[] = {
        {"", 1, "changed", "A.TXT: kept the existing file (no terminal to ask on)\n",
         "0 written, 1 kept, 0 failed\n"},
        {"--overwrite=no", 1, "changed", "A.TXT: kept the existing file (--overwrite=no)\n",
         "0 written, 1 kept, 0 failed\n"},
        {"--overwrite=ask", 1, "changed", "A.TXT: kept the existing file (no terminal to ask on)\n",
         "0 written, 1 kept, 0 failed\n"},
        {"--overwrite=yes", 0, "alpha", "", "1 written, 0 kept, 0 failed\n"},
    };
    for (const auto& c : cases) {
        ToolRun run = Extract(c.options);
        EXPECT_EQ(run.code, c.code) << c.options;
        EXPECT_EQ(ReadAll(out + "/A.TXT"), c.left) << c.options;
        EXPECT_EQ(run.err, *c.err ? std::string("unspool extract: ") + c.err : "") << c.options;
        EXPECT_EQ(run.out, c.out) << c.options;
        WriteAll(out + "/A.TXT", "changed");
    }
}

// What a run on a terminal printed (the answers echoed with it) and its
// exit code.
struct TerminalRun { int code; std::string shown; };

// Runs the tool with a pseudo-terminal as its stdin, stdout and stderr,
// the answers typed ahead.
TerminalRun OnTerminal(const std::vector<std::string>& args, const std::string& answers) {
    std::string tool = ToolPath();
    std::vector<char*> argv = {(char*)"unspool"};
    for (const std::string& arg : args) argv.push_back((char*)arg.c_str());
    argv.push_back(nullptr);
    int terminal;
    pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    EXPECT_EQ(write(terminal, answers.data(), answers.size()), (ssize_t)answers.size());
    std::string shown;
    char buffer[4096];
    for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;)
        shown.append(buffer, (size_t)n);
    close(terminal);
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, shown};
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// On a terminal each existing file is asked about, until an answer for all:
// a overwrites this one and the rest, s keeps them; what the letters do, and
// that --overwrite= answers for all, is said at the first question and after
// an answer not understood.
TEST_F(ToolExtract, TheQuestionOnATerminalTakesAnAnswerForAll) {
    std::vector<Entry> entries = {{"A.TXT", "a"}, {"B.TXT", "b"}, {"C.TXT", "c"}, {"D.TXT", "d"}};
    WriteAll(archive, zipfix::Build(entries));
    ASSERT_EQ(Extract().code, 0);
    struct {
        const char* answers;
        int code;
        const char* left;        // which files hold what the archive holds
        size_t questions, keys;
    } cases[] = {
        {"n\ny\ns\n", 1, "-B--", 3, 1},
        {"\nwhat\nA\n", 1, "-BCD", 3, 2},
        {"Y\nN\ny\nn\n", 1, "A-C-", 4, 1},
        {"a\n", 0, "ABCD", 1, 1},
        {"S\n", 1, "----", 1, 1},
    };
    for (const auto& c : cases) {
        for (const Entry& e : entries) WriteAll(out + "/" + e.name, "changed");
        TerminalRun run = OnTerminal({"extract", archive, out}, c.answers);
        EXPECT_EQ(run.code, c.code) << c.answers << run.shown;
        std::string left;
        for (const Entry& e : entries)
            left += ReadAll(out + "/" + e.name) == e.data ? e.name[0] : '-';
        EXPECT_EQ(left, c.left) << c.answers << run.shown;
        EXPECT_EQ(Count(run.shown, "exists; overwrite it? [y/N/a/s] "), c.questions)
            << c.answers << run.shown;
        EXPECT_EQ(Count(run.shown, "--overwrite=yes or --overwrite=no"), c.keys)
            << c.answers << run.shown;
    }
    for (const Entry& e : entries) WriteAll(out + "/" + e.name, "changed");
    TerminalRun none = OnTerminal({"extract", archive, out}, "s\n");
    EXPECT_NE(none.shown.find("D.TXT: kept the existing file (answered no to all)"),
              std::string::npos)
        << none.shown;
}

// Every line on stderr is the tool's own, one per problem; the program's
// box texts come only with --boxes, before the tool's line.
TEST_F(ToolExtract, ProblemsGoToStderrInTheToolsWordsAndFailTheRun) {
    Entry bad = {"B.TXT", "beta"};
    bad.badCrc = true;
    WriteAll(archive, zipfix::Build({{"A.TXT", "alpha"}, bad, {"C.TXT", "gamma"}}));
    ToolRun run = Extract();
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "unspool extract: B.TXT: bad CRC\n");
    EXPECT_EQ(run.out, "2 written, 0 kept, 1 failed\n");
    EXPECT_EQ(ReadAll(out + "/C.TXT"), "gamma");
    ASSERT_EQ(system(("rm -rf '" + out + "'").c_str()), 0);
    run = Extract("--boxes");
    EXPECT_EQ(run.err, "B.TXT:  Bad CRC\nunspool extract: B.TXT: bad CRC\n");

    Entry method = {"B.TXT", "beta"};
    method.method = 12;
    WriteAll(archive, zipfix::Build({{"A.TXT", "alpha"}, method, {"C.TXT", "gamma"}}));
    run = Extract("--overwrite=yes");
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "unspool extract: B.TXT: unsupported method 12\n");
    EXPECT_EQ(run.out, "1 written, 0 kept, 1 failed, 1 not reached\n");
    ASSERT_EQ(system(("rm -rf '" + out + "'").c_str()), 0);
    run = Extract("--boxes");
    EXPECT_EQ(run.err, "An error occurred while\nextracting B.TXT.\nUnable to continue.\n"
                       "unspool extract: B.TXT: unsupported method 12\n");

    WriteAll(archive, "not an archive");
    out = root + "/never";
    run = Extract();
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "unspool extract: " + archive +
                           ": no ZIP end record near its end (no archive behind the stub, or the "
                           "file is cut short)\n");
    EXPECT_TRUE(zipfix::Exists(out))
        << "the destination is made, as the program's Extract makes it";
}

// 4,090 entries with a bad CRC, each warned about (the progress window made
// again after every warning), and 10 good ones: all 4,100 files are
// written, and the count comes from the extraction's own outcomes.
TEST_F(ToolExtract, CountsEveryEntryOfALongRunOfWarnings) {
    std::vector<Entry> entries;
    for (int i = 0; i < 4100; ++i) {
        entries.push_back({"F" + std::to_string(i) + ".TXT", "data " + std::to_string(i)});
        entries.back().badCrc = i >= 10;
    }
    WriteAll(archive, zipfix::Build(entries));
    ToolRun run = Extract();
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "10 written, 0 kept, 4090 failed\n");
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 4090);
    EXPECT_NE(run.err.find("unspool extract: F4099.TXT: bad CRC\n"), std::string::npos);
    EXPECT_EQ(ReadAll(out + "/F9.TXT"), "data 9");
    EXPECT_EQ(ReadAll(out + "/F4099.TXT"), "data 4099") << "a bad CRC still writes its file";
    ToolRun check = Unspool("check " + archive);
    EXPECT_EQ(check.code, 1);
    EXPECT_NE(check.out.find("F4099.TXT: bad CRC\n4100 entries checked, 4090 bad\n"),
              std::string::npos);
}

TEST_F(ToolExtract, RefusesWhatItCannotUse) {
    WriteAll(archive, zipfix::Build({{"A.TXT", "alpha"}}));
    ToolRun maybe = Extract("--overwrite=maybe");
    EXPECT_EQ(maybe.code, 2);
    EXPECT_NE(maybe.err.find("invalid value 'maybe' for --overwrite: ask, yes or no"),
              std::string::npos)
        << maybe.err;
    ToolRun tooLong = Unspool("extract " + archive + " " + root + "/" + std::string(130, 'd'));
    EXPECT_EQ(tooLong.code, 1);
    EXPECT_NE(tooLong.err.find("longer than the 127 characters"), std::string::npos) << tooLong.err;
    EXPECT_EQ(Unspool("extract " + archive).code, 2);
    EXPECT_EQ(Unspool("extract " + root + "/none.exe " + out).code, 1);
    WriteAll(root + "/file", "in the way");
    ToolRun blocked = Unspool("extract " + archive + " " + root + "/file/sub");
    EXPECT_EQ(blocked.code, 1);
    EXPECT_NE(blocked.err.find("file/sub"), std::string::npos) << blocked.err;
}

// Names marked UTF-8 are written as they are; one that is not UTF-8, or that
// holds control characters, is refused with the error message naming it
// readably, and nothing the tool prints holds a raw control byte.
TEST_F(ToolExtract, WritesUtf8NamesAsTheyAreAndShowsRefusedOnesReadably) {
    // Full-width colon, "CON" and "..": ordinary characters to the wide calls.
    // "\x9C" "b" keeps the b out of the escape.
    // NOLINTBEGIN(bugprone-suspicious-missing-comma)
    const std::vector<std::string> good = {
        "caf\xC3\xA9.txt",
        "\xC3\x84rger/\xC3\x9C"
        "bung.txt",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt",
        "\xE7\xAC\xAC"
        "1\xE7\xAB\xA0\xEF\xBC\x9A\xE3\x81\xAF\xE3\x81\x98\xE3\x82\x81\xE3\x81\xAB.txt",
        "\xEF\xBC\xA3\xEF\xBC\xAF\xEF\xBC\xAE.txt",
        "\xEF\xBC\x8E\xEF\xBC\x8E/up.txt"};
    // NOLINTEND(bugprone-suspicious-missing-comma)
    struct {
        const char* name;
        const char* shown;
    } refused[] = {
        {"caf\xE9.txt", "caf\\xE9.txt"},
        {"doc.txt.", "doc.txt."},
        {"X\r\n\x1B[2JAll 3 files were extracted.\r\n",
         "X\\x0D\\x0A\\x1B[2JAll 3 files were extracted.\\x0D\\x0A"},
    };
    for (const auto& r : refused) {
        std::vector<Entry> entries;
        for (const std::string& name : good) entries.push_back({name, "text of " + name});
        entries.push_back({r.name, "refused"});
        entries.push_back({"LAST.TXT", "never reached"});
        for (Entry& e : entries) e.flags = FLAG_UTF8_NAME;
        WriteAll(archive, zipfix::Build(entries));
        system(("rm -rf '" + out + "'").c_str());

        ToolRun run = Extract("--boxes");
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.err, std::string("An error occurred while\nextracting ") + r.shown +
                               ".\nUnable to continue.\nunspool extract: " + r.shown +
                               ": name the extractor refuses\n");
        for (const std::string& name : good)
            EXPECT_EQ(ReadAll(out + "/" + name), "text of " + name);
        EXPECT_FALSE(zipfix::Exists(out + "/LAST.TXT"));
        EXPECT_FALSE(zipfix::Exists(root + "/new/up.txt"));

        ToolRun list = Unspool("list " + archive);
        for (const std::string& text : {run.out, run.err, list.out, list.err})
            EXPECT_EQ(text.find_first_of("\r\x1B\x07"), std::string::npos) << text;
    }
}

}  // namespace
