// Extraction as the dialogs and the unspool tool drive it: the destination
// made and entered, every entry extracted into it, the entry gate, and the
// steps of one entry for a caller that decodes without writing (unspool check).
#pragma once
#include "extract/entry_outcome.h"
#include "frame/state.h"

// The working copies of destDir in which its directory chain is made: the
// chain of a destination this long or longer is not made.
enum { DEST_WORK_SIZE = 128 };

// The working texts of an entry's directories and of its set-up.
enum {
    ENTRY_TEXT_SIZE = 330,     // the entry name, later the joined path to cut
    JOINED_TEXT_SIZE = 328,    // destDir and directory part, later the prefix
};

bool EnterDestDir();                     // makes and enters destDir, ends it in "\"
ResultCode ExtractAll();                 // every entry into the current directory

// One entry's steps, in the order in which ExtractAll takes them.
// The two header readers leave their streams open for the next entry.
ResultCode ReadNextCentralHeader();      // at nextCentralPos, which moves on
ResultCode ReadEntryLocalHeader(bool* agrees);  // the current entry's, against its central one
void CloseHeaderStreams();               // both header streams, where open
ResultCode OpenArchiveHandle(const char* path);
ResultCode PrepareEntryInput();          // sizes settled, input reader primed
ResultCode ProduceEntryData();           // DecodeEntry without finishing outFile
bool EntryIsEncrypted();                 // flag bit 0: decoded as a method unknown
bool EntryCameOutShort();                // fewer bytes than the declared size

// The entry gate: the rules that decide an entry's fate before any of its
// data is read, for extraction, unspool check and unspool pack alike.
EntryRefusal HeaderRefusal(ResultCode localRead, bool agrees);   // after ReadEntryLocalHeader
bool EntryNameFitsUnder(const char* name, int destinationLength);   // extraction's working texts
NameFault EntryNameRefusal(const char* name, TextCoding coding, int destinationLength);
NameFault DestinationNameRefusal(const char* name, TextCoding coding);   // under destDir
bool IsDirectoryName(const char* name);  // ends in a separator
uint32_t EntryDataStart();               // the current entry's first data byte
