// The tool's name rules beside the entry gate's: what Windows does with the
// names an archive gives it (the characters no name holds, the length of a
// path, names it takes for one file), for check, which predicts the EXE on
// Windows, and for pack, which refuses what the EXE could not write there.
#include <cstdio>
#include <cstring>

#include "commands.h"
#include "extract/extract.h"
#include "format/entry_names.h"
#include "format/windows_names.h"
#include "name_rules.h"
#include "pack.h"

std::string WindowsNameProblem(const std::string& name, bool utf8) {
    WindowsNameFault fault = WindowsNameFaultOf(name);
    if (fault != WINDOWS_NAME_FINE) return WindowsFaultReason(fault);
    if (!FitsWindowsPath(SHORTEST_DESTINATION, name, utf8))
        return "has a name of " + std::to_string(WindowsLength(name, utf8)) +
               " characters, more than a Windows path holds after \"C:\\\" (" +
               std::to_string(WINDOWS_PATH_LIMIT) + " characters, " +
               std::to_string(WINDOWS_FOLDER_PATH_LIMIT) + " for a folder)";
    return "";
}

// True when the UTF-8 text holds a character that reorders the text around
// it when shown: the stub shows those escaped, and a name that needs that
// is no name to give out.
static bool HoldsBidiControl(const char* text) {
    for (const char* p = text; *p;) {
        uint32_t point = 0;
        int length = DecodeUtf8(p, &point);
        if (length == 0) return false;   // not UTF-8: the entry gate says so
        if (IsBidiControl(point)) return true;
        p += length;
    }
    return false;
}

// Returns why the stub could not write an entry of this name on Windows, as
// a phrase after the entry's name ("has ..."), or "" when it could: the
// entry gate's refusal under the shortest destination, then Windows' rules.
std::string EntryNameProblem(const std::string& name, bool utf8) {
    if (name.find('\0') != std::string::npos) return "has a zero byte in its name";
    if (utf8 && HoldsBidiControl(name.c_str()))
        return "has a bidirectional control character in its name";
    NameFault fault =
        EntryNameRefusal(name.c_str(), utf8 ? TEXT_UTF8 : TEXT_ANSI, SHORTEST_DESTINATION);
    if (fault != NAME_SAFE && fault != NAME_LONG) return NameFaultReason(fault);
    std::string windows = WindowsNameProblem(name, utf8);
    if (!windows.empty()) return windows;
    if (fault == NAME_LONG)
        return "has a name of " + std::to_string(name.size()) +
               " bytes, longer than the stub's texts hold";
    return "";
}

// Warns on stderr, naming input, when a destination that the main dialog
// takes could push name past what a Windows path or the stub's texts hold.
// Expects a name that EntryNameProblem passed.
void WarnIfLong(const char* input, const std::string& name, bool utf8) {
    int longest = LONGEST_DESTINATION;   // that still holds name, its "\" counted
    while (!FitsWindowsPath((size_t)longest, name, utf8) ||
           !EntryNameFitsUnder(name.c_str(), longest))
        --longest;
    if (longest == LONGEST_DESTINATION) return;
    fprintf(
        stderr,
        "unspool pack: %s: warning: entry \"%s\" cannot be extracted under a destination longer "
        "than %d characters (Windows paths end at %d)\n",
        input, name.c_str(), longest - 1, WINDOWS_PATH_LIMIT);
}

// The name as the tool's messages show it.
static std::string Quoted(const std::string& name, TextCoding coding) {
    return "\"" + ShownName(name.c_str(), coding) + "\"";
}

// The case key of seen's path.
static std::string KeyOf(const NameSet::Seen& seen) {
    return WindowsCaseKey(seen.entry.substr(0, seen.length), seen.coding == TEXT_UTF8);
}

// FNV-1a of key, the table's hash.
static uint64_t HashOf(const std::string& key) {
    uint64_t hash = 0xCBF29CE484222325u;
    for (unsigned char c : key) hash = (hash ^ c) * 0x100000001B3u;
    return hash;
}

