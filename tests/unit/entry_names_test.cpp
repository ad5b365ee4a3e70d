// The entry-name rules on their own: reading UTF-8, the safety test in both
// codings, and the form in which names are shown.
#include <gtest/gtest.h>

#include <string>

#include "format/entry_names.h"

namespace {

TEST(DecodeUtf8, TakesValidSequencesAndNothingElse) {
    struct { const char* bytes; int length; uint32_t point; } cases[] = {
        {"A", 1, 'A'},
        {"\xC3\xA9", 2, 0xE9},               // é
        {"\xEF\xBC\x8F", 3, 0xFF0F},         // full-width solidus
        {"\xF0\x9F\x98\x80", 4, 0x1F600},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"\x80", 0, 0},                      // stray continuation byte
        {"\xC0\xAE", 0, 0},                  // overlong "."
        {"\xC1\xBF", 0, 0},
        {"\xE0\x80\xAF", 0, 0},              // overlong "/"
        {"\xF0\x80\x80\xAF", 0, 0},
        {"\xED\xA0\x80", 0, 0},              // a surrogate
        {"\xF4\x90\x80\x80", 0, 0},          // past U+10FFFF
        {"\xF5\x80\x80\x80", 0, 0},
        {"\xC3", 0, 0},                      // cut short by the end
        {"\xE6\x97", 0, 0},
        {"\xC3(", 0, 0},
    };
    for (const auto& c : cases) {
        uint32_t point = 0;
        EXPECT_EQ(DecodeUtf8(c.bytes, &point), c.length) << c.bytes;
        if (c.length) {
            EXPECT_EQ(point, c.point) << c.bytes;
        }
    }
}

