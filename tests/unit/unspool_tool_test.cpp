// The unspool tool as its users run it: pack writes stub and archive with
// moved positions or refuses without leaving a file, list prints the
// Contents lines or the walk's warning.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "archive_fixture.h"
#include "extract/extract.h"

namespace {

// Shared ground for the tests that need files. SetUp makes a scratch folder and writes just the
// stub there; zip and out are paths until a test writes the first and the tool the second, so a
// test that expects a refusal can check that no file with out's name exists.
class Tool : public ::testing::Test {
protected:
    std::string dir, stub, zip, out;
    void SetUp() override {
        dir = ScratchPath("tool");
        mkdir(dir.c_str(), 0777);
        stub = dir + "/stub.exe";
        zip = dir + "/in.zip";
        out = dir + "/out.exe";
        // The 3000 is tied to other places: BuildSfx(fixture, 3000) and the sum for recordAt both
        // take the stub to be this long. Change one and the expected offsets no longer match what
        // pack writes.
        WriteFileBytes(stub, StubImage(3000));
    }
    // Runs after a failed assertion too, so one test's files don't reach the next.
    void TearDown() override { system(("rm -rf " + dir).c_str()); }
};

TEST_F(Tool, PackMovesEveryPositionAndListShowsTheEntries) {
    FixtureZip fixture;
    fixture.entries = {{"README.TXT", "read me"}, {"DOCS/GUIDE.TXT", std::string(300, 'g')}};
    fixture.comment = "made by a test";
    WriteFileBytes(zip, BuildZip(fixture));
    ToolRun pack = Unspool("pack " + stub + " " + zip + " " + out);
    EXPECT_EQ(pack.code, 0) << pack.err;
    // Compares the whole file, so a wrong offset in any header, a changed stub byte or a lost
    // archive comment fails here alike.
    EXPECT_EQ(ReadFileBytes(out), BuildSfx(fixture, 3000));
    EXPECT_EQ(ReadFileBytes(zip), BuildZip(fixture)) << "the input stays as it was";
    // The dot at the end of the prefix matters: out.exe itself must exist by now and would be
    // counted without it. The refusal tests use "out.exe" without the dot, which covers both the
    // output and names that extend it.
    EXPECT_EQ(FilesStartingWith(dir, "out.exe."), 0) << "no temporary file is left";

    ToolRun list = Unspool("list " + out);
    EXPECT_EQ(list.code, 0);
    // A short name is padded to 15 columns and its size to 8, with a tab between: README.TXT is 10
    // characters and 5 blanks. The 14 characters of DOCS/GUIDE.TXT get a line of their own, and
    // the size follows on the next one after the tab.
    EXPECT_EQ(list.out, "README.TXT     \t7       \nDOCS/GUIDE.TXT\n\t300     \n");
    EXPECT_EQ(list.err, "");
}

// A ZIP whose comment holds another end record, one that the stub's search
// meets first and takes (here of no entries): pack reads the stub's way
// over what it wrote, finds another archive than the one it checked, and
// refuses.
TEST_F(Tool, PackRefusesWhatTheStubWouldReadAsAnotherArchive) {
    FixtureZip fixture;
    fixture.entries = {{"README.TXT", "read me"}};
    // Must be computed before the comment is set. At this point the ZIP ends with its 22-byte end
    // record, so stub size plus ZIP size is exactly where the first comment byte will land in the
    // output.
    size_t recordAt = 3000 + BuildZip(fixture).size();   // where the comment starts in the SFX
    Bytes other;
    Put32(other, END_RECORD_SIGNATURE);
    // These 8 zero bytes fill the two disk numbers and the two entry counts; the Put32 after them
    // is a central directory size of 0. The whole record comes to 4 + 8 + 4 + 4 + 2 = 22 bytes.
    Append(other, Bytes(8, 0));
    Put32(other, 0);
    // An empty directory placed at the record's own position ends just where the record begins, so
    // the record is consistent with itself once it stands behind the 3000 bytes of stub.
    Put32(other, (uint32_t)recordAt);
    Put16(other, 0);
    fixture.comment =
        std::string(other.begin(), other.end()) + "!";   // not at the end: only the stub takes it
    WriteFileBytes(zip, BuildZip(fixture));
    ToolRun pack = Unspool("pack " + stub + " " + zip + " " + out);
    EXPECT_EQ(pack.code, 2);
    EXPECT_NE(pack.err.find("the stub would find another end record than the archive's"),
              std::string::npos)
        << pack.err;
    // The refusal concerns the finished output, so this also checks that what had been written by
    // then is gone, under the final name or a longer one.
    EXPECT_EQ(FilesStartingWith(dir, "out.exe"), 0);
}

// In the tool's own words, one line; the program's warning only with --boxes.
TEST_F(Tool, ListOfABrokenArchiveSaysWhyOnStderr) {
    // Both runs below must end in this exact text; --boxes may add to it but not change it. The
    // bare stub serves as the broken archive, since it has nothing behind it.
    const std::string why =
        "unspool list: " + stub +
        ": no ZIP end record near its end (no archive behind the stub, or the file is cut short)\n";
    ToolRun list = Unspool("list " + stub);
    EXPECT_EQ(list.code, 1);
    EXPECT_EQ(list.out, "");
    EXPECT_EQ(list.err, why);
    ToolRun boxes = Unspool("list --boxes " + stub);
    EXPECT_EQ(boxes.code, 1);
    EXPECT_EQ(boxes.err, std::string(WALK_WARNING) + "\n" + why);
    ToolRun missing = Unspool("list " + dir + "/none.exe");
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("none.exe"), std::string::npos);
}

