// The entry-name rules, shared by extraction and by unspool pack: the
// separators, the reading of UTF-8 names, the safety test and the form in
// which a name is shown. They need nothing of the program's state.
#pragma once
#include <cstdint>
#include "frame/platform.h"

// The texts that hold an entry's name or a path (entryName, archivePath),
// and the characters they hold.
enum { PATH_TEXT_SIZE = 1026, PATH_TEXT_LIMIT = PATH_TEXT_SIZE - 1 };

// A zero byte of a stored name stands in entryName as this control
// character, so that the name keeps all its bytes in view and is refused as
// holding a control character: a reader that ends the name there writes
// another file than one that drops the zero.
enum { NAME_ZERO_STAND_IN = 0x01 };

// An entry name's components may be separated by either character.
static const char* const NAME_SEPARATORS = "/\\";
static inline bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Why a name would put its file outside the destination, on a device or
// under a name other than its own; NAME_SAFE when it would not.
enum NameFault {
    NAME_SAFE,
    NAME_ABSOLUTE,    // begins with a separator
    NAME_DRIVE,       // holds a ":"
    NAME_PARENT,      // a component is ".."
    NAME_DEVICE,      // a component names a device (CON, COM1, CONIN$, ...)
    NAME_CONTROL,     // holds a control character (below 0x20), a zero byte among them
    NAME_EMPTY,       // has no characters at all
    NAME_TRAILING,    // a component ends in a dot or a blank, which the system drops
    NAME_BAD_UTF8,    // marked UTF-8, but its bytes are not
    NAME_LONG,        // longer than entryName, or extraction's working texts, can hold
};

int DecodeUtf8(const char* text, uint32_t* point);   // bytes of one character, 0: invalid
NameFault EntryNameFault(const char* name, TextCoding coding);
bool IsSafeEntryName(const char* name, TextCoding coding);   // EntryNameFault is NAME_SAFE
const char* UnsafeNameReason(const char* name, TextCoding coding);   // why it is not, 0: it is
const char* NameFaultReason(NameFault fault);   // the same for a fault, 0 for NAME_SAFE
bool IsBidiControl(uint32_t point);   // reorders the shown text around it
// name as the user sees it: control characters, bidi controls and bad UTF-8 as \xNN
int CopyShowableName(char* out, int size, const char* name, TextCoding coding);
int CharacterCount(const char* text, TextCoding coding);   // UTF-8: code points
int DirectoryPartLength(const char* name);   // up to its last separator, 0: none
