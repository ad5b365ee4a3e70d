// The rules every entry that unspool pack writes must pass, from a ZIP and
// from a folder alike: names the stub extracts safely and a Windows path can
// hold, and no two names that Windows takes for one file.
#include <cstdio>
#include <cstring>
#include <wctype.h>
#include <locale.h>
#include <map>

#include "extract/extract.h"
#include "format/entry_names.h"
#include "name_rules.h"
#include "pack.h"

enum {
    PATH_LIMIT = 259,            // characters of a Windows path (MAX_PATH less its zero)
    LONGEST_DESTINATION = 79,    // the 78 characters the main dialog takes, and a "\"
};

// The code points of a UTF-8 name, or false when it is not well-formed
// UTF-8 (as the stub reads it: DecodeUtf8).
static bool DecodeUtf8Points(const std::string& text, std::vector<uint32_t>& points) {
    points.clear();
    for (size_t i = 0; i < text.size();) {
        uint32_t point;
        int length = DecodeUtf8(text.c_str() + i, &point);
        if (length == 0) return false;
        points.push_back(point);
        i += (size_t)length;
    }
    return true;
}

// Characters a Windows path spends on name: UTF-16 units for a UTF-8 name,
// bytes for one in a code page.
static size_t WindowsLength(const std::string& name, bool utf8) {
    std::vector<uint32_t> points;
    if (!utf8 || !DecodeUtf8Points(name, points)) return name.size();
    size_t units = 0;
    for (uint32_t point : points) units += point > 0xFFFF ? 2 : 1;
    return units;
}

// Characters that no Windows file name holds, besides the separators, ':'
// and the control characters that the safety test refuses.
static const char* const WINDOWS_FORBIDDEN = "<>\"|?*";

// True when a component of name other than "." and ".." ends in a dot or a
// blank: Windows drops them, so the file would come out under another name.
static bool EndsComponentBadly(const std::string& name) {
    size_t start = 0;
    for (size_t end; start < name.size(); start = end + 1) {
        end = name.find_first_of(NAME_SEPARATORS, start);
        if (end == std::string::npos) end = name.size();
        std::string component = name.substr(start, end - start);
        if (!component.empty() && component != "." && component != ".." &&
            (component.back() == '.' || component.back() == ' '))
            return true;
    }
    return false;
}

// Returns why the stub could not write an entry of this name on Windows, as
// a phrase after the entry's name ("has ..."), or "" when it could.
std::string EntryNameProblem(const std::string& name, bool utf8) {
    if (name.empty()) return "has an empty name";
    if (const char* reason = UnsafeNameReason(name.c_str(), utf8 ? TEXT_UTF8 : TEXT_ANSI)) return reason;
    if (name.find_first_of(WINDOWS_FORBIDDEN) != std::string::npos)
        return "has a character that Windows file names cannot hold (< > \" | ? *)";
    if (EndsComponentBadly(name)) return "has a component ending in a dot or a blank, which Windows drops";
    size_t length = WindowsLength(name, utf8);
    if (SHORTEST_DESTINATION + length > PATH_LIMIT)
        return "has a name of " + std::to_string(length) + " characters; no Windows path holds more than " +
               std::to_string(PATH_LIMIT - SHORTEST_DESTINATION) + " after \"C:\\\"";
    if (!EntryNameFitsUnder(name.c_str(), SHORTEST_DESTINATION))
        return "has a name of " + std::to_string(name.size()) + " bytes, longer than the stub's texts hold";
    return "";
}

// Warns on stderr, naming input, when a destination that the main dialog
// takes could push name past what a Windows path or the stub's texts hold.
// Expects a name that EntryNameProblem passed.
void WarnIfLong(const char* input, const std::string& name, bool utf8) {
    int length = (int)WindowsLength(name, utf8);
    int longest = LONGEST_DESTINATION;   // that still holds name, its "\" counted
    if (longest + length > PATH_LIMIT) longest = PATH_LIMIT - length;
    while (!EntryNameFitsUnder(name.c_str(), longest)) --longest;
    if (longest == LONGEST_DESTINATION) return;
    fprintf(stderr,
            "unspool pack: %s: warning: entry \"%s\" cannot be extracted under a destination longer "
            "than %d characters (Windows paths end at %d)\n",
            input, name.c_str(), longest - 1, PATH_LIMIT);
}

// Appends point to text in UTF-8.
static void AppendUtf8(std::string& text, uint32_t point) {
    int extra = point < 0x80 ? 0 : point < 0x800 ? 1 : point < 0x10000 ? 2 : 3;
    static const uint8_t LEAD[] = {0x00, 0xC0, 0xE0, 0xF0};
    text += (char)(LEAD[extra] | point >> (6 * extra));
    for (int k = extra - 1; k >= 0; --k) text += (char)(0x80 | ((point >> (6 * k)) & 0x3F));
}

// name as Windows compares it: "\" for "/", and every letter in upper case
// (the simple upper-case mapping, as the file system's table holds it).
static std::string FoldCase(const std::string& name) {
    static locale_t utf8Locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    std::vector<uint32_t> points;
    std::string folded;
    if (!utf8Locale || !DecodeUtf8Points(name, points)) {
        for (char c : name) folded += c == '/' ? '\\' : (c >= 'a' && c <= 'z') ? (char)(c - 32) : c;
        return folded;
    }
    for (uint32_t point : points) {
        uint32_t upper = point == '/' ? '\\' : (uint32_t)towupper_l((wint_t)point, utf8Locale);
        AppendUtf8(folded, upper);
    }
    return folded;
}

// Returns a message naming two entries that Windows would write to the same
// file (names that differ only in case, or a file where another entry needs
// a folder of the same name), or "" when there are none. Folders that
// differ only in case are merged by Windows and lose nothing.
std::string CaseClash(const std::vector<NamedEntry>& entries) {
    struct Seen { std::string name; bool file; };
    std::map<std::string, Seen> seen;
    for (const NamedEntry& entry : entries) {
        std::string name = entry.name;
        for (char& c : name) c = c == '\\' ? '/' : c;
        while (!name.empty() && name.back() == '/') name.pop_back();
        // The entry itself, then each folder its path passes through.
        for (size_t end = name.size(); end != std::string::npos && end > 0; end = name.rfind('/', end - 1)) {
            std::string path = name.substr(0, end);
            bool file = end == name.size() && !entry.directory;
            auto found = seen.emplace(FoldCase(path), Seen{path, file});
            const Seen& other = found.first->second;
            if (!found.second && other.name != path && (other.file || file))
                return "\"" + other.name + "\" and \"" + path +
                       "\" differ only in case, and Windows would keep only one of them";
        }
    }
    return "";
}
