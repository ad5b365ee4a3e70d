// The rules Windows itself applies to a file's name and path, which the EXE
// meets by calling the system: the characters no name holds, the length of
// a path, and names that differ only in case being one. The host build
// applies them itself: its file layer, unspool check and unspool pack.
#pragma once
#include <cstddef>
#include <string>

enum {
    WINDOWS_PATH_LIMIT = 259,          // characters of a file's full path (MAX_PATH less its zero)
    WINDOWS_FOLDER_PATH_LIMIT = 247,   // of a folder's: CreateDirectory keeps room for an 8.3 name
};

// What Windows finds wrong with one component of a name.
enum WindowsNameFault {
    WINDOWS_NAME_FINE,
    WINDOWS_NAME_RESERVED,   // holds < > : " | ? * or a control character: the call fails
    WINDOWS_NAME_TRAILING,   // ends in a dot or a blank, which Windows drops ("." and ".." aside)
};

// The characters, besides the separators and the control characters, that
// no Windows file name holds.
extern const char* const WINDOWS_RESERVED;

// The fault of the length bytes at component (no separator among them).
WindowsNameFault WindowsComponentFault(const char* component, size_t length);
// The first fault of name's components, split at "/" and "\" (empty ones skipped).
WindowsNameFault WindowsNameFaultOf(const std::string& name);
// The fault as a phrase after an entry's name ("has ..."); "" for WINDOWS_NAME_FINE.
const char* WindowsFaultReason(WindowsNameFault fault);

// Characters a Windows path spends on text: UTF-16 units when utf8 (bytes
// for text that is not valid UTF-8), bytes of the ANSI code page otherwise.
size_t WindowsLength(const std::string& text, bool utf8);
// True when Windows can make the entry name (relative, "/" or "\" between
// its components) under a destination of destinationLength characters, its
// final "\" counted: every folder on its path within the folder limit and
// the whole path, a folder's too, within the path limit.
bool FitsWindowsPath(size_t destinationLength, const std::string& name, bool utf8);

// name as Windows compares names, in UTF-8: every letter in upper case (the
// simple mapping of the Basic Multilingual Plane, as the file system's
// table holds it) and "\" for "/". A name in the ANSI code page (Windows-1252)
// is read as the characters that code page gives its bytes, so that keys of
// either coding compare; so is a UTF-8 one that is not valid.
std::string WindowsCaseKey(const std::string& name, bool utf8);
