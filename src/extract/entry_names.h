// The entry-name rules, shared by extraction and by unspool pack: the
// separators, the safety test and the fit in extraction's working texts.
#pragma once
#include "frame/state.h"

enum {
    ENTRY_TEXT_SIZE = 330,     // the entry name, later the joined path to cut
    JOINED_TEXT_SIZE = 328,    // destDir and directory part, later the prefix
};

// An entry name's components may be separated by either character.
static const char* const NAME_SEPARATORS = "/\\";
static inline bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsSafeEntryName(const char* name);
const char* UnsafeNameReason(const char* name);   // why it is not, 0: it is
int DirectoryPartLength(const char* name);   // up to its last separator, 0: none
bool EntryNameFits(const char* name);    // fits the texts extraction builds
