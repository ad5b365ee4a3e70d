// The directory walk: the lines it gives the Contents list, byte for byte,
// and its one warning when the directory is damaged.
#include <gtest/gtest.h>

#include "archive_fixture.h"

namespace {

struct ListCase {
    const char* what;
    std::vector<FixtureEntry> entries;
    std::vector<std::string> lines;
};

// GoogleTest finds this by the argument's type and prints the case's description; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.what; }

class Listing : public ::testing::TestWithParam<ListCase> {};

TEST_P(Listing, GivesTheseLines) {
    FixtureZip zip;
    zip.entries = GetParam().entries;
    WalkOutcome walk = WalkBytes(BuildSfx(zip));
    EXPECT_EQ(walk.result, RC_OK);
    EXPECT_TRUE(walk.warnings.empty());
    EXPECT_EQ(walk.lines, GetParam().lines) << GetParam().what;
    // Strictly less, which leaves room for the terminating zero.
    for (const std::string& line : walk.lines) EXPECT_LT(line.size(), (size_t)MESSAGE_TEXT_SIZE);
}

// The contents do not matter, only the size shown in the list.
std::string Data(size_t n) { return std::string(n, 'd'); }

// Padding counts what is shown: the escaped A\x01B is 6 characters and gets 9 spaces. The same
// bytes of caf\xC3\xA9.txt are 8 characters as UTF-8, with 7 spaces, but 9 as ANSI, with 6. One
// literal is split in two because the letter a after \xA6 would be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    , Listing,
    ::testing::Values(
        ListCase{"no entries", {}, {}},
        ListCase{"a plain name is padded to 15, the size to 8",
                 {{"DATA.TXT", Data(70)}},
                 {"DATA.TXT       \t70      "}},
        ListCase{"15 characters and more are followed directly by the tab",
                 {{"ABCDEFGHIJKLMNO", Data(1)}, {"ABCDEFGHIJKLMNOP", Data(12345678)}},
                 {"ABCDEFGHIJKLMNO\t1       ", "ABCDEFGHIJKLMNOP\t12345678"}},
        ListCase{"a name with a separator takes two lines, as stored",
                 {{"DOCS\\README.TXT", Data(70)}, {"DOCS/README.TXT", Data(70)}, {"EMPTY/", ""}},
                 {"DOCS\\README.TXT", "\t70      ", "DOCS/README.TXT", "\t70      ", "EMPTY/",
                  "\t0       "}},
        ListCase{"a zero byte is shown as the control character it stands as",
                 {{std::string("A\0B", 3), Data(2)}},
                 {"A\\x01B         \t2       "}},
        ListCase{
            "a UTF-8 name is padded by characters, an ANSI one by bytes",
            {{"caf\xC3\xA9.txt", Data(3), CENTRAL_HEADER_SIGNATURE, FLAG_UTF8_NAME},
             {"\xE6\x97\xA5\xE6\x9C\xAC", Data(4), CENTRAL_HEADER_SIGNATURE, FLAG_UTF8_NAME},
             {"caf\xC3\xA9.txt", Data(3)}},
            {"caf\xC3\xA9.txt       \t3       ", "\xE6\x97\xA5\xE6\x9C\xAC             \t4       ",
             "caf\xC3\xA9.txt      \t3       "}},
        ListCase{"control characters and bad UTF-8 are shown as escapes",
                 {{"X\r\n\x1B[2J", Data(1)},
                  {"D/caf\xE9", Data(1), CENTRAL_HEADER_SIGNATURE, FLAG_UTF8_NAME}},
                 {"X\\x0D\\x0A\\x1B[2J\t1       ", "D/caf\\xE9", "\t1       "}},
        ListCase{"bidirectional controls are shown as escapes, in their place",
                 {{"evil\xE2\x80\xAEtxt.exe", Data(1), CENTRAL_HEADER_SIGNATURE, FLAG_UTF8_NAME},
                  {"\xE2\x81\xA6"
                   "a\xE2\x81\xA9",
                   Data(1), CENTRAL_HEADER_SIGNATURE, FLAG_UTF8_NAME}},
                 {"evil\\xE2\\x80\\xAEtxt.exe\t1       ",
                  "\\xE2\\x81\\xA6a\\xE2\\x81\\xA9\t1       "}}));

