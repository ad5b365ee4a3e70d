// The directory walk: reads every central header of the archive once, checks
// it, and in listing mode adds each entry's lines to the Contents list box.
#include <cstring>

#include "archive/archive.h"
#include "format/entry_names.h"
#include "ui/ui.h"

// A list line's fields: the name padded to 15 characters, the size to 8.
// The name is cut at 987 bytes so that with the tab and a size of up to
// eleven characters the line fits messageText (the cut is in the line,
// never in entryName).
enum { LIST_NAME_LIMIT = 987, LIST_NAME_COLUMN = 15 };
static const char* const LIST_SIZE_FORMAT = "\t%-8lu";

// Adds the current entry's lines to contentsList, with the name as shown
// (CopyShowableName) in its coding: "name<tab>size", the name padded to 15
// characters, or for a name with a directory part the name alone and then
// "<tab>size". The size is the header's 32 bits, unsigned: 2 GiB and more
// are sizes too, never negative ones.
static void ListEntry() {
    unsigned long size = (unsigned long)state.centralHeader.uncompressedSize;
    TextCoding coding = state.entryNameCoding;
    if (strchr(state.entryName, '\\') || strchr(state.entryName, '/')) {
        char shown[PATH_TEXT_SIZE];
        CopyShowableName(shown, PATH_TEXT_SIZE, state.entryName, coding);
        AddListStringIn(state.contentsList, shown, coding);
        wsprintf(state.messageText, LIST_SIZE_FORMAT, size);
    } else {
        int length =
            CopyShowableName(state.messageText, LIST_NAME_LIMIT + 1, state.entryName, coding);
        for (int width = CharacterCount(state.messageText, coding); width < LIST_NAME_COLUMN;
             ++width)
            state.messageText[length++] = ' ';
        wsprintf(state.messageText + length, LIST_SIZE_FORMAT, size);
    }
    AddListStringIn(state.contentsList, state.messageText, coding);
}

// True when the central headers read from the directory's start end
// exactly where the end record says the directory ends (where the record
// stands): with fewer headers counted than the directory holds, the rest
// would be passed over, where other readers take them or report them.
// Expects archiveStream just after the last header read.
bool DirectoryFilled() {
    return ftell(state.archiveStream) == (long)state.endRecordPos;
}

// Opens the program's own file, finds its end record and reads every central
// header, listing the entries when listing is 1 (contentsList must then be
// the list box), and warns when they do not fill the directory. Leaves
// endRecord, centralHeader and entryName as last read and the stream closed.
// Returns RC_OK or the first failure, after showing the one warning of the
// walk.
ResultCode ScanArchive() {
    state.archiveStream = fopen(state.archivePath, "rb");
    if (!state.archiveStream) {
        state.lastResult = RC_BAD_ARCHIVE;
    } else {
        state.lastResult = ReadEndRecord();
        if (state.lastResult == RC_OK &&
            fseek(state.archiveStream, (long)(int32_t)state.endRecord.centralDirOffset, SEEK_SET) !=
                0)
            state.lastResult = RC_BAD_ARCHIVE;
        for (uint16_t i = 0; state.lastResult == RC_OK && i < state.endRecord.totalEntries; ++i) {
            state.lastResult = ReadCentralHeader(state.archiveStream);
            if (state.lastResult == RC_OK && state.listing == 1) ListEntry();
        }
        if (state.lastResult == RC_OK && !DirectoryFilled()) state.lastResult = RC_BAD_ARCHIVE;
        fclose(state.archiveStream);
        state.archiveStream = nullptr;
    }
    if (state.lastResult != RC_OK) ShowWarning(ARCHIVE_WARNING);
    return state.lastResult;
}
