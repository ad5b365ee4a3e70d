// Directory creation: the destination's chain, made and entered before
// Extract, and each entry's sub-directories under it, one mkdir per path
// prefix but for the prefixes of the chains known to exist.
#include <cstring>
#include "format/entry_names.h"
#include "extract/extract_internal.h"

static_assert((int)DIRECTORY_TEXT_SIZE == (int)JOINED_TEXT_SIZE, "a walked chain is a joined text");

// True when prefix names chain or one of the directories above it.
static bool IsPrefixOf(const char* prefix, const char* chain) {
    int length = lstrlen(prefix);
    return strncmp(chain, prefix, (size_t)length) == 0 &&
           (chain[length] == 0 || chain[length] == '\\');
}

// The index of a known chain that prefix names or lies above, or -1.
static int KnownChainUnder(const char* prefix) {
    for (int i = 0; i < state.knownDirectoryCount; ++i)
        if (IsPrefixOf(prefix, state.knownDirectories[i])) return i;
    return -1;
}

// Cuts path, a text in coding, into components at either separator (empty
// ones are skipped) and calls mkdir for every prefix, joined with "\", but
// for the prefixes of the known chains when skipKnown is set, ignoring
// failures: directories that exist are passed over. prefix must hold as
// many bytes as path and ends as the whole chain; path is destroyed.
static void MakePrefixDirectories(char* path, char* prefix, bool skipKnown, TextCoding coding) {
    prefix[0] = 0;
    for (char* part = strtok(path, NAME_SEPARATORS); part;
         part = strtok(nullptr, NAME_SEPARATORS)) {
        if (prefix[0]) lstrcat(prefix, "\\");
        lstrcat(prefix, part);
        if (!skipKnown || KnownChainUnder(prefix) < 0) MakeDirectoryIn(prefix, coding);
    }
}

// Records chain (a madeDirectory) as existing, so that later entries under
// it make none of its directories again; an archive need not keep an
// entry's folder together. A chain that extends a known one takes its
// place; once KNOWN_DIRECTORIES are held, a new one replaces the oldest.
void RememberDirectory(const char* chain) {
    if (chain[0] == 0 || KnownChainUnder(chain) >= 0) return;
    int slot = -1;
    for (int i = 0; i < state.knownDirectoryCount && slot < 0; ++i)
        if (IsPrefixOf(state.knownDirectories[i], chain)) slot = i;
    if (slot < 0 && state.knownDirectoryCount < KNOWN_DIRECTORIES)
        slot = state.knownDirectoryCount++;
    if (slot < 0) {
        slot = state.nextKnownDirectory;
        state.nextKnownDirectory = (uint16_t)((slot + 1) % KNOWN_DIRECTORIES);
    }
    lstrcpy(state.knownDirectories[slot], chain);
}

// Makes every directory on the path of destDir, from the drive down.
// Reports nothing; a destDir too long for the working texts (the main
// dialog allows 78 characters) is left for chdir to refuse.
void MakeDestinationDirectories() {
    char path[DEST_WORK_SIZE];
    char prefix[DEST_WORK_SIZE];
    if (lstrlen(state.destDir) >= DEST_WORK_SIZE) return;
    lstrcpy(path, state.destDir);
    MakePrefixDirectories(path, prefix, false, TEXT_ANSI);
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
// prefixes of knownDirectories, and leaves the chain walked in madeDirectory;
// destDir is joined to it in that coding, and a chain of the other coding
// is not known. Does nothing for a name without a separator or one that
// the entry gate refuses (DestinationNameRefusal), which the entry set-up
// refuses afterwards (a destDir that grows past the working texts as UTF-8
// leaves the file to fail to be created).
void MakeEntryDirectories(char* name) {
    int directoryLength = DirectoryPartLength(name);
    if (directoryLength == 0) return;
    TextCoding coding = state.entryNameCoding;
    if (DestinationNameRefusal(name, coding) != NAME_SAFE) return;
    char entryText[ENTRY_TEXT_SIZE];
    char joined[JOINED_TEXT_SIZE];
    lstrcpy(entryText, name);
    entryText[directoryLength] = 0;
    if (coding != TEXT_UTF8) lstrcpy(joined, state.destDir);
    else if (!AnsiToUtf8(state.destDir, joined, JOINED_TEXT_SIZE - directoryLength)) return;
    lstrcat(joined, entryText);
    lstrcpy(entryText, joined);
    if (state.directoryCoding != coding) {   // the same bytes may name another directory
        state.knownDirectoryCount = 0;
        state.directoryCoding = coding;
    }
    MakePrefixDirectories(entryText, state.madeDirectory, true, coding);
}
