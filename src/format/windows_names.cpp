// The Windows rules on names and paths, for the host build, which has no
// Windows to apply them: reserved characters, path lengths, case.
#include "format/windows_names.h"

#include <cstdint>
#include <cstring>
#include <locale.h>
#include <vector>
#include <wctype.h>
#include "format/entry_names.h"

static constexpr char RESERVED[] = "<>:\"|?*";
const char* const WINDOWS_RESERVED = RESERVED;

// Bit c of the mask is set for each character c below 64 of WINDOWS_RESERVED
// and every control character, and bit c - 64 of the high one for those
// from 64 to 127: one test per character, for the many names of a check.
static constexpr uint64_t ReservedMask(bool high) {
    uint64_t mask = high ? 0 : 0xFFFFFFFFu;
    for (const char* p = RESERVED; *p; ++p)
        if ((*p >= 64) == high) mask |= (uint64_t)1 << (*p & 63);
    return mask;
}
static constexpr uint64_t RESERVED_LOW = ReservedMask(false), RESERVED_HIGH = ReservedMask(true);

WindowsNameFault WindowsComponentFault(const char* component, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = (unsigned char)component[i];
        uint64_t mask = c < 64 ? RESERVED_LOW : c < 128 ? RESERVED_HIGH : 0;
        if ((mask >> (c & 63)) & 1) return WINDOWS_NAME_RESERVED;
    }
    if (length == 0) return WINDOWS_NAME_FINE;
    bool dots = length <= 2 && component[0] == '.' && component[length - 1] == '.';   // . and ..
    char last = component[length - 1];
    return !dots && (last == '.' || last == ' ') ? WINDOWS_NAME_TRAILING : WINDOWS_NAME_FINE;
}

WindowsNameFault WindowsNameFaultOf(const std::string& name) {
    for (size_t start = 0; start <= name.size();) {
        size_t end = name.find_first_of(NAME_SEPARATORS, start);
        if (end == std::string::npos) end = name.size();
        WindowsNameFault fault = WindowsComponentFault(name.c_str() + start, end - start);
        if (fault != WINDOWS_NAME_FINE) return fault;
        start = end + 1;
    }
    return WINDOWS_NAME_FINE;
}

const char* WindowsFaultReason(WindowsNameFault fault) {
    switch (fault) {
    case WINDOWS_NAME_FINE:
        break;
    case WINDOWS_NAME_RESERVED:
        return "has a character that Windows file names cannot hold (< > : \" | ? * or a control "
               "character)";
    case WINDOWS_NAME_TRAILING:
        return "has a component ending in a dot or a blank, which Windows drops";
    }
    return "";
}

// The characters that Windows-1252 gives the bytes 0x80 to 0x9F; the five
// bytes it leaves undefined keep their own value, as the system's
// conversion gives them. Every other byte is its own character.
static const uint16_t CP1252_HIGH[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The characters of text: decoded as UTF-8 when utf8 and it is valid,
// else its bytes read in Windows-1252.
static std::vector<uint32_t> Characters(const std::string& text, bool utf8) {
    std::vector<uint32_t> points;
    for (size_t i = 0; utf8 && i < text.size();) {
        uint32_t point;
        int length = DecodeUtf8(text.c_str() + i, &point);
        if (length == 0) {
            points.clear();
            utf8 = false;
            break;
        }
        points.push_back(point);
        i += (size_t)length;
    }
    if (utf8) return points;
    for (unsigned char c : text)
        points.push_back(c >= 0x80 && c < 0xA0 ? CP1252_HIGH[c - 0x80] : c);
    return points;
}

size_t WindowsLength(const std::string& text, bool utf8) {
    if (!utf8) return text.size();
    size_t units = 0;
    for (uint32_t point : Characters(text, true)) units += point > 0xFFFF ? 2 : 1;
    return units;
}

bool FitsWindowsPath(size_t destinationLength, const std::string& name, bool utf8) {
    size_t length = destinationLength;   // of the path so far, with a "\" after it
    for (size_t start = 0; start < name.size();) {
        size_t end = name.find_first_of(NAME_SEPARATORS, start);
        if (end == std::string::npos) end = name.size();
        if (end > start) {
            length += utf8 ? WindowsLength(name.substr(start, end - start), utf8) : end - start;
            bool folder = end < name.size();   // a separator follows: a folder to make
            if (length > (folder ? WINDOWS_FOLDER_PATH_LIMIT : WINDOWS_PATH_LIMIT)) return false;
            length += 1;
        }
        start = end + 1;
    }
    return true;
}

// Appends point to text in UTF-8.
static void AppendUtf8(std::string& text, uint32_t point) {
    int extra = point < 0x80 ? 0 : point < 0x800 ? 1 : point < 0x10000 ? 2 : 3;
    static const uint8_t LEAD[] = {0x00, 0xC0, 0xE0, 0xF0};
    text += (char)(LEAD[extra] | point >> (6 * extra));
    for (int k = extra - 1; k >= 0; --k) text += (char)(0x80 | ((point >> (6 * k)) & 0x3F));
}

std::string WindowsCaseKey(const std::string& name, bool utf8) {
    static locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    std::string key = name;
    bool ascii = true;   // the common case, read in either coding alike
    for (char& c : key) {
        if ((unsigned char)c >= 0x80) ascii = false;
        else if (c == '/') c = '\\';
        else if (c >= 'a' && c <= 'z') c = (char)(c - 32);
    }
    if (ascii) return key;
    key.clear();
    for (uint32_t point : Characters(name, utf8)) {
        uint32_t upper = point;
        if (point == '/') upper = '\\';
        else if (point >= 'a' && point <= 'z') upper = point - 32;
        else if (unicode && point >= 0x80 && point <= 0xFFFF)
            upper = (uint32_t)towupper_l((wint_t)point, unicode);
        // The file system's table turns no other letter into an ASCII one
        // (dotless i and long s stay themselves).
        if (point >= 0x80 && upper < 0x80) upper = point;
        AppendUtf8(key, upper);
    }
    return key;
}
