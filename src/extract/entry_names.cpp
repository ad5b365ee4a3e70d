// The entry-name rules: which names keep their file inside the destination
// and off the devices, and which fit the texts that extraction builds.
#include <cstring>
#include "extract/entry_names.h"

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

// True when a component of length characters names a DOS device (CON, PRN,
// AUX, NUL, COM1-COM9, LPT1-LPT9), with or without an extension. The system
// reads "CON .TXT" as CON too, so spaces before the extension do not count.
static bool IsDeviceName(const char* component, int length) {
    int base = 0;
    while (base < length && component[base] != '.') ++base;
    while (base > 0 && component[base - 1] == ' ') --base;
    if (SameLetters(component, base, "CON") || SameLetters(component, base, "PRN") ||
        SameLetters(component, base, "AUX") || SameLetters(component, base, "NUL"))
        return true;
    if (base != 4 || component[3] < '1' || component[3] > '9') return false;
    return SameLetters(component, 3, "COM") || SameLetters(component, 3, "LPT");
}

// True when name keeps its file inside the destination: it does not begin
// with a separator, holds no ":" (no drive), and no component, split at "/"
// and "\", is ".." or a device name (opening one would write to a device).
bool IsSafeEntryName(const char* name) {
    if (IsSeparator(name[0]) || strchr(name, ':')) return false;
    const char* component = name;
    for (const char* p = name;; ++p) {
        if (*p && !IsSeparator(*p)) continue;
        int length = (int)(p - component);
        if (SameLetters(component, length, "..") || IsDeviceName(component, length))
            return false;
        if (!*p) return true;
        component = p + 1;
    }
}

// Length of name up to and including its last "/" or "\", 0 without one.
int DirectoryPartLength(const char* name) {
    int length = 0;
    for (int i = 0; name[i]; ++i)
        if (IsSeparator(name[i])) length = i + 1;
    return length;
}

// True when name fits every working text that extraction puts it in: the
// entry text here (329 characters), destDir joined with its directory part
// (327), and with that the label and question texts of the entry set-up.
bool EntryNameFits(const char* name) {
    return lstrlen(name) < ENTRY_TEXT_SIZE &&
           lstrlen(state.destDir) + DirectoryPartLength(name) < JOINED_TEXT_SIZE;
}

// Why IsSafeEntryName refuses name, as a phrase for the tool's messages
// ("has ..."), or 0 when it takes it; a rule without a phrase of its own
// gets the general one.
const char* UnsafeNameReason(const char* name) {
    if (IsSafeEntryName(name)) return 0;
    if (IsSeparator(name[0])) return "has an absolute name";
    if (strchr(name, ':')) return "has a drive or ':' in its name";
    const char* component = name;
    for (const char* p = name;; ++p) {
        if (*p && !IsSeparator(*p)) continue;
        int length = (int)(p - component);
        if (SameLetters(component, length, "..")) return "has a '..' component in its name";
        if (IsDeviceName(component, length)) return "has a device name (CON, NUL, COM1, ...) in its name";
        if (!*p) return "has a name that Windows cannot hold safely";
        component = p + 1;
    }
}
