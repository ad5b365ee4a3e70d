// The Windows rules on names as the host build applies them: the characters
// no name holds, the lengths of a file's and a folder's path, and which
// names Windows takes for one, in either coding.
#include <gtest/gtest.h>

#include <string>

#include "format/windows_names.h"

namespace {

// text written count times over, for long names of many-byte characters.
std::string Repeated(const std::string& text, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += text;
    return s;
}

TEST(WindowsNames, ReservedCharactersAndTrailingDotsAndBlanks) {
    struct { std::string name; WindowsNameFault fault; } cases[] = {
        {"readme.txt", WINDOWS_NAME_FINE},
        {"a/./b\\c", WINDOWS_NAME_FINE},
        {"a//b/", WINDOWS_NAME_FINE},
        {"../x", WINDOWS_NAME_FINE},               // leaving the destination is another rule's
        {"\xEF\xBC\x9A.txt", WINDOWS_NAME_FINE},   // a full-width colon is a character like any
        {"what?.txt", WINDOWS_NAME_RESERVED},
        {"<>", WINDOWS_NAME_RESERVED},
        {"sub/a|b", WINDOWS_NAME_RESERVED},
        {"\"quoted\"", WINDOWS_NAME_RESERVED},
        {"star*", WINDOWS_NAME_RESERVED},
        {"c:x", WINDOWS_NAME_RESERVED},
        {"tab\there", WINDOWS_NAME_RESERVED},
        {"doc.txt.", WINDOWS_NAME_TRAILING},
        {"sub./x", WINDOWS_NAME_TRAILING},
        {"x/ /y", WINDOWS_NAME_TRAILING},
        {"name ", WINDOWS_NAME_TRAILING},
        {"...", WINDOWS_NAME_TRAILING},
        {"what?./", WINDOWS_NAME_RESERVED},        // the first fault counts
    };
    for (const auto& c : cases) EXPECT_EQ(WindowsNameFaultOf(c.name), c.fault) << c.name;
    EXPECT_STREQ(WindowsFaultReason(WINDOWS_NAME_FINE), "");
    EXPECT_NE(std::string(WindowsFaultReason(WINDOWS_NAME_RESERVED)).find("< > :"),
              std::string::npos);
}

TEST(WindowsNames, PathLimitsCountCharactersOfTheFullPath) {
    std::string e = "\xC3\xA9";             // one UTF-16 unit, two bytes
    std::string face = "\xF0\x9F\x98\x80";  // two units, four bytes
    struct {
        size_t destination;
        std::string name;
        bool utf8;
        bool fits;
    } cases[] = {
        {3, std::string(256, 'f'), false, true},   // C:\ and 256: 259 characters
        {3, std::string(257, 'f'), false, false},
        {10, std::string(249, 'f'), false, true},
        {10, std::string(250, 'f'), false, false},         // the destination counts
        {3, std::string(244, 'd') + "/f", false, true},    // a folder of 247 characters
        {3, std::string(245, 'd') + "/f", false, false},   // 248: CreateDirectory refuses it
        {3, std::string(245, 'd') + "/", false, false},    // a folder entry the same
        {3, std::string(244, 'd') + "//" + std::string(10, 'f'), false, true},   // "//" is one "\"
        {3, "d/" + std::string(254, 'f'), false, true},   // folder and file: 259
        {3, "d/" + std::string(255, 'f'), false, false},
        {3, Repeated(e, 256), true, true},      // 256 UTF-16 units in 512 bytes
        {3, Repeated(e, 256), false, false},    // 512 code-page characters
        {3, Repeated(face, 128), true, true},   // 256 units: surrogate pairs count twice
        {5, Repeated(face, 128), true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FitsWindowsPath(c.destination, c.name, c.utf8), c.fits)
            << c.destination << " + " << c.name.size() << " bytes, utf8 " << c.utf8;
    EXPECT_EQ(WindowsLength(face + "a", true), 3u);
    EXPECT_EQ(WindowsLength("\xFF\xFE", true), 2u) << "not UTF-8: its bytes";
}

TEST(WindowsNames, CaseKeysMatchWhatWindowsTakesForOneName) {
    struct {
        std::string a;
        bool aUtf8;
        std::string b;
        bool bUtf8;
        bool same;
    } cases[] = {
        {"Readme.TXT", false, "README.txt", false, true},
        {"docs/a.txt", false, "DOCS\\A.TXT", false, true},
        {"\xC3\xA9t\xC3\xA9", true, "\xC3\x89T\xC3\x89", true, true},   // été, ÉTÉ
        {"\xE9t\xE9", false, "\xC9T\xC9", false, true},                 // the same in Windows-1252
        {"\xE9t\xE9", false, "\xC3\x89T\xC3\x89", true, true},          // across the codings
        {"\x9A", false, "\x8A", false, true},                           // š, Š
        {"\xFF", false, "\x9F", false, true},                           // ÿ, Ÿ
        {"\xCF\x83", true, "\xCE\xA3", true, true},                     // σ, Σ
        {"\xD0\xB4", true, "\xD0\x94", true, true},                     // д, Д
        {"\xEF\xBD\x81", true, "\xEF\xBC\xA1", true, true},             // full-width a, A
        {"\xC4\xB1", true, "I", true, false},                           // dotless i is no I
        {"\xC5\xBF", true, "S", true, false},                           // nor long s an S
        {"\xC3\x9F", true, "SS", true, false},                          // ß stays itself
        {"\xF0\x90\x90\xA8", true, "\xF0\x90\x90\x80", true,
         false},                               // beyond the plane: as spelled
        {"\xE9", true, "\xC9", false, true},   // not UTF-8: read in 1252
        {"a", false, "b", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowsCaseKey(c.a, c.aUtf8) == WindowsCaseKey(c.b, c.bUtf8), c.same)
            << c.a << " / " << c.b;
    EXPECT_EQ(WindowsCaseKey("\x80x", false), "\xE2\x82\xACX") << "the euro sign, in UTF-8";
}

}  // namespace
