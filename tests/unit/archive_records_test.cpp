// The record readers: how name bytes become entryName, and that every reader
// consumes exactly the bytes a header claims, whatever they hold.
#include <gtest/gtest.h>

#include "archive_fixture.h"

namespace {

struct NameCase {
    const char* what;
    Bytes file;          // the stream, from its start
    uint16_t count;      // nameLength
    std::string name;    // expected entryName
    long after;          // stream position afterwards
};

Bytes Repeat(uint8_t byte, size_t n) { return Bytes(n, byte); }
Bytes Concat(Bytes a, const Bytes& b) { Append(a, b); return a; }

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.what; }

class EntryName : public ::testing::TestWithParam<NameCase> {};

TEST_P(EntryName, SpellsTheStoredBytes) {
    const NameCase& c = GetParam();
    ASSERT_TRUE(OpenArchiveStream(c.file));
    ReadEntryName(state.archiveStream, c.count);
    EXPECT_EQ(std::string(state.entryName), c.name) << c.what;
    EXPECT_EQ(ftell(state.archiveStream), c.after) << c.what;
    fclose(state.archiveStream);
}

INSTANTIATE_TEST_SUITE_P(, EntryName, ::testing::Values(
    NameCase{"empty", {'A'}, 0, "", 0},
    NameCase{"zero bytes are dropped", {0x41, 0x00, 0x42, 0x43}, 3, "AB", 3},
    NameCase{"separators and high bytes stay", {'a', '\\', 'b', '/', 0xE9, 0xFF}, 6,
             "a\\b/\xE9\xFF", 6},
    NameCase{"bytes past the end read as 0xFF", {'A', 'B'}, 5, "AB\xFF\xFF\xFF", 2},
    NameCase{"1025 characters fill entryName", Repeat('x', 1100), 1025, std::string(1025, 'x'), 1025},
    NameCase{"zeros do not count against the limit",
             Concat(Repeat(0, 10), Repeat('y', 1025)), 1035, std::string(1025, 'y'), 1035},
    NameCase{"a longer name is kept to 1025 and consumed whole",
             Concat(Repeat('z', 3000), {'!'}), 3000, std::string(1025, 'z'), 3000},
    NameCase{"the longest stored name", Repeat('n', 65535), 65535, std::string(1025, 'n'), 65535}));

TEST(SkipBytes, ConsumesExactlyCountEvenPastTheEnd) {
    ASSERT_TRUE(OpenArchiveStream({1, 2, 3, 4, 5}));
    SkipBytes(state.archiveStream, 0);
    EXPECT_EQ(ftell(state.archiveStream), 0);
    SkipBytes(state.archiveStream, 3);
    EXPECT_EQ(ReadArchiveByte(state.archiveStream), 4);
    SkipBytes(state.archiveStream, 10);
    EXPECT_EQ(ReadArchiveByte(state.archiveStream), -1);
    fclose(state.archiveStream);
}

// A central header with name n, extra e and comment c leaves the stream
// 46 + n + e + c bytes on, also when its signature is wrong.
TEST(CentralHeader, StreamStandsAfterTheCommentWhateverTheSignature) {
    for (uint32_t signature : {(uint32_t)CENTRAL_HEADER_SIGNATURE, 0x12345678u}) {
        Bytes header;
        Put32(header, signature);
        Append(header, Bytes(42, 0));
        header[24] = 70;                            // uncompressedSize
        header[28] = 3; header[30] = 4; header[32] = 5;
        Append(header, std::string("A\0B", 3));
        Append(header, std::string("EEEECCCCC"));
        Append(header, std::string("next"));
        ASSERT_TRUE(OpenArchiveStream(header));
        ResultCode result = ReadCentralHeader(state.archiveStream);
        EXPECT_EQ(result, signature == CENTRAL_HEADER_SIGNATURE ? RC_OK : RC_BAD_ARCHIVE);
        EXPECT_EQ(ftell(state.archiveStream), 46 + 3 + 4 + 5);
        EXPECT_STREQ(state.entryName, "AB");
        EXPECT_EQ(state.centralHeader.uncompressedSize, 70u);
        fclose(state.archiveStream);
    }
}

TEST(CentralHeader, ShortHeaderIsBad) {
    Bytes header;
    Put32(header, CENTRAL_HEADER_SIGNATURE);
    Append(header, Bytes(41, 0));                   // 45 of 46 bytes
    ASSERT_TRUE(OpenArchiveStream(header));
    EXPECT_EQ(ReadCentralHeader(state.archiveStream), RC_BAD_ARCHIVE);
    fclose(state.archiveStream);
}

}  // namespace
