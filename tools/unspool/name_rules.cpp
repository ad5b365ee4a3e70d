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
    if (utf8 && HoldsBidiControl(name.c_str())) return "has a bidirectional control character in its name";
    NameFault fault = EntryNameRefusal(name.c_str(), utf8 ? TEXT_UTF8 : TEXT_ANSI, SHORTEST_DESTINATION);
    if (fault != NAME_SAFE && fault != NAME_LONG) return NameFaultReason(fault);
    std::string windows = WindowsNameProblem(name, utf8);
    if (!windows.empty()) return windows;
    if (fault == NAME_LONG)
        return "has a name of " + std::to_string(name.size()) + " bytes, longer than the stub's texts hold";
    return "";
}

// Warns on stderr, naming input, when a destination that the main dialog
// takes could push name past what a Windows path or the stub's texts hold.
// Expects a name that EntryNameProblem passed.
void WarnIfLong(const char* input, const std::string& name, bool utf8) {
    int longest = LONGEST_DESTINATION;   // that still holds name, its "\" counted
    while (!FitsWindowsPath((size_t)longest, name, utf8) || !EntryNameFitsUnder(name.c_str(), longest))
        --longest;
    if (longest == LONGEST_DESTINATION) return;
    fprintf(stderr,
            "unspool pack: %s: warning: entry \"%s\" cannot be extracted under a destination longer "
            "than %d characters (Windows paths end at %d)\n",
            input, name.c_str(), longest - 1, WINDOWS_PATH_LIMIT);
}

// The name as the tool's messages show it.
static std::string Quoted(const std::string& name, TextCoding coding) {
    return "\"" + ShownName(name.c_str(), coding) + "\"";
}

std::string AddToNameSet(NameSet& set, const std::string& entry, bool directory, TextCoding coding) {
    std::string name = entry;
    for (char& c : name) c = c == '\\' ? '/' : c;
    while (!name.empty() && name.back() == '/') name.pop_back();
    // The entry itself, then each folder its path passes through.
    for (size_t end = name.size(); end != std::string::npos && end > 0; end = name.rfind('/', end - 1)) {
        std::string path = name.substr(0, end);
        bool file = end == name.size() && !directory;
        auto found = set.seen.emplace(WindowsCaseKey(path, coding == TEXT_UTF8),
                                      NameSet::Seen{path, entry, coding, file});
        if (found.second) continue;
        const NameSet::Seen& other = found.first->second;
        if (other.file && file)
            return Quoted(other.name, other.coding) + " and " + Quoted(path, coding) +
                   (other.name == path ? " are the same name" : " differ only in case") +
                   ", and Windows would keep only one of them";
        if (other.file)
            return Quoted(other.name, other.coding) + " is a file where " + Quoted(entry, coding) +
                   " needs a folder";
        if (file)
            return Quoted(path, coding) + " is a file where " + Quoted(other.entry, other.coding) +
                   " needs a folder";
        // Folders that differ only in case are merged by Windows and lose nothing.
    }
    return "";
}

// Returns a message naming two entries that Windows would write to the same
// file, or of a file where another entry needs a folder (AddToNameSet), or
// "" when there are none.
std::string CaseClash(const std::vector<NamedEntry>& entries) {
    NameSet set;
    for (const NamedEntry& entry : entries) {
        std::string clash = AddToNameSet(set, entry.name, entry.directory, entry.utf8 ? TEXT_UTF8 : TEXT_ANSI);
        if (!clash.empty()) return clash;
    }
    return "";
}