// One ZIP that pack must turn down. The text in says is searched for within stderr, so it should
// be specific enough that a refusal for another reason would not contain it.
struct Refusal {
    const char* what;
    Bytes zip;
    const char* says;    // part of the message
};

// The name under test goes second, behind a harmless entry. Patched counts on this layout of two
// entries, and the duplicate-name rows collide with OK.TXT on purpose.
FixtureZip Named(const std::string& name) {
    FixtureZip zip;
    zip.entries = {{"OK.TXT", "ok"}, {name, "data"}};
    return zip;
}

// zip with a byte of every header of its second entry changed: the local
// header at local, the central one at central.
Bytes Patched(FixtureZip fixture, size_t local, size_t central, uint8_t value) {
    Bytes bytes = BuildZip(fixture);
    // A local header is 30 bytes before its name. With OK.TXT and its data "ok" the second header
    // starts at 30 + 6 + 2 = 38. The sum holds while the first entry is stored as it is and has no
    // extra field.
    size_t second = 30 + fixture.entries[0].name.size() + fixture.entries[0].data.size();
    // Counted back from the end: 22 bytes of end record, then 46 plus the name of the last central
    // header. For B.TXT that is 22 + 51 = 73 bytes from the end. An archive comment or an extra
    // field on the second entry would shift it.
    size_t centralSecond = bytes.size() - 22 - (46 + fixture.entries[1].name.size());
    // Replaces the byte rather than setting bits in it. Both headers get the same value, so they
    // still agree with each other and the refusal must come from the value itself.
    bytes[second + local] = value;
    bytes[centralSecond + central] = value;
    return bytes;
}

// A ZIP of OK.TXT, then an entry stored as name whose Unicode Path field,
// made for that name, says utf8.
FixtureZip UnicodePathNamed(const std::string& utf8, const std::string& name) {
    FixtureZip zip = Named(name);
    zip.entries[1].extra = UnicodePathExtra(utf8, name);
    return zip;
}

// Named, the name marked UTF-8.
FixtureZip Utf8Named(const std::string& name) {
    FixtureZip zip = Named(name);
    zip.entries[1].flags = FLAG_UTF8_NAME;
    return zip;
}

// A ZIP of entries with these names, in this order.
FixtureZip Names(std::vector<std::string> names) {
    // Order counts here: the rows for a file that stands where a folder is needed try both the
    // file first and the folder's entry first.
    FixtureZip zip;
    for (const std::string& name : names)
        zip.entries.push_back({name, IsDirectoryName(name.c_str()) ? "" : "data"});
    return zip;
}