TEST(EntryNameFault, RefusesWhatLeavesTheDestinationNamesADeviceOrIsNotItsOwnName) {
    struct {
        const char* name;
        TextCoding coding;
        NameFault fault;
    } cases[] = {
        // names of either coding
        {"README.TXT", TEXT_ANSI, NAME_SAFE},
        {"A/./B.TXT", TEXT_ANSI, NAME_SAFE},
        {"A..B.TXT", TEXT_ANSI, NAME_SAFE},
        {"DOCS/", TEXT_ANSI, NAME_SAFE},
        {"A\\B\\C.TXT", TEXT_ANSI, NAME_SAFE},
        {"CONSOLE.TXT", TEXT_ANSI, NAME_SAFE},
        {"COM10.TXT", TEXT_ANSI, NAME_SAFE},
        {"LPT", TEXT_ANSI, NAME_SAFE},
        {"NULL", TEXT_ANSI, NAME_SAFE},
        {"X/AUXX/Y", TEXT_ANSI, NAME_SAFE},
        {"CONIN", TEXT_ANSI, NAME_SAFE},
        {"CLOCK$$", TEXT_ANSI, NAME_SAFE},
        {".X", TEXT_ANSI, NAME_SAFE},
        {"", TEXT_ANSI, NAME_EMPTY},
        {"../X.TXT", TEXT_ANSI, NAME_PARENT},
        {"A/..", TEXT_ANSI, NAME_PARENT},
        {"A\\..\\B", TEXT_ANSI, NAME_PARENT},
        {"\\X.TXT", TEXT_ANSI, NAME_ABSOLUTE},
        {"/X.TXT", TEXT_UTF8, NAME_ABSOLUTE},
        {"C:X.TXT", TEXT_ANSI, NAME_DRIVE},
        {"X:", TEXT_UTF8, NAME_DRIVE},
        {"CON", TEXT_ANSI, NAME_DEVICE},
        {"con.txt", TEXT_ANSI, NAME_DEVICE},
        {"Aux.c", TEXT_UTF8, NAME_DEVICE},
        {"PRN.TXT.BAK", TEXT_ANSI, NAME_DEVICE},
        {"A\\com5\\", TEXT_ANSI, NAME_DEVICE},
        {"CON .TXT", TEXT_ANSI, NAME_DEVICE},
        {"COM0", TEXT_ANSI, NAME_DEVICE},
        {"lpt0.txt", TEXT_UTF8, NAME_DEVICE},
        {"lpt9.txt", TEXT_ANSI, NAME_DEVICE},
        {"A/LPT1/B.TXT", TEXT_ANSI, NAME_DEVICE},
        {"conin$", TEXT_ANSI, NAME_DEVICE},
        {"CONOUT$.TXT", TEXT_UTF8, NAME_DEVICE},
        {"A/Clock$/B", TEXT_ANSI, NAME_DEVICE},
        {"A\rB", TEXT_ANSI, NAME_CONTROL},
        {"X\r\n\r\nAll 3 files were extracted successfully.\r\n", TEXT_ANSI, NAME_CONTROL},
        {"\x1B[2J.TXT", TEXT_UTF8, NAME_CONTROL},
        {"A/\x07", TEXT_UTF8, NAME_CONTROL},
        // superscript digits: ANSI bytes, and their UTF-8 forms
        {"COM\xB9", TEXT_ANSI, NAME_DEVICE},
        {"lpt\xB2.txt", TEXT_ANSI, NAME_DEVICE},
        {"A/COM\xB3", TEXT_ANSI, NAME_DEVICE},
        {"COM\xC2\xB9", TEXT_UTF8, NAME_DEVICE},
        {"LPT\xC2\xB3.TXT", TEXT_UTF8, NAME_DEVICE},
        {"COM\xC2\xB9", TEXT_ANSI, NAME_SAFE},   // five ANSI characters
        // UTF-8 reaches only the wide file calls, which read every character
        // as itself: look-alikes of "..", "/", ":" and device names are
        // ordinary there; the superscript digits still make devices
        {"caf\xC3\xA9.txt", TEXT_UTF8, NAME_SAFE},
        {"\xC3\x84rger/\xC3\x9C"
         "bung.txt",
         TEXT_UTF8, NAME_SAFE},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", TEXT_UTF8, NAME_SAFE},
        {"AU\xC3\xA9", TEXT_UTF8, NAME_SAFE},   // no false device
        {"\xE7\xAC\xAC"
         "1\xE7\xAB\xA0\xEF\xBC\x9A\xE3\x81\xAF\xE3\x81\x98\xE3\x82\x81\xE3\x81\xAB.txt",
         TEXT_UTF8, NAME_SAFE},                                               // full-width colon
        {"\xEF\xBC\xA3\xEF\xBC\xAF\xEF\xBC\xAE.txt", TEXT_UTF8, NAME_SAFE},   // full-width CON
        {"A\xEF\xBC\x8F"
         "B",
         TEXT_UTF8, NAME_SAFE},                                 // full-width "/"
        {"\xE2\x80\xA5/X", TEXT_UTF8, NAME_SAFE},               // two dot leader
        {"\xEF\xBC\x8E\xEF\xBC\x8E/X", TEXT_UTF8, NAME_SAFE},   // full-width ".."
        {"..\xE2\x88\x95X", TEXT_UTF8, NAME_SAFE},              // division slash
        {"C\xEF\xB9\x95X", TEXT_UTF8, NAME_SAFE},               // small colon
        {"COM\xEF\xBC\x91", TEXT_UTF8, NAME_SAFE},              // full-width digit
        {"../\xEF\xBC\xA3", TEXT_UTF8, NAME_PARENT},            // ASCII is syntax still
        {"\xE6\x97\xA5:X", TEXT_UTF8, NAME_DRIVE},
        {"\xE6\x97\xA5\\X/CON", TEXT_UTF8, NAME_DEVICE},
        // components that the system would cut: a trailing dot or blank;
        // and names of nothing at all
        {"DOC.TXT.", TEXT_ANSI, NAME_TRAILING},
        {"SUB./A.TXT", TEXT_ANSI, NAME_TRAILING},
        {"X/ ../A", TEXT_ANSI, NAME_TRAILING},
        {"A /B", TEXT_UTF8, NAME_TRAILING},
        {"...", TEXT_ANSI, NAME_TRAILING},
        {"A/ ", TEXT_ANSI, NAME_TRAILING},
        {"\xE6\x97\xA5.", TEXT_UTF8, NAME_TRAILING},
        {"\xE6\x97\xA5\xE3\x80\x80", TEXT_UTF8, NAME_SAFE},   // an ideographic space is no blank
        {"A. B", TEXT_ANSI, NAME_SAFE},
        {"", TEXT_UTF8, NAME_EMPTY},
        // a zero byte, as the record readers leave it
        {"README.TXT\x01.BAT", TEXT_ANSI, NAME_CONTROL},
        {"SAFE\x01/EVIL.TXT", TEXT_UTF8, NAME_CONTROL},
        // UTF-8 that is not
        {"caf\xE9.txt", TEXT_UTF8, NAME_BAD_UTF8},
        {"caf\xE9.txt", TEXT_ANSI, NAME_SAFE},
        {"\xC0\xAE\xC0\xAE/X", TEXT_UTF8, NAME_BAD_UTF8},   // overlong ".."
        {"A\xE0\x80\xAF"
         "B",
         TEXT_UTF8, NAME_BAD_UTF8},   // overlong "/"
        {"\xED\xA0\x80.txt", TEXT_UTF8, NAME_BAD_UTF8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EntryNameFault(c.name, c.coding), c.fault) << c.name << " in " << c.coding;
        EXPECT_EQ(IsSafeEntryName(c.name, c.coding), c.fault == NAME_SAFE) << c.name;
    }
    EXPECT_EQ(EntryNameFault(std::string(PATH_TEXT_SIZE, 'x').c_str(), TEXT_UTF8), NAME_LONG);
}