// Sizes are shown as unsigned 32-bit numbers; names too long for messageText
// are cut in the line only.
TEST(ListingLimits, LongNamesAndLargeSizes) {
    // The first name has no separator and shares its line with the size; the second has one and
    // leaves the size to a line of its own.
    FixtureZip zip;
    zip.entries = {{std::string(1100, 'L'), "x"}, {"D/" + std::string(1100, 'n'), "x"}};
    Bytes sfx = BuildSfx(zip);
    // Patch the first entry's central uncompressedSize to 0xFFFFFFFF.
    size_t central = sfx.size() - 22 - (46 + 1100) - (46 + 1102);
    // Counting back from the end, 22 bytes are the end record and each central header takes 46
    // plus its name, which gives the start of the first header. Its uncompressed size is the four
    // bytes at offset 24.
    for (int i = 0; i < 4; ++i) sfx[central + 24 + i] = 0xFF;
    WalkOutcome walk = WalkBytes(sfx);
    ASSERT_EQ(walk.result, RC_OK);
    ASSERT_EQ(walk.lines.size(), 3u);
    // The name is cut to 987 characters so that the tab and all ten digits still follow it; a
    // signed number would show as -1.
    EXPECT_EQ(walk.lines[0], std::string(987, 'L') + "\t4294967295");
    // With no size on this line the name keeps more: 2 + 1023 = 1025 characters.
    EXPECT_EQ(walk.lines[1], "D/" + std::string(1023, 'n'));
    EXPECT_EQ(walk.lines[2], "\t1       ");
}

// The inner archive is stored unchanged, so its own central header and end record lie just before
// the outer directory. A walk that took them for the outer ones would list INNER.TXT.
TEST(Walk, StoredZipAsLastEntryStillWalks) {
    FixtureZip inner;
    inner.entries = {{"INNER.TXT", "inner"}};
    Bytes innerBytes = BuildZip(inner);
    FixtureZip outer;
    outer.entries = {{"FIRST.TXT", "first"},
                     {"INNER.ZIP", std::string(innerBytes.begin(), innerBytes.end())}};
    WalkOutcome walk = WalkBytes(BuildSfx(outer));
    EXPECT_EQ(walk.result, RC_OK);
    EXPECT_TRUE(walk.warnings.empty());
    // Five spaces fill the size to 8 because the inner archive has three digits: 44 bytes of local
    // header, name and data, 55 of central header and 22 of end record make 121.
    EXPECT_EQ(walk.lines, (std::vector<std::string>{
                              "FIRST.TXT      \t5       ",
                              "INNER.ZIP      \t" + std::to_string(innerBytes.size()) + "     "}));
}

TEST(Walk, WrongThirdSignatureListsTwoAndWarnsOnce) {
    FixtureZip zip;
    // The third header's signature ends in 0x51 instead of 0x50. FOUR is sound but must not be
    // listed, since the walk stops at the first bad header.
    zip.entries = {{"ONE", "1"}, {"TWO", "22"}, {"THREE", "333", 0x02014B51}, {"FOUR", "4"}};
    WalkOutcome walk = WalkBytes(BuildSfx(zip));
    EXPECT_EQ(walk.result, RC_BAD_ARCHIVE);
    EXPECT_EQ(walk.lines, (std::vector<std::string>{"ONE            \t1       ",
                                                     "TWO            \t2       "}));
    // An assertion, because the lines below index the first box.
    ASSERT_EQ(hostUi.boxes.size(), 1u);
    EXPECT_EQ(hostUi.boxes[0].text, WALK_WARNING);
    EXPECT_EQ(hostUi.boxes[0].caption, "Halvard Unspool");
    EXPECT_EQ(hostUi.boxes[0].style, (UINT)(MB_OK | MB_ICONEXCLAMATION));
    EXPECT_EQ(hostUi.boxes[0].owner, state.mainWindow);
    EXPECT_EQ(state.archiveStream, nullptr);
}

struct FailureCase {
    const char* what;
    Bytes file;
    ResultCode result;
};

// Two real entries with a count of three: the walk reads both headers, then meets the end record's
// signature where a central header should be.
Bytes Truncated() {
    FixtureZip zip;
    zip.entries = {{"A", "a"}, {"B", "b"}};
    Bytes sfx = BuildSfx(zip);
    // Claim three entries: the third header would start at the end record.
    sfx[sfx.size() - 22 + 10] = 3;
    // Offset 8 counts the entries on this disk and offset 10 the total; both are changed so that
    // they agree with each other.
    sfx[sfx.size() - 22 + 8] = 3;
    return sfx;
}

