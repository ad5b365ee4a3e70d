// The entry-name rules: which names keep their file inside the destination,
// off the devices and under their own characters, and how a name is shown.
#include <cstring>
#include "format/entry_names.h"

// Reads the UTF-8 sequence at text (zero-terminated) into *point. Returns
// its length (1 to 4), or 0 when no valid sequence starts there: a stray or
// missing continuation byte, an overlong form, a surrogate or a value past
// U+10FFFF.
int DecodeUtf8(const char* text, uint32_t* point) {
    const uint8_t* s = (const uint8_t*)text;
    int length;
    uint32_t value, lowest;
    if (s[0] < 0x80) {
        *point = s[0];
        return 1;
    }
    if (s[0] >= 0xC2 && s[0] <= 0xDF) { length = 2; value = s[0] & 0x1Fu; lowest = 0x80; }
    else if ((s[0] & 0xF0) == 0xE0) { length = 3; value = s[0] & 0x0Fu; lowest = 0x800; }
    else if (s[0] >= 0xF0 && s[0] <= 0xF4) { length = 4; value = s[0] & 0x07u; lowest = 0x10000; }
    else return 0;   // a continuation byte, or the lead byte of an overlong or too large form
    for (int i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;   // the terminating zero stops here too
        value = (value << 6) | (s[i] & 0x3Fu);
    }
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *point = value;
    return length;
}

// Characters that spell, or that some conversion or normalisation turns
// into, the ASCII characters the safety test looks for: the checks read
// them as those, so that no spelling of "..", "/", "\", ":" or a device
// name gets past them. The full-width forms U+FF01 to U+FF5E are mapped
// by rule (ReadAs).
struct LookAlike {
    uint32_t point;
    const char* ascii;
};
static const LookAlike LOOK_ALIKES[] = {
    {0x00B2, "2"}, {0x00B3, "3"}, {0x00B9, "1"},      // superscripts: COM1 to COM3 as devices
    {0x2024, "."}, {0x2025, ".."}, {0x2026, "..."},   // dot leaders, ellipsis
    {0xFE52, "."},                                    // small full stop
    {0x2044, "/"}, {0x2215, "/"},                     // fraction and division slash
    {0x29F5, "\\"}, {0xFE68, "\\"},                   // reverse solidus operator, small one
    {0x2236, ":"}, {0xFE13, ":"}, {0xFE55, ":"},      // ratio, vertical and small colon
};

// The ASCII text the checks read for code point: itself below 0x80, its
// look-alike, or "_" for any other character (which matters to no check).
static const char* ReadAs(uint32_t point, char* single) {
    single[1] = 0;
    if (point < 0x80) single[0] = (char)point;
    else if (point >= 0xFF01 && point <= 0xFF5E) single[0] = (char)(point - 0xFF01 + 0x21);
    else single[0] = '_';
    for (const LookAlike& l : LOOK_ALIKES)
        if (l.point == point) return l.ascii;
    return single;
}

// Writes into folded (PATH_TEXT_SIZE bytes) what the checks read for the
// UTF-8 name. False when name is not valid UTF-8. A look-alike is never
// longer than its UTF-8 form, so any name that entryName holds fits.
static bool FoldUtf8(const char* name, char* folded) {
    int length = 0;
    for (const char* p = name; *p;) {
        uint32_t point;
        int sequence = DecodeUtf8(p, &point);
        if (sequence == 0) return false;
        char single[2];
        for (const char* a = ReadAs(point, single); *a; ++a) folded[length++] = *a;
        p += sequence;
    }
    folded[length] = 0;
    return true;
}

// True when the length characters at text spell word, in any case.
static bool SameLetters(const char* text, int length, const char* word) {
    if (length != lstrlen(word)) return false;
    for (int i = 0; i < length; ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = (char)(c - 32);
        if (c != word[i]) return false;
    }
    return true;
}

// The device names the system opens in any directory, with any extension.
static const char* const DEVICE_NAMES[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};

// True when a component of length characters names a device: one of
// DEVICE_NAMES, or COM or LPT with a digit, 0 to 9 or the ANSI superscripts
// 1 to 3 (bytes 0xB9, 0xB2, 0xB3), with or without an extension. The
// system reads "CON .TXT" as CON too, so spaces before the extension do
// not count.
static bool IsDeviceName(const char* component, int length) {
    int base = 0;
    while (base < length && component[base] != '.') ++base;
    while (base > 0 && component[base - 1] == ' ') --base;
    for (const char* device : DEVICE_NAMES)
        if (SameLetters(component, base, device)) return true;
    if (base != 4) return false;
    char digit = component[3];
    bool numbered = (digit >= '0' && digit <= '9') || digit == '\xB9' || digit == '\xB2' || digit == '\xB3';
    return numbered && (SameLetters(component, 3, "COM") || SameLetters(component, 3, "LPT"));
}

