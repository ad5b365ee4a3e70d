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

// What the checks read for a UTF-8 name. Such a name reaches only the wide
// file calls, which take every character as itself: a full-width colon or
// "CON", U+FF0F or U+2025 is an ordinary character there, and only ASCII
// is syntax. The one exception: the system reads the superscript digits
// one to three as digits in the device names COM1 to LPT3, so they read as
// their ANSI bytes (0xB9, 0xB2, 0xB3), which IsDeviceName takes as digits.
static char ReadAs(uint32_t point) {
    if (point < 0x80) return (char)point;
    if (point == 0xB9 || point == 0xB2 || point == 0xB3) return (char)point;
    return '_';   // matters to no check
}

// Writes into folded (PATH_TEXT_SIZE bytes) what the checks read for the
// UTF-8 name, one byte per character. False when name is not valid UTF-8.
static bool FoldUtf8(const char* name, char* folded) {
    int length = 0;
    for (const char* p = name; *p;) {
        uint32_t point;
        int sequence = DecodeUtf8(p, &point);
        if (sequence == 0) return false;
        folded[length++] = ReadAs(point);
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
static const char* const DEVICE_NAMES[] = {"CON",    "PRN",     "AUX",   "NUL",
                                           "CONIN$", "CONOUT$", "CLOCK$"};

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
    bool numbered =
        (digit >= '0' && digit <= '9') || digit == '\xB9' || digit == '\xB2' || digit == '\xB3';
    return numbered && (SameLetters(component, 3, "COM") || SameLetters(component, 3, "LPT"));
}

// True when a component of length characters, other than ".", ends in a
// dot or a blank: the system drops those, so the file would come out under
// another name than the archive's ("DOC.TXT." as DOC.TXT, "SUB./" as SUB).
static bool EndsBadly(const char* component, int length) {
    if (length == 0 || (length == 1 && component[0] == '.')) return false;
    char last = component[length - 1];
    return last == '.' || last == ' ';
}

// The test of a name, or of what a UTF-8 name folds to: not empty, no
// control character (a zero byte among them, NAME_ZERO_STAND_IN), no
// separator first, no ":" (no drive), and no component, split at "/" and
// "\", that is "..", names a device or ends in a dot or a blank.
static NameFault TextFault(const char* text) {
    if (!text[0]) return NAME_EMPTY;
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
        if (EndsBadly(component, length)) return NAME_TRAILING;
        if (!*p) return NAME_SAFE;
        component = p + 1;
    }
}

// Tests name, read in coding; a UTF-8 one must be valid and is tested as
// the wide file calls read it (ReadAs). Expects at most PATH_TEXT_SIZE - 1 bytes, as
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

// True for the characters that reorder the text around them when it is
// shown (the bidirectional marks, embeddings, overrides and isolates): in
// a name they make "EVIL", U+202E, "TXT.EXE" look like "EVILEXE.TXT".
bool IsBidiControl(uint32_t point) {
    return point == 0x061C || point == 0x200E || point == 0x200F ||
           (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
}

// Copies name, read in coding, into out (size bytes, zero-terminated) as it
// is shown to the user: control characters (below 0x20, 0x7F, and in UTF-8
// U+0080 to U+009F and the bidirectional controls), and in UTF-8 the bytes
// of invalid sequences, as \xNN, so that no name sends control bytes to a
// terminal, forges lines in a message or shows its characters in another
// order. Cut before the first character that would not fit whole; returns
// the bytes copied.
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
            shown = sequence > 0 && point >= 0xA0 && !IsBidiControl(point);   // not bad, C1, bidi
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
    case NAME_EMPTY: return "has an empty name";
    case NAME_TRAILING: return "has a component ending in a dot or a blank, which Windows drops";
    case NAME_LONG: break;
    }
    return "has a name longer than the stub's texts hold";
}