TEST(CopyShowableName, MakesControlsAndBadBytesVisibleAndCutsWholeCharacters) {
    struct {
        const char* name;
        TextCoding coding;
        int size;
        const char* shown;
    } cases[] = {
        {"A\r\nB", TEXT_ANSI, 100, "A\\x0D\\x0AB"},
        {"\x1B[31m\x07\x7F", TEXT_UTF8, 100, "\\x1B[31m\\x07\\x7F"},
        {"caf\xC3\xA9", TEXT_UTF8, 100, "caf\xC3\xA9"},
        {"caf\xE9", TEXT_UTF8, 100, "caf\\xE9"},
        {"caf\xE9", TEXT_ANSI, 100, "caf\xE9"},
        {"\x9B"
         "2J",
         TEXT_ANSI, 100,
         "\x9B"
         "2J"},   // an ANSI character
        {"\xC2\x9B"
         "2J",
         TEXT_UTF8, 100, "\\xC2\\x9B2J"},   // a C1 control
        {"\xC0\xAE/", TEXT_UTF8, 100, "\\xC0\\xAE/"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", TEXT_UTF8, 6, "\xE6\x97\xA5"},
        {"evil\xE2\x80\xAEtxt.exe", TEXT_UTF8, 100, "evil\\xE2\\x80\\xAEtxt.exe"},
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", TEXT_UTF8, 100,
         "\\xE2\\x80\\xAA\\xE2\\x80\\xAB\\xE2\\x80\\xAC\\xE2\\x80\\xAD"},
        {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", TEXT_UTF8, 100,
         "\\xE2\\x81\\xA6\\xE2\\x81\\xA7\\xE2\\x81\\xA8\\xE2\\x81\\xA9"},
        {"a\xE2\x80\x8F"
         "b\xD8\x9C"
         "c\xE2\x80\x8E",
         TEXT_UTF8, 100, "a\\xE2\\x80\\x8Fb\\xD8\\x9Cc\\xE2\\x80\\x8E"},
        {"\xE2\x80\x8B\xE2\x81\xA0", TEXT_UTF8, 100, "\xE2\x80\x8B\xE2\x81\xA0"},   // no bidi
        {"evil\xE2\x80\xAE", TEXT_UTF8, 8, "evil"},           // escaped whole or not at all
        {"A\xE2\x80\xAE", TEXT_ANSI, 100, "A\xE2\x80\xAE"},   // ANSI: three characters
        {"AB\x01", TEXT_ANSI, 6, "AB"},
        {"ABC", TEXT_ANSI, 0, nullptr},
    };
    for (const auto& c : cases) {
        char out[100] = "untouched";
        int length = CopyShowableName(out, c.size, c.name, c.coding);
        std::string expected = c.shown ? c.shown : "untouched";
        EXPECT_EQ(std::string(out), expected) << c.name;
        if (c.shown) {
            EXPECT_EQ(length, (int)expected.size()) << c.name;
        }
    }
}

}  // namespace
