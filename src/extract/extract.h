// Extracting entries: the driver, entry set-up, the compressed input reader,
// the output buffer with its CRC-32, directory creation and entry decoding.
#pragma once
#include <cstdint>
#include "frame/state.h"
#include "extract/entry_names.h"

// The working copies of destDir in which its directory chain is made: the
// chain of a destination this long or longer is not made.
enum { DEST_WORK_SIZE = 128 };

extern const uint32_t crcTable[256];

int16_t NextInputByte(uint16_t* out);    // 8 with a byte in *out, 0 when none
void FlushWindow(uint16_t count);        // the first count bytes of decodeWindow
int16_t DrainOutputBuffer();             // 0 or RC_WRITE_FAILED
void AddToCrc(const uint8_t* data, uint16_t count);
void FinishOutputFile();                 // stamps and closes outFile
ResultCode ProduceEntryData();           // DecodeEntry without finishing outFile
ResultCode DecodeEntry();

ResultCode ExtractAll();
ResultCode ReadNextCentralHeader();      // at nextCentralPos, which moves on
ResultCode ReadLocalHeader();            // the current entry's, its name into entryName
ResultCode PrepareEntryInput();          // sizes settled, input reader primed
ResultCode ExtractEntry();
ResultCode OpenArchiveHandle(const char* path);
ResultCode CreateOutputFile(const char* path);
void FormatEntryMessage(const char* format);   // "%s" is entryName, cut to fit
void MakeDestinationDirectories();
bool EnterDestDir();                     // makes and enters destDir, ends it in "\"
void MakeEntryDirectories(char* name);
