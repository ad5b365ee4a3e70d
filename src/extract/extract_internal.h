// What the files of extraction share among themselves: entry set-up and
// decoding, the output buffer with its CRC-32, the driver's messages and
// directory creation. The dialogs and the tool drive extraction through extract.h.
#pragma once
#include <cstdint>
#include "extract/extract.h"

extern const uint32_t crcTable[256];

int16_t DrainOutputBuffer();             // 0 or RC_WRITE_FAILED
void AddToCrc(const uint8_t* data, uint16_t count);
void FinishOutputFile();                 // stamps and closes outFile
ResultCode DecodeEntry();
// Whole 2048-byte blocks of the entry read straight into `into` (at most
// `most` bytes) once the current block is used up, counted as delivered;
// returns their count, or 0 when no whole block remains or none was read.
int32_t ReadWholeBlocks(uint8_t* into, int32_t most);

ResultCode ExtractEntry(EntryOutcome* outcome);   // sets its fate
ResultCode CreateOutputFile(const char* path, bool onlyNew);
void FormatEntryMessage(const char* format);   // "%s" is entryName, cut to fit
void MakeDestinationDirectories();
void MakeEntryDirectories(char* name);
void RememberDirectory(const char* chain);