std::vector<Refusal> Refusals() {
    FixtureZip two = Named("B.TXT");
    Bytes zip64 = BuildZip(two);
    Bytes locator;
    Put32(locator, 0x07064B50);
    Append(locator, Bytes(16, 0));
    // The locator is 4 + 16 = 20 bytes and goes right before the end record, where a ZIP64 reader
    // looks for it. Using 22 as the distance from the end is correct because this fixture has no
    // comment.
    zip64.insert(zip64.end() - 22, locator.begin(), locator.end());
    Bytes trailing = BuildZip(two);
    Append(trailing, std::string("junk"));
    Bytes badComment = BuildZip(two);
    // Without a comment the last two bytes of the file are the comment length, low byte first.
    // Setting the low one to 5 announces five bytes that aren't there, the reverse of the junk
    // case, where bytes follow a length of 0.
    badComment[badComment.size() - 2] = 5;
    FixtureZip disk = two;
    disk.diskNumber = 1;
    FixtureZip moved = two;
    moved.base = 100;
    // Header offsets passed to Patched are local, then central: method at 8 and 10, flags at 6 and
    // 8, the top byte of the uncompressed size at 25 and 27. With 0x80 there, a size of 4 becomes
    // 0x80000004, just past 2 GiB. In the file-and-folder rows the message names the file first,
    // whichever entry came first in the archive.
    return {
        {"ZIP64", zip64, "ZIP64"},
        {"more than one disk", BuildZip(disk), "disk"},
        {"data after the end record", trailing, "end-of-central-directory"},
        {"comment length that misses the end", badComment, "end-of-central-directory"},
        {"positions already moved", BuildZip(moved), "central directory does not end"},
        {"method 9", Patched(two, 8, 10, 9), "method 9"},
        {"encrypted", Patched(two, 6, 8, 1), "encrypted"},
        {"empty input", {}, "end-of-central-directory"},
        {"absolute", BuildZip(Named("/ETC/X")), "absolute"},
        {"backslash absolute", BuildZip(Named("\\X.TXT")), "absolute"},
        {"drive", BuildZip(Named("C:X.TXT")), "drive"},
        {"parent", BuildZip(Named("A/../../X.TXT")), "'..'"},
        {"device", BuildZip(Named("CON")), "device"},
        {"device with extension", BuildZip(Named("nul.txt")), "device"},
        {"device as a directory", BuildZip(Named("dir\\Com1.log/x")), "device"},
        {"printer port", BuildZip(Named("LPT9")), "device"},
        {"name no Windows path holds", BuildZip(Named(std::string(257, 'n'))), "257 characters"},
        {"a character Windows names cannot hold", BuildZip(Named("A|B.TXT")), "cannot hold"},
        {"a name ending in a blank", BuildZip(Named("DOCS/README ")), "ending in a dot or a blank"},
        {"a zero byte in a name", BuildZip(Named(std::string("README.TXT\0.BAT", 14))),
         "zero byte"},
        {"a bidirectional control in a name", BuildZip(Utf8Named("evil\xE2\x80\xAEtxt.exe")),
         "bidirectional"},
        {"a Unicode Path name that leaves the destination",
         BuildZip(UnicodePathNamed("../EVIL.BAT", "A.TXT")),
         "entry \"../EVIL.BAT\" has a '..' component"},
        {"names that differ only in case", BuildZip(Named("ok.txt")),
         "\"OK.TXT\" and \"ok.txt\" differ only in case"},
        {"code page letters that differ only in case",
         BuildZip(Names({"\xC9T\xC9.TXT", "\xE9t\xE9.txt"})),
         "\"\xC9T\xC9.TXT\" and \"\xE9t\xE9.txt\" differ only in case"},
        {"the same name twice", BuildZip(Named("OK.TXT")),
         "\"OK.TXT\" and \"OK.TXT\" are the same name"},
        {"a file where an entry needs a folder", BuildZip(Names({"A", "A/B.TXT"})),
         "\"A\" is a file where \"A/B.TXT\" needs a folder"},
        {"a folder's entries, then a file of its name", BuildZip(Names({"a/B.TXT", "A"})),
         "\"A\" is a file where \"a/B.TXT\" needs a folder"},
        {"entry of 2 GiB", Patched(two, 25, 27, 0x80), "2 GiB"},
        {"console input", BuildZip(Named("x/CONIN$")), "device"},
        {"control character", BuildZip(Named("X\r\nAll files were extracted.")), "control"},
    };
}

