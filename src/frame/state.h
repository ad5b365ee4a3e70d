// ProgramState: the one record that holds all of the program's state, and
// decodeWindow, the Deflate decoder's two 32 KiB windows that live beside it.
#pragma once
#include <cstdint>
#include <cstdio>
#include "frame/platform.h"
#include "frame/unspool_assert.h"
#include "format/entry_names.h"
#include "format/zip_records.h"

// Result of archive and entry operations; 0 is success.
typedef int16_t ResultCode;
enum : ResultCode {
    RC_OK = 0,
    RC_DECODE_ERROR = 2,
    RC_BAD_ARCHIVE = 3,
    RC_NO_MEMORY = 4,
    RC_DECODE_NO_MEMORY = 5,
    RC_MULTI_DISK = 26,
    RC_CREATE_FAILED = 28,
    RC_OPEN_FAILED = 29,
    RC_BAD_CRC = 39,
    RC_BAD_METHOD = 42,
    RC_WRITE_FAILED = 50,
    RC_READ_FAILED = 51,
    RC_SKIPPED = 101,   // declined overwrite; ExtractEntry turns it into RC_OK
};

// The Deflate decoder's own result, mapped onto ResultCode by DecodeEntry.
typedef int16_t InflateResult;
enum : InflateResult {
    INFLATE_OK = 0,
    INFLATE_BAD_DATA = 1,
    INFLATE_BAD_BLOCK = 2,
    INFLATE_NO_MEMORY = 3,
};

enum {
    IN_BUFFER_SIZE = 2052,    // blocks of 2048 are read into its start
    OUT_BUFFER_SIZE = 2049,   // 2048 bytes are used
    BLOCK_SIZE = 2048,        // the archive's read blocks and the output's pieces
    // blocks read at once from a long entry's data
    READ_AHEAD_BLOCKS = PLATFORM_READ_BLOCKS,
    WINDOW_SIZE = 32768,
    DECODE_RING_SIZE = 2 * WINDOW_SIZE,   // decodeWindow: a window filled, the one before
    DECODE_RING_SLACK = 32,               // bytes past the ring that fast copies may scribble on
    // decodeStorage: a copy of the ring's second window, the ring, its slack
    DECODE_STORAGE_SIZE = WINDOW_SIZE + DECODE_RING_SIZE + DECODE_RING_SLACK,
    MESSAGE_TEXT_SIZE = 1000,
    DEST_DIR_SIZE = 148,
    OFFSETS_PER_BLOCK = 16383,   // local header positions a far-heap block holds
    OFFSET_BLOCKS = 5,           // blocks for the 65,535 entries an archive can have
    DIRECTORY_TEXT_SIZE = 328,   // a directory chain under destDir, joined by "\"
    KNOWN_DIRECTORIES = 64,      // chains an extraction remembers as made
    BAR_COLUMNS = 151,           // the progress bar's unit columns, the outline's left one first
    WRITE_SHORT = 2,             // writeError once a write has come up short
};

struct EntryOutcome;   // extract/entry_outcome.h

// The record, by the part of the program that uses each field (the parts of
// docs/ARCHITECTURE.md); the decoder's windows live beside it, in decodeWindow.
struct ProgramState {
    // archive: the program's own file, its end record and directory walk
    char archivePath[PATH_TEXT_SIZE];   // the program's own file, which is the archive
    int32_t archiveSize;                // size of the program's own file
    FILE* archiveStream;                // open only while the walk or an extraction reads records
    FILE* directoryStream;              // during an extraction: its central headers, read on
    int32_t endRecordPos;               // position of the end record; 0: not found
    // The packed records lie at aligned places, so that a reference to one
    // of their fields (a test's EXPECT_EQ takes one) is a sound one.
    alignas(4) EndOfCentralDir endRecord;        // as last read
    alignas(4) CentralDirHeader centralHeader;   // of the current entry
    char entryName[PATH_TEXT_SIZE];     // name of the current entry
    TextCoding entryNameCoding;         // TEXT_UTF8 when its central header marks it so
    char storedName[PATH_TEXT_SIZE];    // the central name as stored, before a Unicode Path field
    int16_t lastResult;                 // latest directory or extraction step
    int16_t listing;                    // 1 while the Contents dialog fills its list
    HWND contentsList;                  // list box of the Contents dialog
    uint32_t* headerOffsets[OFFSET_BLOCKS]; // local header positions during extraction,
                                        // in far-heap blocks, each sorted
    uint16_t headerOffsetCount;         // positions in headerOffsets, all blocks

