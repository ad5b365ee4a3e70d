// The tool's command line as its users meet it: the help of every command
// against the manual page, so that neither says what the other does not;
// the versions; options anywhere on the line; and the words of counts.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include "archive_fixture.h"

namespace {

typedef std::map<std::string, std::set<std::string>> OptionsByCommand;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string ManPage() {
    Bytes bytes = ReadFileBytes(UNSPOOL_SOURCE_DIR "/tools/unspool/unspool.1");
    return std::string(bytes.begin(), bytes.end());
}

// A line of roff as it reads: the macro dropped, its quoted or blank-separated
// arguments run together (as .BI and .BR set them), "\-" a hyphen, fonts gone.
std::string Rendered(const std::string& line) {
    std::string text;
    bool quoted = false;
    size_t start = line[0] == '.' ? line.find(' ') : 0;
    for (size_t i = start == std::string::npos ? line.size() : start; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') quoted = !quoted;
        else if (c == ' ' && !quoted && line[0] == '.') continue;
        else if (c == '\\' && i + 1 < line.size() && line[i + 1] == '-') text += '-', ++i;
        else if (c == '\\' && i + 1 < line.size() && line[i + 1] == 'f') i += 2;
        else text += c;
    }
    return text;
}

// The option tags (".TP" and the line after it) of the manual page's
// OPTIONS section, by subsection: "every command", "unspool" (the tool's
// own), then one per command.
OptionsByCommand ManOptions() {
    OptionsByCommand options;
    std::vector<std::string> lines = Lines(ManPage());
    std::string section, subsection;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.rfind(".SH ", 0) == 0) section = Rendered(line), subsection = "";
        if (line.rfind(".SS ", 0) == 0) subsection = Rendered(line);
        if (section == "OPTIONS" && line == ".TP" && i + 1 < lines.size())
            options[subsection].insert(Rendered(lines[i + 1]));
    }
    return options;
}

// The section titled heading ("Options", "Environment") of a help text:
// the first column of each of its lines.
std::set<std::string> HelpColumn(const std::string& help, const std::string& heading) {
    std::set<std::string> tags;
    bool inside = false;
    for (const std::string& line : Lines(help)) {
        if (line == heading + ":") inside = true;
        else if (line.empty()) inside = false;
        else if (inside && line.find_first_not_of(' ') < 8) {   // not a continuation line
            size_t start = line.find_first_not_of(' ');
            tags.insert(line.substr(start, line.find("  ", start) - start));
        }
    }
    return tags;
}

// The ENVIRONMENT section's variables, or a subsection's heading list.
std::set<std::string> ManTags(const std::string& wanted) {
    std::set<std::string> tags;
    std::vector<std::string> lines = Lines(ManPage());
    std::string section;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(".SH ", 0) == 0) section = Rendered(lines[i]);
        if (section != wanted) continue;
        if (wanted == "ENVIRONMENT" && lines[i] == ".TP") tags.insert(Rendered(lines[i + 1]));
        if (wanted == "COMMANDS" && lines[i].rfind(".SS ", 0) == 0) tags.insert(Rendered(lines[i]));
    }
    return tags;
}

const char* const COMMANDS[] = {"pack", "list", "check", "extract", "help"};

TEST(ToolHelp, EveryCommandsOptionsAreTheManualPagesOptions) {
    OptionsByCommand man = ManOptions();
    ASSERT_EQ(man["every command"], std::set<std::string>({"-h, --help"}));
    for (const char* command : COMMANDS) {
        ToolRun help = Unspool(std::string(command) + " --help");
        ASSERT_EQ(help.code, 0) << command;
        std::set<std::string> inMan = man[command];
        inMan.insert("-h, --help");
        EXPECT_EQ(HelpColumn(help.out, "Options"), inMan) << command << "\n" << help.out;
    }
    std::set<std::string> tool = man["unspool"];
    tool.insert("-h, --help");
    EXPECT_EQ(HelpColumn(Unspool("--help").out, "Options"), tool);
}

TEST(ToolHelp, CommandsAndEnvironmentAreTheManualPages) {
    std::set<std::string> commands, environment;
    std::string toolHelp = Unspool("--help").out;
    for (const std::string& line : Lines(toolHelp))
        for (const char* command : COMMANDS)
            if (line.rfind(std::string("  ") + command + " ", 0) == 0) commands.insert(command);
    EXPECT_EQ(commands, std::set<std::string>(std::begin(COMMANDS), std::end(COMMANDS)))
        << toolHelp;
    EXPECT_EQ(ManTags("COMMANDS"), commands);
    for (const char* command : COMMANDS)
        for (const std::string& name :
             HelpColumn(Unspool(std::string(command) + " -h").out, "Environment"))
            environment.insert(name);
    EXPECT_EQ(ManTags("ENVIRONMENT"), environment);
}

// The full help, the same both ways, on stdout, with the parts every
// command's help has.
TEST(ToolHelp, HelpCommandAndHelpOptionPrintTheSame) {
    for (const char* command : COMMANDS) {
        ToolRun option = Unspool(std::string(command) + " --help");
        ToolRun asked = Unspool(std::string("help ") + command);
        EXPECT_EQ(asked.code, 0) << command;
        EXPECT_EQ(asked.out, option.out) << command;
        EXPECT_EQ(option.err + asked.err, "") << command;
        EXPECT_EQ(option.out.rfind(std::string("Usage: unspool ") + command + " ", 0), 0u)
            << option.out;
        EXPECT_NE(option.out.find("\nExit status:\n  0  "), std::string::npos) << option.out;
    }
    EXPECT_NE(Unspool("pack --help").out.find("(default: 12"), std::string::npos);
    EXPECT_NE(Unspool("extract --help").out.find("(default: ask)"), std::string::npos);
    EXPECT_NE(Unspool("pack --help").out.find("\n  SOURCE_DATE_EPOCH  "), std::string::npos);
    EXPECT_EQ(Unspool("help").out, Unspool("--help").out);
}