// GoogleTest finds this overload by its name and signature and shows the label for a failing case;
// without it the parameter would be printed as raw bytes.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.what; }

// Tool already derives from testing::Test, so the parameter comes in through the interface class,
// and each row gets a fresh folder and stub.
class PackRefuses : public Tool, public ::testing::WithParamInterface<Refusal> {};

TEST_P(PackRefuses, WithAMessageAndNoFile) {
    WriteFileBytes(zip, GetParam().zip);
    ToolRun pack = Unspool("pack " + stub + " " + zip + " " + out);
    // Exit code 2 stands for input that pack refuses; naming an input file as the output gives 1
    // instead, see PackNeverWritesOverItsInput.
    EXPECT_EQ(pack.code, 2) << GetParam().what;
    EXPECT_NE(pack.err.find(GetParam().says), std::string::npos)
        << GetParam().what << ": " << pack.err;
    // Matters for the control character row, whose name holds a carriage return and line feed
    // followed by a false success message. Printed raw, it could pass for the tool's own output.
    EXPECT_EQ(pack.err.find('\r'), std::string::npos) << "names are shown with controls visible";
    EXPECT_EQ(FilesStartingWith(dir, "out.exe"), 0) << GetParam().what;
    EXPECT_EQ(ReadFileBytes(zip), GetParam().zip);
}

// The empty first argument leaves the suite without a prefix. Cases are numbered by their place in
// the table, so a row added in the middle renumbers those after it, which matters to test filters.
INSTANTIATE_TEST_SUITE_P(, PackRefuses, ::testing::ValuesIn(Refusals()));

// A Unicode Path field made for its name names the entry, for pack's rules
// as for the stub, which lists it under that name.
TEST_F(Tool, PackJudgesTheNameTheStubReads) {
    // The stored name has the single byte 0x84, which is the same letter in code pages 437 and 850
    // as the two UTF-8 bytes in the field.
    WriteFileBytes(zip, BuildZip(UnicodePathNamed("R\xC3\xA4.TXT", "R\x84.TXT")));
    ToolRun pack = Unspool("pack " + stub + " " + zip + " " + out);
    ASSERT_EQ(pack.code, 0) << pack.err;
    ToolRun list = Unspool("list " + out);
    // The width is counted in characters, not bytes: the second name has 6 characters in 7 bytes
    // and still gets 9 blanks to reach 15.
    EXPECT_EQ(list.out, "OK.TXT         \t2       \nR\xC3\xA4.TXT         \t4       \n")
        << list.err;
}

// Names near the rules that the extractor writes all the same; those that
// a long destination could push past a Windows path get a warning.
TEST_F(Tool, PackAcceptsNamesNearTheRules) {
    // The lengths sit on both sides of the warning limit. A Windows path holds 259 characters, so
    // a name of 181 and a separator leave 77 for the destination and bring a warning, while 180
    // leave 78 and don't. 256 is the longest accepted; Refusals has 257.
    struct {
        std::string name;
        bool warned;
    } cases[] = {
        {"CONSOLE.TXT", false},
        {"COM10", false},
        {"A..B", false},
        {"./A.TXT", false},
        {"LPT", false},
        {std::string(180, 'n'), false},
        {std::string(181, 'n'), true},
        {std::string(256, 'n'), true},
    };
    // The folder is shared by all rows, so from the second on pack also has to replace the out.exe
    // left by the row before.
    for (const auto& c : cases) {
        WriteFileBytes(zip, BuildZip(Named(c.name)));
        ToolRun pack = Unspool("pack " + stub + " " + zip + " " + out);
        EXPECT_EQ(pack.code, 0) << c.name << ": " << pack.err;
        // Compared with the flag in both directions: a row with false fails if its name is warned
        // about.
        EXPECT_EQ(pack.err.find("warning: entry \"" + c.name + "\"") != std::string::npos, c.warned)
            << pack.err;
    }
}

