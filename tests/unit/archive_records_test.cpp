// The record readers: how name bytes become entryName, and that every reader
// consumes exactly the bytes a header claims, whatever they hold.
#include <gtest/gtest.h>

#include "archive_fixture.h"
#include "inflate_fixture.h"

namespace {

// Feeds handmade byte streams to the readers and checks what they leave in the global state and
// where ftell then stands. Each test opens its bytes through OpenArchiveStream, which first resets
// state, so nothing carries over from one case to the next and each test closes the stream itself.
// Name cases run as a parameter table. Header cases start from a signature and zeroed fixed
// fields, with the few fields that matter patched by offset before the name and extra bytes
// follow.
struct NameCase {
    const char* what;
    Bytes file;          // the stream, from its start
    // May exceed the bytes in file, to reach the end-of-file behaviour.
    uint16_t count;      // nameLength
    std::string name;    // expected entryName
    // Stops at the end of the file when count runs past it: 2 for a count of 5 over two bytes.
    long after;          // stream position afterwards
};

Bytes Repeat(uint8_t byte, size_t n) { return Bytes(n, byte); }
// Takes a by value and grows that copy, so the caller's vector keeps its contents.
Bytes Concat(Bytes a, const Bytes& b) { Append(a, b); return a; }

// GoogleTest finds this by argument-dependent lookup and names the case in its output instead of
// dumping the struct's bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.what; }

class EntryName : public ::testing::TestWithParam<NameCase> {};

TEST_P(EntryName, SpellsTheStoredBytes) {
    const NameCase& c = GetParam();
    ASSERT_TRUE(OpenArchiveStream(c.file));
    ReadEntryName(state.archiveStream, c.count);
    // The conversion stops at the first zero byte, so a stored zero left as it is would cut the
    // name short here.
    EXPECT_EQ(std::string(state.entryName), c.name) << c.what;
    EXPECT_EQ(ftell(state.archiveStream), c.after) << c.what;
    fclose(state.archiveStream);
}

// The kept length and the consumed length are checked apart: 10 zeros and 1025 'y' with a count of
// 1035 keep 10 + 1015 = 1025 characters, yet the stream moves on by all 1035.
INSTANTIATE_TEST_SUITE_P(
    , EntryName,
    ::testing::Values(
        NameCase{"empty", {'A'}, 0, "", 0},
        NameCase{"a zero byte stands as a control character",
                 {0x41, 0x00, 0x42, 0x43},
                 3,
                 "A\x01"
                 "B",
                 3},
        NameCase{"separators and high bytes stay",
                 {'a', '\\', 'b', '/', 0xE9, 0xFF},
                 6,
                 "a\\b/\xE9\xFF",
                 6},
        NameCase{"bytes past the end read as 0xFF", {'A', 'B'}, 5, "AB\xFF\xFF\xFF", 2},
        NameCase{"1025 characters fill entryName", Repeat('x', 1100), 1025, std::string(1025, 'x'),
                 1025},
        NameCase{"zeros count against the limit like any byte",
                 Concat(Repeat(0, 10), Repeat('y', 1025)), 1035,
                 std::string(10, '\x01') + std::string(1015, 'y'), 1035},
        NameCase{"a longer name is kept to 1025 and consumed whole",
                 Concat(Repeat('z', 3000), {'!'}), 3000, std::string(1025, 'z'), 3000},
        NameCase{"the longest stored name", Repeat('n', 65535), 65535, std::string(1025, 'n'),
                 65535}));

TEST(SkipBytes, ConsumesExactlyCountEvenPastTheEnd) {
    ASSERT_TRUE(OpenArchiveStream({1, 2, 3, 4, 5}));
    SkipBytes(state.archiveStream, 0);
    EXPECT_EQ(ftell(state.archiveStream), 0);
    SkipBytes(state.archiveStream, 3);
    EXPECT_EQ(ReadArchiveByte(state.archiveStream), 4);
    // Four bytes are gone by now, so this skip meets the end after one more.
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
        // Offsets count from the signature. Fields are little-endian and the rest is zero, so
        // setting the low byte sets the whole value.
        header[24] = 70;                            // uncompressedSize
        header[28] = 3; header[30] = 4; header[32] = 5;
        // The explicit length keeps the embedded zero; without it the string would end after A and
        // the extra field would shift into the name.
        Append(header, std::string("A\0B", 3));
        Append(header, std::string("EEEECCCCC"));
        // Bytes beyond the header, so that reading too far shows as a position above 58 rather
        // than stopping at the end of the file.
        Append(header, std::string("next"));
        ASSERT_TRUE(OpenArchiveStream(header));
        ResultCode result = ReadCentralHeader(state.archiveStream);
        EXPECT_EQ(result, signature == CENTRAL_HEADER_SIGNATURE ? RC_OK : RC_BAD_ARCHIVE);
        EXPECT_EQ(ftell(state.archiveStream), 46 + 3 + 4 + 5);
        // The literal is split because B is a hex digit and would otherwise join the \x01 escape.
        EXPECT_STREQ(state.entryName, "A\x01" "B");
        EXPECT_EQ((uint32_t)state.centralHeader.uncompressedSize,
                  70u);   // a copy: the record is packed
        fclose(state.archiveStream);
    }
}