// An end record that counts count of the three entries its directory
// holds; with padding, that many more bytes in the directory after the
// last header, counted in its size.
Bytes Counted(uint16_t count, size_t padding = 0) {
    FixtureZip zip;
    zip.entries = {{"A", "a"}, {"B", "b"}, {"C", "c"}};
    Bytes sfx = BuildSfx(zip);
    size_t end = sfx.size() - 22;
    // Only the low bytes are written, so count must stay below 256.
    sfx[end + 8] = sfx[end + 10] = (uint8_t)count;
    // The directory is three headers of 47 bytes, 141 in all, so 4 more still fit the low byte of
    // the size without a carry.
    sfx[end + 12] = (uint8_t)(sfx[end + 12] + padding);
    // Inserted last, because it moves the end record away from the offset used above. With the
    // size raised by the same amount, the directory still ends exactly where the end record
    // starts.
    sfx.insert(sfx.begin() + end, padding, 0);
    return sfx;
}

// The number must be 2 or more: the end record tests accept 1 as a single disk.
Bytes MultiDisk() {
    FixtureZip zip;
    zip.entries = {{"A", "a"}};
    zip.diskNumber = 2;
    return BuildSfx(zip);
}

// The archive is built as if it began at offset 0 and then put behind the stub, so its directory
// offset is too small by the stub's length.
Bytes Unadjusted() {
    FixtureZip zip;
    zip.entries = {{"A", "a"}};
    Bytes file = StubImage();
    Append(file, BuildZip(zip));
    return file;
}

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

class WalkFailure : public ::testing::TestWithParam<FailureCase> {};

// Every failure shows the one warning, in either mode, and lists nothing
// after it.
TEST_P(WalkFailure, WarnsOnce) {
    // Each file is walked in both modes, so a failure has to be reported even when no list is
    // being filled.
    for (bool listing : {false, true}) {
        WalkOutcome walk = WalkBytes(GetParam().file, listing);
        EXPECT_EQ(walk.result, GetParam().result) << GetParam().what;
        EXPECT_EQ(walk.warnings, std::vector<std::string>{WALK_WARNING}) << GetParam().what;
        EXPECT_EQ(state.lastResult, GetParam().result);
    }
}

// Counted(2) and Counted(0) have sound headers but stop before the directory's end, and Counted(3,
// 4) reads all three with four bytes left over. A walk that trusted the count alone would accept
// them.
INSTANTIATE_TEST_SUITE_P(, WalkFailure, ::testing::Values(
    FailureCase{"the stub alone", StubImage(), RC_BAD_ARCHIVE},
    FailureCase{"more entries claimed than present", Truncated(), RC_BAD_ARCHIVE},
    FailureCase{"disk number 2", MultiDisk(), RC_MULTI_DISK},
    FailureCase{"two entries counted of the three the directory holds", Counted(2), RC_BAD_ARCHIVE},
    FailureCase{"no entries counted in a directory of three", Counted(0), RC_BAD_ARCHIVE},
    FailureCase{"bytes after the last header in the directory", Counted(3, 4), RC_BAD_ARCHIVE},
    FailureCase{"offsets not adjusted", Unadjusted(), RC_BAD_ARCHIVE}));

// A file that cannot be opened ends like a damaged one: the same result, one warning and no stream
// left behind.
TEST(Walk, ArchiveThatCannotBeOpenedWarns) {
    WalkOutcome walk = WalkFile(ScratchPath("missing.exe"));
    EXPECT_EQ(walk.result, RC_BAD_ARCHIVE);
    EXPECT_EQ(walk.warnings, std::vector<std::string>{WALK_WARNING});
    EXPECT_EQ(state.archiveStream, nullptr);
}

// The headers are still read in order and leave their traces in state, so the walk serves as a
// check of the directory even when it lists nothing.
TEST(Walk, OutsideListingModeNothingIsListed) {
    FixtureZip zip;
    zip.entries = {{"A.TXT", "a"}, {"DIR/B.TXT", "b"}};
    WalkOutcome walk = WalkBytes(BuildSfx(zip), false);
    EXPECT_EQ(walk.result, RC_OK);
    EXPECT_TRUE(walk.lines.empty());
    EXPECT_TRUE(walk.warnings.empty());
    EXPECT_STREQ(state.entryName, "DIR/B.TXT");   // the last header read
    EXPECT_EQ(state.endRecord.totalEntries, 2);
}

}  // namespace
