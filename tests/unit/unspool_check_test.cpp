// unspool check as a release engineer runs it: damaged SFXs, each with the
// line it must print and the exit code, and the archives that cannot be
// read at all; nothing is written anywhere.
#include "archive_fixture.h"
#include "zip_fixture.h"

using zipfix::Entry;
using zipfix::WriteAll;

namespace {

// Three entries: stored, deflated, stored, and where the data of the first
// two begin in Build's bytes (the stub is 100 bytes, local headers 30).
std::vector<Entry> Three() {
    return {
        {"A.TXT", "alpha alpha alpha"}, {"DOCS/B.TXT", zipfix::Noise(5000), 8}, {"C.TXT", "gamma"}};
}
// The first local header starts at 512; its 30 fixed bytes and the five of "A.TXT" put the data at
// 547. A_DATA - 35 therefore means that header's start in the patches below.
const size_t A_DATA = 512 + 30 + 5;
// Skips A.TXT's 17 stored bytes, then B's fixed header and ten-character name: 547 + 17 + 30 + 10
// = 604.
size_t BData() { return A_DATA + 17 + 30 + 10; }

// The built archive with its bytes from at on replaced by bytes.
std::string Patched(std::string file, size_t at, const std::string& bytes) {
    // Overwrites without changing the length as long as the bytes fit before the end, so every
    // other offset stays valid.
    return file.replace(at, bytes.size(), bytes);
}

std::string Le32(uint32_t v) {
    std::string out;
    zipfix::Put32(out, v);
    return out;
}

// One damaged file and what check must say of it. out must match in full, while a non-empty err
// need only occur somewhere in stderr.
struct Damage {
    const char* what;
    std::string file;
    int code;
    std::string out;     // stdout, whole
    const char* err;     // part of stderr ("" for none at all)
};

// Names a failing case by its description; the archive bytes would be unreadable.
void PrintTo(const Damage& c, std::ostream* os) { *os << c.what; }

std::vector<Damage> Damages() {
    std::string good = zipfix::Build(Three());
    std::vector<Entry> badCrc = Three();
    badCrc[2].badCrc = true;
    std::vector<Entry> method = Three();
    method[1].method = 12;
    // Counted back from the end: 22 bytes of end record, then C.TXT's central record of 46 + 5
    // bytes and B's of 46 + 10. A's record lies another 46 + 5 before that.
    size_t centralB = good.size() - 22 - (46 + 5) - (46 + 10);
    size_t centralA = centralB - (46 + 5);
    // Still positive as a signed 32-bit number, yet far past the end of any file built here.
    std::string huge = Le32(0x7FFFF000);
    std::vector<Entry> names = {
        {"X\x1B[2J\r", "x"}, {"caf\xE9", "c"}, {"d\xC3\xA9j\xC3\xA0", "ok"}};
    // The flag makes the bytes claim to be UTF-8. A lone E9 is not valid, while the C3 pairs in
    // the third name are, so two of the three entries are bad.
    names[1].flags = names[2].flags = FLAG_UTF8_NAME;
    const std::string reserved =
        "has a character that Windows file names cannot hold (< > : \" | ? * or a control "
        "character)";
    // C9 and E9 are the upper and lower case of one letter in the Windows Western code page; the
    // UTF-8 entries below spell the same letter as C3 89 and C3 A9. The later entry of a pair is
    // the one reported.
    std::vector<Entry> ansiCase = {
        {"A.TXT", "1"}, {"a.txt", "2"}, {"\xC9.TXT", "3"}, {"\xE9.TXT", "4"}};
    std::vector<Entry> utf8Case = {{"\xC3\x89T\xC3\x89.TXT", "1"}, {"\xC3\xA9t\xC3\xA9.txt", "2"}};
    for (Entry& e : utf8Case) e.flags = FLAG_UTF8_NAME;
    // Some damage must be made in both headers to reach the check it is meant for. With 99
    // recorded in the local and central headers, only the 17 bytes decoded contradict it; with 99
    // in the local one alone, the headers already differ. FF opens a Deflate stream with the
    // reserved block type 3. The 257-character name passes the limit because "C:\" brings it to
    // 260, above 259. In the last case no entry is bad, yet the code is 1, because the file's
    // start is at fault.
    return {
        {"nothing wrong", good, 0, "3 entries checked, all good\n", ""},
        {"a flipped byte of stored data", Patched(good, A_DATA + 3, "A"), 1,
         "A.TXT: bad CRC\n3 entries checked, 1 bad\n", ""},
        {"deflated data that is no Deflate stream", Patched(good, BData(), "\xff"), 1,
         "DOCS/B.TXT: bad data\n3 entries checked, 1 bad\n", ""},
        {"a bad CRC field", zipfix::Build(badCrc), 1, "C.TXT: bad CRC\n3 entries checked, 1 bad\n",
         ""},
        {"a method the stub lacks", zipfix::Build(method), 1,
         "DOCS/B.TXT: unsupported method 12\n3 entries checked, 1 bad\n", ""},
        {"sizes that reach past the end of the file",
         Patched(Patched(good, BData() - 10 - 30 + 18, huge), centralB + 20, huge), 1,
         "DOCS/B.TXT: overlaps another entry or the central directory\n3 entries checked, 1 bad\n",
         ""},
        {"a bad local header, then a bad CRC",
         Patched(zipfix::Build(badCrc), A_DATA - 35, "PK\x07\x08"), 1,
         "A.TXT: bad local header\nC.TXT: bad CRC\n3 entries checked, 2 bad\n", ""},
        {"a recorded size the data do not have",
         Patched(Patched(good, A_DATA - 35 + 22, Le32(99)), centralA + 24, Le32(99)), 1,
         "A.TXT: wrong size (17 bytes, 99 recorded)\n3 entries checked, 1 bad\n", ""},
        {"a local header that differs from the central one",
         Patched(good, A_DATA - 35 + 22, Le32(99)), 1,
         "A.TXT: local header differs from the central directory\n3 entries checked, 1 bad\n", ""},
        {"a name the extractor refuses", zipfix::Build({{"../UP.TXT", "up"}, {"OK.TXT", "ok"}}), 1,
         "../UP.TXT: name the extractor refuses\n2 entries checked, 1 bad\n", ""},
        {"names with control characters or not UTF-8 though marked so", zipfix::Build(names), 1,
         "X\\x1B[2J\\x0D: name the extractor refuses\ncaf\\xE9: name the extractor refuses\n"
         "3 entries checked, 2 bad\n",
         ""},
        {"an encrypted entry, in both headers",
         Patched(Patched(good, 100 + 6, "\x01"), centralA + 8, "\x01"), 1,
         "A.TXT: encrypted\n3 entries checked, 1 bad\n", ""},
        {"an encrypted deflated entry, in the central header only",
         Patched(good, centralB + 8, "\x01"), 1,
         "DOCS/B.TXT: encrypted\n3 entries checked, 1 bad\n", ""},
        {"a name holding a zero byte", zipfix::Build({{std::string("readme.txt\0.bat", 15), "r"}}),
         1, "readme.txt\\x01.bat: name the extractor refuses\n1 entry checked, 1 bad\n", ""},
        {"a truncated file", good.substr(0, good.size() - 40), 1, "", "cut short"},
        // What Windows makes of names the extractor lets through, judged under "C:\".
        {"characters no Windows name holds",
         zipfix::Build({{"what?.txt", "w"}, {"a<b>", "a"}, {"OK", "o"}}), 1,
         "what?.txt: " + reserved + "\na<b>: " + reserved + "\n3 entries checked, 2 bad\n", ""},
        {"a component ending in a dot, which the extractor refuses itself",
         zipfix::Build({{"doc.txt.", "d"}}), 1,
         "doc.txt.: name the extractor refuses\n1 entry checked, 1 bad\n", ""},
        {"a path longer than Windows holds", zipfix::Build({{std::string(257, 'p'), "p"}}), 1,
         std::string(257, 'p') +
             ": has a name of 257 characters, more than a Windows path holds after "
             "\"C:\\\" (259 characters, 247 for a folder)\n1 entry checked, 1 bad\n",
         ""},
        {"files equal but for case, ASCII and code page letters", zipfix::Build(ansiCase), 1,
         "a.txt: \"A.TXT\" and \"a.txt\" differ only in case, and Windows would keep only one of "
         "them\n"
         "\xE9.TXT: \"\xC9.TXT\" and \"\xE9.TXT\" differ only in case, and Windows would keep only "
         "one of them\n"
         "4 entries checked, 2 bad\n",
         ""},
        {"UTF-8 files equal but for case", zipfix::Build(utf8Case), 1,
         "\xC3\xA9t\xC3\xA9.txt: \"\xC3\x89T\xC3\x89.TXT\" and \"\xC3\xA9t\xC3\xA9.txt\" differ "
         "only in case, "
         "and Windows would keep only one of them\n2 entries checked, 1 bad\n",
         ""},
        {"a file where an entry needs a folder, and the reverse",
         zipfix::Build({{"A", "a"}, {"a/B.TXT", "b"}, {"C/D.TXT", "d"}, {"c", "c"}}), 1,
         "a/B.TXT: \"A\" is a file where \"a/B.TXT\" needs a folder\n"
         "c: \"c\" is a file where \"C/D.TXT\" needs a folder\n4 entries checked, 2 bad\n",
         ""},
        {"folders equal but for case, which Windows merges",
         zipfix::Build({{"D/", ""}, {"D/X.TXT", "x"}, {"d/Y.TXT", "y"}}), 0,
         "3 entries checked, all good\n", ""},
        {"no archive", std::string(3000, 'S'), 1, "", "no ZIP end record"},
        {"good entries behind what is no Unspool stub", zipfix::Build(Three(), 100), 1,
         "SFX.EXE: does not start with an Unspool stub\n3 entries checked, 0 bad\n", ""},
    };
}

// Extraction already brings GoogleTest's Test base, so the parameter comes from
// WithParamInterface; TestWithParam would add a second one.
class CheckReports : public zipfix::Extraction, public ::testing::WithParamInterface<Damage> {};

// Run in a folder that holds a read-only file of an entry's name, which
// extraction would ask about and stamp: check leaves it, and all else, alone.
TEST_P(CheckReports, EachBadEntryAndASummary) {
    const Damage& c = GetParam();
    WriteAll(archive, c.file);
    WriteAll(root + "/A.TXT", "mine");
    ASSERT_EQ(chmod((root + "/A.TXT").c_str(), 0444), 0);
    ASSERT_EQ(chdir(root.c_str()), 0);
    // Lists path, permissions, size and modification time, so even a rewrite with the same bytes
    // would show. It is taken after the setup above, which changes the folder itself.
    std::string before = Tree("%p %m %s %T@\\n");
    // With /dev/null as its input, a question would meet end of file instead of holding up the
    // test.
    ToolRun run = Unspool("check SFX.EXE </dev/null");
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_EQ(run.out, c.out);
    // An empty err demands a silent stderr; searching for an empty string would succeed on any
    // output.
    if (*c.err == 0) EXPECT_EQ(run.err, "");
    else EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    EXPECT_EQ(Tree("%p %m %s %T@\\n"), before) << "check writes nothing";
}

// Damages runs when the tests are registered, before any fixture is set up, so it must build its
// archives in memory without the scratch folder.
INSTANTIATE_TEST_SUITE_P(, CheckReports, ::testing::ValuesIn(Damages()));

}  // namespace
