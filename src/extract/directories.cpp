// Directory creation: the destination's chain, made and entered before
// Extract, and each entry's sub-directories under it, one mkdir per path
// prefix but for the prefixes of a chain known to exist.
#include <cstring>
#include "extract/entry_names.h"
#include "extract/extract_internal.h"

static_assert((int)DIRECTORY_TEXT_SIZE == (int)JOINED_TEXT_SIZE, "a walked chain is a joined text");

// True when prefix names known or one of the directories above it.
static bool IsKnownPrefix(const char* prefix, const char* known) {
    int length = lstrlen(prefix);
    return strncmp(known, prefix, (size_t)length) == 0 && (known[length] == 0 || known[length] == '\\');
}

// Cuts path, a text in coding, into components at either separator (empty
// ones are skipped) and calls mkdir for every prefix, joined with "\", that
// is not a prefix of known, ignoring failures: directories that exist are
// passed over. prefix must hold as many bytes as path and ends as the whole
// chain; path is destroyed.
static void MakePrefixDirectories(char* path, char* prefix, const char* known, TextCoding coding) {
    prefix[0] = 0;
    for (char* part = strtok(path, NAME_SEPARATORS); part; part = strtok(nullptr, NAME_SEPARATORS)) {
        if (prefix[0]) lstrcat(prefix, "\\");
        lstrcat(prefix, part);
        if (!IsKnownPrefix(prefix, known)) MakeDirectoryIn(prefix, coding);
    }
}

// Makes every directory on the path of destDir, from the drive down.
// Reports nothing; a destDir too long for the working texts (the main
// dialog allows 78 characters) is left for chdir to refuse.
void MakeDestinationDirectories() {
    char path[DEST_WORK_SIZE];
    char prefix[DEST_WORK_SIZE];
    if (lstrlen(state.destDir) >= DEST_WORK_SIZE) return;
    lstrcpy(path, state.destDir);
    MakePrefixDirectories(path, prefix, "", TEXT_ANSI);
}

// Makes destDir's directory chain and makes it the current directory.
// Returns true with destDir ending in "\", as extraction expects it, or
// false, destDir unchanged, when the directory cannot be entered.
bool EnterDestDir() {
    MakeDestinationDirectories();
    if (_chdir(state.destDir) == -1) return false;
    int length = lstrlen(state.destDir);
    if (state.destDir[length - 1] != '\\') lstrcat(state.destDir, "\\");
    return true;
}

// Makes, under destDir (a full path ending in "\"), the directories named
// in name's directory part, a text in the entry name's coding, but for the
// prefixes of knownDirectory, and leaves the chain walked in madeDirectory;
// destDir is joined to it in that coding, and a chain of the other coding
// is not known. Does nothing for a name without a separator, one that
// IsSafeEntryName refuses, or one that does not fit the working texts; the
// entry set-up refuses the last two afterwards (a destDir that grows past
// them as UTF-8 leaves the file to fail to be created).
void MakeEntryDirectories(char* name) {
    int directoryLength = DirectoryPartLength(name);
    if (directoryLength == 0) return;
    TextCoding coding = state.entryNameCoding;
    if (!IsSafeEntryName(name, coding) || !EntryNameFits(name)) return;
    char entryText[ENTRY_TEXT_SIZE];
    char joined[JOINED_TEXT_SIZE];
    lstrcpy(entryText, name);
    entryText[directoryLength] = 0;
    if (coding != TEXT_UTF8) lstrcpy(joined, state.destDir);
    else if (!AnsiToUtf8(state.destDir, joined, JOINED_TEXT_SIZE - directoryLength)) return;
    lstrcat(joined, entryText);
    lstrcpy(entryText, joined);
    if (state.directoryCoding != coding) {   // the same bytes may name another directory
        state.knownDirectory[0] = 0;
        state.directoryCoding = coding;
    }
    MakePrefixDirectories(entryText, state.madeDirectory, state.knownDirectory, coding);
}