// A slot of the table: the top half of the hash, so that most names that
// merely share a slot are passed over without reading them, and 1 + index.
static uint64_t SlotOf(uint64_t hash, uint32_t index) {
    return (hash & 0xFFFFFFFF00000000u) | (index + 1u);
}

// Puts index (of set.names) into a free slot of the table for its hash.
static void PlaceInTable(NameSet& set, uint32_t index) {
    size_t mask = set.slots.size() - 1;
    uint64_t hash = set.names[index].hash;
    for (size_t at = hash & mask;; at = (at + 1) & mask)
        if (set.slots[at] == 0) {
            set.slots[at] = SlotOf(hash, index);
            return;
        }
}

// The name of set whose case key is key (of that hash), or null; when
// absent, adds seen under it (the table kept at most half full) and
// returns null too.
static NameSet::Seen* FindOrAdd(NameSet& set, const std::string& key, NameSet::Seen seen) {
    if (set.slots.empty()) set.slots.assign(1024, 0);
    size_t mask = set.slots.size() - 1;
    uint64_t top = SlotOf(seen.hash, 0) & 0xFFFFFFFF00000000u;
    for (size_t at = seen.hash & mask; set.slots[at] != 0; at = (at + 1) & mask) {
        if ((set.slots[at] & 0xFFFFFFFF00000000u) != top) continue;
        NameSet::Seen& other = set.names[(uint32_t)set.slots[at] - 1];
        if (other.hash == seen.hash && KeyOf(other) == key) return &other;
    }
    set.names.push_back(std::move(seen));
    if (2 * set.names.size() > set.slots.size()) {
        set.slots.assign(2 * set.slots.size(), 0);
        for (uint32_t i = 0; i < set.names.size(); ++i) PlaceInTable(set, i);
    } else {
        PlaceInTable(set, (uint32_t)set.names.size() - 1);
    }
    return nullptr;
}

std::string AddToNameSet(NameSet& set, const std::string& entry, bool directory,
                         TextCoding coding) {
    size_t end = entry.size();
    while (end > 0 && IsSeparator(entry[end - 1])) --end;
    // The entry itself, then each folder its path passes through, up to
    // one known already (those above it are known with it): entries of one
    // folder mostly follow one another.
    for (bool own = true; end > 0; own = false) {
        if (!own && entry.compare(0, end, set.lastFolder) == 0) break;
        bool file = own && !directory;
        std::string key = WindowsCaseKey(entry.substr(0, end), coding == TEXT_UTF8);
        NameSet::Seen* other =
            FindOrAdd(set, key, {entry, (uint16_t)end, coding, file, HashOf(key)});
        if (other && (file || other->file)) {
            std::string path = entry.substr(0, end),
                        earlier = other->entry.substr(0, other->length);
            if (other->file && file)
                return Quoted(earlier, other->coding) + " and " + Quoted(path, coding) +
                       (earlier == path ? " are the same name" : " differ only in case") +
                       ", and Windows would keep only one of them";
            if (other->file)
                return Quoted(earlier, other->coding) + " is a file where " +
                       Quoted(entry, coding) + " needs a folder";
            return Quoted(path, coding) + " is a file where " +
                   Quoted(other->entry, other->coding) + " needs a folder";
        }
        if (other) break;                                        // a folder known already
        while (end > 0 && !IsSeparator(entry[end - 1])) --end;   // up to the folder above
        while (end > 0 && IsSeparator(entry[end - 1])) --end;
    }
    int folder = DirectoryPartLength(entry.c_str());
    while (folder > 0 && IsSeparator(entry[(size_t)folder - 1])) --folder;
    set.lastFolder.assign(entry, 0, (size_t)folder);
    return "";
}

// Returns a message naming two entries that Windows would write to the same
// file, or of a file where another entry needs a folder (AddToNameSet), or
// "" when there are none.
std::string CaseClash(const std::vector<NamedEntry>& entries) {
    NameSet set;
    for (const NamedEntry& entry : entries) {
        std::string clash =
            AddToNameSet(set, entry.name, entry.directory, entry.utf8 ? TEXT_UTF8 : TEXT_ANSI);
        if (!clash.empty()) return clash;
    }
    return "";
}
