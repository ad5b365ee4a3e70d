// Finding the end-of-central-directory record near the end of the program's
// own file, and the checks that make it the record of our appended archive.
#include "archive/archive.h"

enum {
    SEARCH_LIMIT = 66000,      // no window starts once the depth has reached this
    WINDOW_STEP = 500,         // each window starts this much further from the end
    BACK_OFF = 18,             // a window starts this far before its depth
    STEPS_PER_WINDOW = 504,    // candidate positions examined per window
};

// Where a backward search stands: the depth of the window being searched,
// the steps that window has left, and where its next step reads.
struct EndSearch {
    int32_t depth;
    int16_t stepsLeft;
    int32_t nextPos;
};

// Runs the search on from where search stands until the next 0x50 0x4B 0x05
// (the fourth signature byte is not looked at). Windows go from the end of
// the file towards its start, each read from lower to higher positions.
// Returns the position of the 0x50, or 0 when the searched area holds no
// further match. Expects archiveStream open; moves it freely.
static int32_t ContinueEndSearch(EndSearch* search) {
    if (search->stepsLeft > 0) fseek(state.archiveStream, search->nextPos, SEEK_SET);
    for (;;) {
        if (search->stepsLeft == 0) {
            if (search->depth > 0 && search->depth > state.archiveSize) return 0;
            if (search->depth >= SEARCH_LIMIT) return 0;
            search->depth += WINDOW_STEP;
            int32_t start = state.archiveSize - search->depth - BACK_OFF;
            if (start < 0) start = 0;
            fseek(state.archiveStream, start, SEEK_SET);
            search->stepsLeft = STEPS_PER_WINDOW;
        }
        while (search->stepsLeft > 0) {
            --search->stepsLeft;
            if (ReadArchiveByte() != 0x50) continue;
            if (ReadArchiveByte() == 0x4B && ReadArchiveByte() == 0x05) {
                search->nextPos = (int32_t)ftell(state.archiveStream);
                return search->nextPos - 3;
            }
            fseek(state.archiveStream, -1, SEEK_CUR);   // look at that byte again
        }
    }
}

// Returns the position of the first end-record signature the backward search
// meets, or 0 when there is none. Expects archiveStream open; leaves it
// somewhere in the searched area.
int32_t FindEndRecord() {
    EndSearch search = {0, 0, 0};
    return ContinueEndSearch(&search);
}

// Takes the signature at position as the end record: sets endRecordPos, reads
// endRecord (kept as read when a check fails) and checks that it names one
// disk and that the central directory ends where the record begins.
static ResultCode ReadEndRecordAt(int32_t position) {
    state.endRecordPos = position;
    if (position == 0) return RC_BAD_ARCHIVE;
    fseek(state.archiveStream, position + 4, SEEK_SET);
    EndOfCentralDir record;
    if (fread(&record, sizeof record, 1, state.archiveStream) != 1) return RC_BAD_ARCHIVE;
    state.endRecord = record;
    if (state.endRecord.diskNumber > 1) return RC_MULTI_DISK;
    uint32_t directoryEnd = state.endRecord.centralDirSize + state.endRecord.centralDirOffset;
    if (directoryEnd != (uint32_t)state.endRecordPos) return RC_BAD_ARCHIVE;
    return RC_OK;
}

// Finds, reads and checks the end record. A signature that fails the checks
// may be look-alike bytes in the last entry's data or in the comment, so the
// search goes on past it for one that passes; when none does, endRecordPos,
// endRecord and the result are those of the first signature met. Returns
// RC_OK (archiveStream then stands just after the record's 18 bytes),
// RC_BAD_ARCHIVE or RC_MULTI_DISK. Expects archiveStream open.
ResultCode ReadEndRecord() {
    EndSearch search = {0, 0, 0};
    ResultCode first = ReadEndRecordAt(ContinueEndSearch(&search));
    if (first == RC_OK || state.endRecordPos == 0) return first;
    int32_t firstPos = state.endRecordPos;
    EndOfCentralDir firstRecord = state.endRecord;
    for (;;) {
        int32_t position = ContinueEndSearch(&search);
        if (position == 0) break;
        if (ReadEndRecordAt(position) == RC_OK) return RC_OK;
    }
    state.endRecordPos = firstPos;
    state.endRecord = firstRecord;
    return first;
}
