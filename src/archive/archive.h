// Reading the archive directory: the record readers, the end-record search,
// the directory walk with its contents listing, and the entries' bounds.
#pragma once
#include <cstdint>
#include "frame/state.h"

// The backward search for the end record: windows from the end of the
// searched area towards its start, each read from lower to higher positions.
enum {
    SEARCH_LIMIT = 66000,      // no window starts once the depth has reached this
    WINDOW_STEP = 500,         // each window starts this much further from the end
    BACK_OFF = 18,             // a window starts this far before its depth
    STEPS_PER_WINDOW = 504,    // candidate positions examined per window
    SEARCH_REACH = SEARCH_LIMIT + BACK_OFF,   // how far before the end the deepest starts
};

// The record readers take the stream they read: archiveStream, or an
// extraction's directoryStream.
int16_t ReadArchiveByte(FILE* stream);   // next byte of stream, -1 at end
void ReadEntryName(FILE* stream, uint16_t count);   // consumes count bytes into entryName
void SkipBytes(FILE* stream, uint16_t count);       // consumes count bytes
int32_t FindEndRecord();                 // position of the end record, 0: none
ResultCode ReadEndRecord();              // finds, reads and checks endRecord
ResultCode ReadCentralHeader(FILE* stream);   // one central header with its parts
ResultCode ReadLocalHeader(FILE* stream, bool* agrees);   // *agrees: as the central one says
ResultCode ScanArchive();                // the walk; lists when listing is 1
bool DirectoryFilled();                  // the headers read end where the directory does
ResultCode GatherEntryBounds();          // headerOffsets from the whole directory
bool EntryOverlaps();                    // the current entry runs into another's bytes
void ReleaseEntryBounds();