// Three lines: the tool's version (the manual page's), the stub's (its
// About box's) and the licence (the LICENSE file's).
TEST(ToolHelp, VersionNamesTheToolTheStubAndTheLicence) {
    ToolRun version = Unspool("--version");
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(Unspool("-V").out, version.out);
    std::vector<std::string> lines = Lines(version.out);
    ASSERT_EQ(lines.size(), 3u) << version.out;
    std::string man = ManPage();
    size_t th = man.find("\n.TH UNSPOOL 1 ");
    ASSERT_NE(th, std::string::npos);
    EXPECT_NE(man.substr(th, man.find('\n', th + 1) - th).find("\"" + lines[0] + "\""),
              std::string::npos)
        << lines[0];
    Bytes rc = ReadFileBytes(UNSPOOL_SOURCE_DIR "/src/ui/unspool.rc");
    std::string stubVersion = lines[1].substr(lines[1].rfind(' ') + 1);
    EXPECT_NE(std::string(rc.begin(), rc.end()).find("\"Version " + stubVersion + "\""),
              std::string::npos) << lines[1];
    Bytes licence = ReadFileBytes(UNSPOOL_SOURCE_DIR "/LICENSE");
    EXPECT_EQ(std::string(licence.begin(), licence.end()).rfind("MIT License", 0), 0u);
    EXPECT_NE(lines[2].find("MIT"), std::string::npos) << lines[2];
}

class ToolLine : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = ScratchPath("line");
        mkdir(dir.c_str(), 0777);
        mkdir((dir + "/in").c_str(), 0777);
        WriteFileBytes(dir + "/stub.exe", StubImage(3000));
    }
    void TearDown() override { system(("rm -rf " + dir).c_str()); }
};

// Options before, between and after the operands, with their values joined
// by "=" or apart, and "--" before an operand that looks like an option.
TEST_F(ToolLine, OptionsComeAnywhere) {
    std::string text(4000, 'a');
    WriteFileBytes(dir + "/in/a.txt", Bytes(text.begin(), text.end()));
    std::string stub = dir + "/stub.exe", in = dir + "/in";
    ToolRun pack = Unspool("pack " + stub + " " + in + " --level 0 " + dir + "/stored.exe");
    ASSERT_EQ(pack.code, 0) << pack.err;
    EXPECT_EQ(Unspool("pack --threads=2 " + stub + " " + in + " " + dir + "/deflated.exe").code, 0);
    EXPECT_NE(Unspool("list --json " + dir + "/stored.exe").out.find("\"method\":\"stored\""),
              std::string::npos);
    EXPECT_NE(Unspool(dir + "/deflated.exe --json list").code, 0) << "the command comes first";
    EXPECT_NE(Unspool("list " + dir + "/deflated.exe --json").out.find("\"method\":\"deflate\""),
              std::string::npos);

    std::string dest = dir + "/out";
    ASSERT_EQ(Unspool("extract " + dir + "/stored.exe " + dest + " </dev/null").code, 0);
    WriteFileBytes(dest + "/a.txt", Bytes{'x'});
    ToolRun again =
        Unspool("extract --overwrite yes " + dir + "/stored.exe " + dest + " </dev/null");
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(ReadFileBytes(dest + "/a.txt"), Bytes(text.begin(), text.end()));

    std::string dashed = dir + "/-named.exe";
    rename((dir + "/stored.exe").c_str(), dashed.c_str());
    ToolRun check = Unspool("check -- " + dashed);   // an absolute path, so "--" alone lets it by
    EXPECT_EQ(check.code, 0) << check.err;
    EXPECT_EQ(Unspool("-- check " + dashed).code, 0);
    char here[PATH_MAX];
    ASSERT_TRUE(getcwd(here, sizeof here));
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_EQ(Unspool("check -- -named.exe").code, 0);
    EXPECT_EQ(Unspool("check -named.exe").code, 2);
    EXPECT_EQ(chdir(here), 0);
}

// Counts say "1 entry", "2 entries".
TEST_F(ToolLine, CountsTakeTheWordThatFits) {
    WriteFileBytes(dir + "/in/a.txt", Bytes{'a'});
    std::string stub = dir + "/stub.exe", in = dir + "/in", sfx = dir + "/one.exe";
    ASSERT_EQ(Unspool("pack " + stub + " " + in + " " + sfx).code, 0);
    EXPECT_EQ(Unspool("check " + sfx).out, "1 entry checked, all good\n");
    EXPECT_NE(Unspool("list --long " + sfx).out.find(" 1 entry\n"), std::string::npos);
    WriteFileBytes(dir + "/in/b.txt", Bytes{'b'});
    ASSERT_EQ(Unspool("pack " + stub + " " + in + " " + dir + "/two.exe").code, 0);
    EXPECT_EQ(Unspool("check " + dir + "/two.exe").out, "2 entries checked, all good\n");
}

}  // namespace