TEST_F(Tool, PackNeverWritesOverItsInput) {
    WriteFileBytes(zip, BuildZip(Named("B.TXT")));
    // Read before the run, as the stub is also given as OUT and would be lost if pack opened it
    // for writing.
    Bytes before = ReadFileBytes(stub);
    ToolRun pack = Unspool("pack " + stub + " " + zip + " " + stub);
    EXPECT_EQ(pack.code, 1);
    EXPECT_EQ(ReadFileBytes(stub), before);
}

// A command line, its exit code and the first line it prints: on stderr
// for an error, on stdout otherwise.
struct Usage { const char* args; int code; const char* firstLine; };

void PrintTo(const Usage& c, std::ostream* os) { *os << "unspool " << c.args; }

// Needs no scratch folder: the rows are settled by the command line alone or name files that don't
// exist, apart from the one that uses /dev/null. The row "check -- --help" counts on there being
// no file called --help in the working directory.
class ToolUsage : public ::testing::TestWithParam<Usage> {};

TEST_P(ToolUsage, ExitCodeAndFirstLine) {
    // With empty input a command that got as far as asking a question would meet end of file
    // instead of waiting for a key.
    ToolRun run = Unspool(std::string(GetParam().args) + " </dev/null");
    EXPECT_EQ(run.code, GetParam().code) << GetParam().args << ": " << run.err;
    const std::string& text = GetParam().code == 0 ? run.out : run.err;
    // The first line must match whole, not just begin alike. If nothing was printed, the text is
    // empty and the comparison fails.
    EXPECT_EQ(text.substr(0, text.find('\n')), GetParam().firstLine) << GetParam().args;
    // Code 2 is a mistake in the command line and points to the help; the rows with code 1 are
    // about a missing file, where no hint is asked for.
    if (GetParam().code == 2) {
        EXPECT_NE(run.err.find("Try 'unspool"), std::string::npos) << "names where the help is";
    }
}