    // extract: the destination and its directories
    char destDir[DEST_DIR_SIZE];        // destination, upper-cased, later with a "\"
    char madeDirectory[DIRECTORY_TEXT_SIZE];  // chain that MakeEntryDirectories walked last
    char knownDirectories[KNOWN_DIRECTORIES][DIRECTORY_TEXT_SIZE]; // chains known to exist:
                                        // their mkdirs are skipped
    uint16_t knownDirectoryCount;       // chains held in knownDirectories
    uint16_t nextKnownDirectory;        // the one a new chain replaces once all are held
    TextCoding directoryCoding;         // the coding of every chain
    // extract: the current entry and its input
    int32_t nextCentralPos;             // next central header during extraction
    alignas(4) LocalFileHeader localHeader;   // of the entry being extracted
    int archiveHandle;                  // read handle of the archive for an extraction
    uint8_t* inBuffer;                  // 2052 bytes from the far heap
    uint8_t* inPtr;                     // next unread byte, in inBuffer or readAhead
    int32_t inCount;                    // bytes left from inPtr on
    int32_t compressedLeft;             // compressed bytes not yet delivered
    uint16_t inputByte;                 // byte last delivered by NextInputByte
    int32_t heldBlock;                  // position of the block inBuffer holds while archiveHandle
                                        // stands just after it (the last read); -1: none
    int16_t heldCount;                  // the bytes that read gave
    // a long entry's next blocks, read several at a time: a read costs a
    // system call (under Wine, more) whatever its length
    uint8_t readAhead[READ_AHEAD_BLOCKS * BLOCK_SIZE];
    // extract: the output
    uint8_t* outBuffer;                 // 2049 bytes from the far heap
    uint8_t* outPtr;                    // next free byte in outBuffer
    int16_t outCount;                   // bytes waiting in outBuffer, 0 to 2048
    int outFile;                        // handle of the output file
    uint32_t crc;                       // running CRC-32 register of the entry
    int16_t writeError;                 // WRITE_SHORT once a write has come up short
    int32_t bytesDone;                  // bytes produced for the current entry
    int32_t progressTotal;              // uncompressed size of the current entry
    struct _stat fileStatus;            // scratch record for _stat
    // extract: each entry's outcome
    void (*outcomeReader)(const EntryOutcome& outcome);  // told each entry's outcome; null: none
    int systemError;                    // errno of the entry's failed create, write or open;
                                        // 0 for a write that came up short

    // inflate: the decoder's bit reader and window position
    uint32_t bitBuffer;                 // unused input bits, lowest first
    uint16_t bitCount;                  // valid bits in bitBuffer
    uint16_t windowPos;                 // next write index in decodeWindow's ring
    uint32_t inputOverrun;              // bytes the decoder asked for past the entry's data

    // ui and start-up: the windows, the progress bar, the visible texts
    HINSTANCE instance;                 // the program's instance
    HWND mainWindow;                    // owner of boxes and of the progress window
    HWND progressWindow;                // the progress dialog
    int16_t progressVisible;            // 1 while the progress window exists
    int32_t percentShown;               // percentage last sent to the progress window
    int16_t barStepsFollow;             // 1 while ReportProgress has more steps to send at once
    HWND labelsWindow;                  // the progress dialog entryLabels were looked up in
    HWND entryLabels[2];                // its size and name labels
    int16_t barDone;   // units of the bar drawn done; -1: not drawn since it opened
    HBRUSH barBrushes[2];               // the done part's and the rest's, made once for the program
    HDC barDC;                          // the progress window's, from its first bar to WM_DESTROY
    int16_t barColumns[BAR_COLUMNS];    // while barDC is held: each unit column's left pixel
    int16_t barRows[2];                 // and the pixel rows of the bar's top and bottom
    char messageText[MESSAGE_TEXT_SIZE];// every visible formatted text is built here
    HMODULE ctl3dModule;                // the loaded CTL3D.DLL
    int16_t ctl3dAvailable;             // -1 when CTL3D.DLL is absent
};

extern ProgramState state;
// The decoder's ring lies in decodeStorage after a copy of its second
// window, made on the host each time the ring wraps round
// (HandOnFullWindow), so that the host's fast loop finds every source of a
// copy in one piece before it.
extern uint8_t decodeStorage[DECODE_STORAGE_SIZE];
inline uint8_t* const decodeWindow = decodeStorage + WINDOW_SIZE;

// Start-up: records the program's own path and size, then runs the extractor.
ResultCode RunExtractor();
// Allocates state.inBuffer and state.outBuffer: RC_OK, or RC_NO_MEMORY with
// neither held.
ResultCode AllocateBuffers();