// The test of a name, or of what a UTF-8 name folds to: no control
// character, no separator first, no ":" (no drive), and no component, split
// at "/" and "\", that is ".." or a device name.
static NameFault TextFault(const char* text) {
    for (const char* p = text; *p; ++p)
        if ((uint8_t)*p < 0x20) return NAME_CONTROL;
    if (IsSeparator(text[0])) return NAME_ABSOLUTE;
    if (strchr(text, ':')) return NAME_DRIVE;
    const char* component = text;
    for (const char* p = text;; ++p) {
        if (*p && !IsSeparator(*p)) continue;
        int length = (int)(p - component);
        if (SameLetters(component, length, "..")) return NAME_PARENT;
        if (IsDeviceName(component, length)) return NAME_DEVICE;
        if (!*p) return NAME_SAFE;
        component = p + 1;
    }
}

// Tests name, read in coding; a UTF-8 one must be valid and is tested as
// its look-alikes read. Expects at most PATH_TEXT_SIZE - 1 bytes, as
// entryName holds; a longer name is refused as NAME_LONG.
NameFault EntryNameFault(const char* name, TextCoding coding) {
    if (lstrlen(name) >= PATH_TEXT_SIZE) return NAME_LONG;
    if (coding != TEXT_UTF8) return TextFault(name);
    char folded[PATH_TEXT_SIZE];
    if (!FoldUtf8(name, folded)) return NAME_BAD_UTF8;
    return TextFault(folded);
}

// True when name keeps its file inside the destination, off the devices
// and under its own characters.
bool IsSafeEntryName(const char* name, TextCoding coding) {
    return EntryNameFault(name, coding) == NAME_SAFE;
}

// Copies name, read in coding, into out (size bytes, zero-terminated) as it
// is shown to the user: control characters (below 0x20, 0x7F, and in UTF-8
// U+0080 to U+009F), and in UTF-8 the bytes of invalid sequences, as \xNN,
// so that no name sends control bytes to a terminal or forges lines in a
// message. Cut before the first character that would not fit whole;
// returns the bytes copied.
int CopyShowableName(char* out, int size, const char* name, TextCoding coding) {
    static const char* const HEX = "0123456789ABCDEF";
    int length = 0;
    if (size <= 0) return 0;
    for (const char* p = name; *p;) {
        uint32_t point = (uint8_t)*p;
        int sequence = 1;
        bool shown = point >= 0x20 && point != 0x7F;
        if (coding == TEXT_UTF8 && point >= 0x80) {
            sequence = DecodeUtf8(p, &point);
            shown = sequence > 0 && point >= 0xA0;   // not invalid, not a C1 control
            if (sequence == 0) sequence = 1;
        }
        int need = shown ? sequence : 4 * sequence;
        if (length + need >= size) break;
        for (int i = 0; i < sequence; ++i) {
            uint8_t byte = (uint8_t)p[i];
            if (shown) {
                out[length++] = (char)byte;
                continue;
            }
            out[length++] = '\\';
            out[length++] = 'x';
            out[length++] = HEX[byte >> 4];
            out[length++] = HEX[byte & 15];
        }
        p += sequence;
    }
    out[length] = 0;
    return length;
}

// Characters of text in coding: its bytes, or in UTF-8 the bytes that
// begin a character (a valid text is expected).
int CharacterCount(const char* text, TextCoding coding) {
    int count = 0;
    for (const char* p = text; *p; ++p)
        if (coding != TEXT_UTF8 || ((uint8_t)*p & 0xC0) != 0x80) ++count;
    return count;
}

// Length of name up to and including its last "/" or "\", 0 without one.
int DirectoryPartLength(const char* name) {
    int length = 0;
    for (int i = 0; name[i]; ++i)
        if (IsSeparator(name[i])) length = i + 1;
    return length;
}

// Why IsSafeEntryName refuses name, read in coding, as a phrase for the
// tool's messages ("has ..."), or 0 when it takes it. A look-alike counts
// as the character it reads as.
const char* UnsafeNameReason(const char* name, TextCoding coding) {
    return NameFaultReason(EntryNameFault(name, coding));
}

// What fault means, as UnsafeNameReason says it; 0 for NAME_SAFE.
const char* NameFaultReason(NameFault fault) {
    switch (fault) {
    case NAME_SAFE: return 0;
    case NAME_ABSOLUTE: return "has an absolute name";
    case NAME_DRIVE: return "has a drive or ':' in its name";
    case NAME_PARENT: return "has a '..' component in its name";
    case NAME_DEVICE: return "has a device name (CON, NUL, COM1, CONIN$, ...) in its name";
    case NAME_CONTROL: return "has a control character in its name";
    case NAME_BAD_UTF8: return "has a name that is not UTF-8";
    case NAME_LONG: break;
    }
    return "has a name longer than the stub's texts hold";
}