// The rows also fix the option syntax: options may follow operands, "--" ends them, a long name
// may be shortened (--thr), a value may begin with a dash (-1), and short options may be joined,
// so that -lx accepts -l and complains of -x. Numbers are tried just outside their range, as 13
// for a limit of 12.
INSTANTIATE_TEST_SUITE_P(, ToolUsage, ::testing::Values(
    Usage{"", 2, "unspool: missing command"},
    Usage{"--help", 0, "Usage: unspool [OPTION]... COMMAND [ARG]..."},
    Usage{"-h pack", 0, "Usage: unspool [OPTION]... COMMAND [ARG]..."},
    Usage{"--frobnicate", 2, "unspool: unknown option '--frobnicate'"},
    Usage{"-x pack", 2, "unspool: unknown option '-x'"},
    Usage{"--version=2", 2, "unspool: option '--version' takes no value"},
    Usage{"frobnicate", 2, "unspool: unknown command 'frobnicate'"},
    Usage{"-- pack", 2, "unspool pack: missing operand"},
    Usage{"help", 0, "Usage: unspool [OPTION]... COMMAND [ARG]..."},
    Usage{"help check", 0, "Usage: unspool check [OPTION]... SFX"},
    Usage{"help help", 0, "Usage: unspool help [OPTION]... [COMMAND]"},
    Usage{"help frobnicate", 2, "unspool help: unknown command 'frobnicate'"},
    Usage{"help pack list", 2, "unspool help: extra operand 'list'"},
    Usage{"pack", 2, "unspool pack: missing operand"},
    Usage{"pack a", 2, "unspool pack: missing operand after 'a'"},
    Usage{"pack a b c d", 2, "unspool pack: extra operand 'd'"},
    Usage{"pack --help", 0, "Usage: unspool pack [OPTION]... [STUB] INPUT OUT"},
    Usage{"pack a b -h", 0, "Usage: unspool pack [OPTION]... [STUB] INPUT OUT"},
    Usage{"pack --frobnicate a b", 2, "unspool pack: unknown option '--frobnicate'"},
    Usage{"pack --frob=1 a b", 2, "unspool pack: unknown option '--frob'"},
    Usage{"pack -v a b", 2, "unspool pack: unknown option '-v'"},
    Usage{"pack a b --level", 2, "unspool pack: option '--level' needs a value"},
    Usage{"pack --help=all", 2, "unspool pack: option '--help' takes no value"},
    Usage{"pack --level=13 a b", 2,
          "unspool pack: invalid value '13' for --level: a number from 0 to 12 is wanted"},
    Usage{"pack a b --level 1x", 2,
          "unspool pack: invalid value '1x' for --level: a number from 0 to 12 is wanted"},
    Usage{"pack --level= a b", 2,
          "unspool pack: invalid value '' for --level: a number from 0 to 12 is wanted"},
    Usage{"pack --thr -1 a b", 2,
          "unspool pack: invalid value '-1' for --threads: a number from 0 to 1024 is wanted"},
    Usage{"pack --level=9 /dev/null /dev/null out", 2,
          "unspool pack: /dev/null: --level applies to packing a folder; a ZIP is kept as it is"},
    Usage{"list", 2, "unspool list: missing operand"},
    Usage{"list a b", 2, "unspool list: extra operand 'b'"},
    Usage{"list --help", 0, "Usage: unspool list [OPTION]... SFX"},
    Usage{"list --long --json a", 2, "unspool list: --long and --json cannot be combined"},
    Usage{"list --lo=1 a", 2, "unspool list: option '--long' takes no value"},
    Usage{"list -lx a", 2, "unspool list: unknown option '-x'"},
    Usage{"check", 2, "unspool check: missing operand"},
    Usage{"check --level=1 a", 2, "unspool check: unknown option '--level'"},
    Usage{"check -- --help", 1, "unspool check: --help: No such file or directory"},
    Usage{"extract a", 2, "unspool extract: missing operand after 'a'"},
    Usage{"extract a b --force", 2, "unspool extract: unknown option '--force'"},
    Usage{"extract a b --overwrite", 2, "unspool extract: option '--overwrite' needs a value"},
    Usage{"extract --overwrite=maybe a b", 2,
          "unspool extract: invalid value 'maybe' for --overwrite: ask, yes or no is wanted"},
    Usage{"extract --overwrite yes /nonexistent.exe b", 1,
          "unspool extract: /nonexistent.exe: No such file or directory"}));

// A ZIP put behind the stub with cat: every command that reads an SFX says
// that its offsets are not counted from the start and names the fix.
TEST_F(Tool, PlainConcatenationIsNamedWithItsFix) {
    // BuildZip counts offsets from the start of the ZIP, so behind the 3000-byte stub each one is
    // 3000 too small.
    FixtureZip fixture = Named("B.TXT");
    Bytes catted = ReadFileBytes(stub);
    Append(catted, BuildZip(fixture));
    WriteFileBytes(out, catted);
    for (const char* command : {"list ", "check ", "extract "}) {
        // Only extract takes a destination, and its first letter tells it from the other two;
        // without the operand it would stop with a usage error before reading the archive.
        ToolRun run = Unspool(command + out + (command[0] == 'e' ? " " + dir + "/dest" : ""));
        EXPECT_EQ(run.code, 1) << command;
        EXPECT_NE(run.err.find("offsets do not count from the start"), std::string::npos)
            << command << run.err;
        EXPECT_NE(run.err.find("'unspool pack STUB ZIP OUT'"), std::string::npos)
            << command << run.err;
    }
    // The counterpart: the same entries and the same stub size, with the offsets moved, must be
    // listed. This shows that the offsets alone caused the errors above.
    WriteFileBytes(out, BuildSfx(fixture, 3000));
    EXPECT_EQ(Unspool("list " + out).code, 0) << "a packed one is read";
}

}  // namespace