// A Unicode Path extra field: tag 0x7075, then version, the CRC-32 of the
// header's name and the UTF-8 name.
Bytes UnicodePath(const std::string& utf8, uint32_t nameCrc, uint8_t version = 1,
                  int sizeAdjust = 0) {
    Bytes field;
    Put16(field, 0x7075);
    // The 5 covers the version byte and the CRC-32. A sizeAdjust of 1 claims one byte more than
    // the field holds.
    Put16(field, (uint32_t)(5 + utf8.size() + sizeAdjust));
    field.push_back(version);
    Put32(field, nameCrc);
    Append(field, utf8);
    return field;
}

// The central name gives way to a Unicode Path field made for it, and only
// to that; every extra field is consumed to its claimed length.
TEST(CentralHeader, TakesTheUnicodePathMadeForItsName) {
    const std::string stored = "R\x84" "DME.TXT", utf8 = "R\xC3\xA4" "DME.TXT";
    // Taken over the 9 stored bytes, not the UTF-8 spelling; the crc ^ 1 case differs from it in
    // one bit.
    const uint32_t crc = inflatefix::Crc(stored);
    Bytes other;
    Put16(other, 0x5455);   // an extended timestamp before it
    Put16(other, 5);
    Append(other, Bytes(5, 9));
    struct {
        const char* what;
        Bytes extra;
        uint16_t flags;
        std::string name;
        // TEXT_UTF8 wherever the field is taken, even with flags at 0 or an empty name; TEXT_ANSI
        // where it is passed over.
        TextCoding coding;
    } cases[] = {
        {"its CRC matches", UnicodePath(utf8, crc), 0, utf8, TEXT_UTF8},
        {"after another field", Concat(other, UnicodePath(utf8, crc)), 0, utf8, TEXT_UTF8},
        {"the name marked UTF-8 too", UnicodePath(utf8, crc), FLAG_UTF8_NAME, utf8, TEXT_UTF8},
        {"made for another name", UnicodePath(utf8, crc ^ 1), 0, stored, TEXT_ANSI},
        {"an unknown version", UnicodePath(utf8, crc, 2), 0, stored, TEXT_ANSI},
        {"running past the extra field", UnicodePath(utf8, crc, 1, 1), 0, stored, TEXT_ANSI},
        {"too short for its CRC", Bytes{0x75, 0x70, 3, 0, 1, 2, 3}, 0, stored, TEXT_ANSI},
        {"an empty name", UnicodePath("", crc), 0, "", TEXT_UTF8},
    };
    for (const auto& c : cases) {
        Bytes header;
        Put32(header, CENTRAL_HEADER_SIGNATURE);
        Append(header, Bytes(42, 0));
        header[8] = (uint8_t)c.flags;
        header[9] = (uint8_t)(c.flags >> 8);
        // One byte is enough for both lengths: the name has 9 bytes and the longest extra 9 + 19 =
        // 28.
        header[28] = (uint8_t)stored.size();
        header[30] = (uint8_t)c.extra.size();
        Append(header, stored);
        Append(header, c.extra);
        Append(header, std::string("next"));
        ASSERT_TRUE(OpenArchiveStream(header));
        EXPECT_EQ(ReadCentralHeader(state.archiveStream), RC_OK) << c.what;
        // A rejected field must be consumed just like an accepted one, or the next header would be
        // read from the wrong place. The first case ends at 46 + 9 + 19 = 74.
        EXPECT_EQ(ftell(state.archiveStream), (long)(46 + stored.size() + c.extra.size()))
            << c.what;
        EXPECT_EQ(std::string(state.entryName), c.name) << c.what;
        EXPECT_EQ(state.entryNameCoding, c.coding) << c.what;
        fclose(state.archiveStream);
    }
}

TEST(CentralHeader, ShortHeaderIsBad) {
    Bytes header;
    // The signature is right, so only the missing last byte can make the result RC_BAD_ARCHIVE.
    Put32(header, CENTRAL_HEADER_SIGNATURE);
    Append(header, Bytes(41, 0));                   // 45 of 46 bytes
    ASSERT_TRUE(OpenArchiveStream(header));
    EXPECT_EQ(ReadCentralHeader(state.archiveStream), RC_BAD_ARCHIVE);
    fclose(state.archiveStream);
}

}  // namespace
