// Reading the archive directory: the record readers, the end-record search
// and the directory walk with its contents listing.
#pragma once
#include <cstdint>
#include "frame/state.h"

int16_t ReadArchiveByte();               // next byte of archiveStream, -1 at end
void ReadEntryName(uint16_t count);      // consumes count bytes into entryName
void SkipBytes(uint16_t count);          // consumes count bytes
int32_t FindEndRecord();                 // position of the end record, 0: none
ResultCode ReadEndRecord();              // finds, reads and checks endRecord
ResultCode ReadCentralHeader();          // one central header with its parts
ResultCode ScanArchive();                // the walk; lists when listing is 1
