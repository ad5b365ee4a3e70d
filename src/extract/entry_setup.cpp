// Entry set-up: the entry gate, whose rules decide an entry's fate from its
// headers and name for extraction, unspool check and unspool pack alike; and
// from the current entry's headers to its open output file and decoding,
// with the progress labels and the overwrite question.
#include <cerrno>
#include <cstring>
#include "archive/archive.h"
#include "extract/entry_outcome.h"
#include "format/entry_names.h"
#include "extract/extract_internal.h"
#include "ui/ui.h"

enum { NAME_COPY_SIZE = 500 };   // working copies of entryName: label, directory

// Opens path (the program's own file) for the low-level block reads of the
// input reader into archiveHandle. Returns RC_OK or RC_OPEN_FAILED.
ResultCode OpenArchiveHandle(const char* path) {
    state.heldBlock = -1;
    state.archiveHandle = _open(path, O_RDONLY | O_BINARY);
    if (state.archiveHandle >= 1) return RC_OK;
    state.systemError = errno;
    return RC_OPEN_FAILED;
}

// ---- the entry gate ---------------------------------------------------------

// Which rule refuses the current entry once ReadEntryLocalHeader has given
// localRead (RC_OK or RC_BAD_ARCHIVE) and agrees: a local header that is
// short or wrongly signed, one that says what the central header does not,
// or bytes that run into another entry's or the central directory
// (EntryOverlaps). REFUSED_NOT when none does.
EntryRefusal HeaderRefusal(ResultCode localRead, bool agrees) {
    if (localRead != RC_OK) return REFUSED_LOCAL_HEADER;
    if (!agrees) return REFUSED_HEADERS_DIFFER;
    if (EntryOverlaps()) return REFUSED_OVERLAPS;
    return REFUSED_NOT;
}

// True when name fits every working text that extraction puts it in under
// a destination of destinationLength characters (with its final ""): the
// entry text (329 characters), the destination joined with the name's
// directory part (327), and with that the label and question texts.
bool EntryNameFitsUnder(const char* name, int destinationLength) {
    return lstrlen(name) < ENTRY_TEXT_SIZE &&
           destinationLength + DirectoryPartLength(name) < JOINED_TEXT_SIZE;
}

// Why the gate refuses name, read in coding, under a destination of
// destinationLength characters: a fault of the name rules (EntryNameFault),
// or NAME_LONG when it does not fit extraction's working texts there.
// NAME_SAFE when it takes it.
NameFault EntryNameRefusal(const char* name, TextCoding coding, int destinationLength) {
    NameFault fault = EntryNameFault(name, coding);
    if (fault == NAME_SAFE && !EntryNameFitsUnder(name, destinationLength)) return NAME_LONG;
    return fault;
}

// EntryNameRefusal under the destination of this extraction, destDir.
NameFault DestinationNameRefusal(const char* name, TextCoding coding) {
    return EntryNameRefusal(name, coding, lstrlen(state.destDir));
}

// True when name is a directory entry's: it ends in a separator.
bool IsDirectoryName(const char* name) {
    int length = lstrlen(name);
    return length > 0 && IsSeparator(name[length - 1]);
}

// Where the current entry's data begin: after its local header, name and
// extra field (centralHeader and localHeader read).
uint32_t EntryDataStart() {
    return state.centralHeader.localHeaderOffset + (uint32_t)sizeof(LocalFileHeader) +
           (uint32_t)state.localHeader.nameLength + (uint32_t)state.localHeader.extraLength;
}

// ---- entry set-up ------------------------------------------------------------

// Creates path (in the entry name's coding) as outFile, open for binary
// writing: with onlyNew, only where nothing of that name is yet, else
// truncating an existing file. Returns RC_OK or RC_CREATE_FAILED (no file
// is left open or made then).
ResultCode CreateOutputFile(const char* path, bool onlyNew) {
    state.outFile = onlyNew ? CreateNewFileIn(path, state.entryNameCoding)
                            : CreateFileIn(path, state.entryNameCoding);
    if (state.outFile < 1) {
        state.systemError = errno;
        return RC_CREATE_FAILED;
    }
    if (!onlyNew && _setmode(state.outFile, O_BINARY) == -1) {
        state.systemError = errno;
        _close(state.outFile);
        return RC_CREATE_FAILED;
    }
    return RC_OK;
}

// Puts the entry's size and the last component of its name (the whole name
// when it has none), as shown (CopyShowableName), into the progress
// window's labels and paints them.
static void ShowEntryLabels() {
    char parts[NAME_COPY_SIZE];
    char label[NAME_COPY_SIZE];
    wsprintf(state.messageText, "%ld", (long)(int32_t)state.localHeader.uncompressedSize);
    SetProgressLabel(IDC_ENTRY_SIZE, state.messageText, TEXT_ANSI);
    lstrcpyn(parts, state.entryName, NAME_COPY_SIZE);
    const char* last = state.entryName;
    for (char* part = strtok(parts, NAME_SEPARATORS); part; part = strtok(nullptr, NAME_SEPARATORS))
        last = part;
    CopyShowableName(label, NAME_COPY_SIZE, last, state.entryNameCoding);
    SetProgressLabel(IDC_ENTRY_NAME, label, state.entryNameCoding);
    UpdateWindow(state.progressWindow);
}

// Primes the input reader at the entry's first data byte: reads the
// 2048-aligned block that holds it, unless the last read was that block
// (small entries share blocks: the one read for an entry often holds the
// next one's start, and the handle stands where the read left it). Returns
// RC_OK, RC_BAD_ARCHIVE for a position of 2^31 or more, or RC_READ_FAILED
// when the block gives no bytes or ends before the data begin.
static ResultCode PrimeInput() {
    uint32_t position = EntryDataStart();
    if ((int32_t)position < 0) return RC_BAD_ARCHIVE;
    uint32_t blockStart = position & ~(uint32_t)(BLOCK_SIZE - 1);
    int offset = (int)(position - blockStart);
    if (state.heldBlock != (int32_t)blockStart) {
        _lseek(state.archiveHandle, (long)blockStart, SEEK_SET);
        int count = _read(state.archiveHandle, state.inBuffer, BLOCK_SIZE);
        state.heldBlock = count > 0 ? (int32_t)blockStart : -1;
        state.heldCount = (int16_t)(count > 0 ? count : 0);
    }
    int count = state.heldCount;
    if (state.heldBlock < 0 || count < offset) return RC_READ_FAILED;
    state.inPtr = state.inBuffer + offset;
    state.inCount = count - offset;
    return RC_OK;
}

// Settles the current entry's CRC-32 and sizes (the central ones when a
// data descriptor follows the data), resets its progress and primes the
// input reader at its first data byte. Expects centralHeader and
// localHeader read and archiveHandle open. Returns RC_OK, or PrimeInput's
// RC_BAD_ARCHIVE or RC_READ_FAILED.
ResultCode PrepareEntryInput() {
    state.percentShown = 0;
    state.bytesDone = 0;
    if (state.localHeader.flags & FLAG_DATA_DESCRIPTOR) {
        state.localHeader.crc32 = state.centralHeader.crc32;
        state.localHeader.compressedSize = state.centralHeader.compressedSize;
        state.localHeader.uncompressedSize = state.centralHeader.uncompressedSize;
    }
    state.compressedLeft = (int32_t)state.localHeader.compressedSize;
    state.progressTotal = (int32_t)state.localHeader.uncompressedSize;
    return PrimeInput();
}

// Asks whether the existing file entryName may be overwritten. Returns
// RC_OK to go on or RC_SKIPPED when the user answers No.
static ResultCode AskOverwrite() {
    FormatEntryMessage("%s already exists in the destination \ndirectory.  Overwrite?");
    int answer = MessageBoxIn(state.mainWindow, state.messageText, state.entryNameCoding,
                              PROGRAM_CAPTION, MB_ICONQUESTION | MB_YESNO);
    return answer == IDNO ? RC_SKIPPED : RC_OK;
}

// A directory entry (its name ends in a separator) is done once its
// directory exists, which MakeEntryDirectories has seen to. Returns RC_OK,
// or RC_CREATE_FAILED when no directory of that name could be made
// (systemError: why it is not there, 0 when something else is).
static ResultCode FinishDirectoryEntry() {
    char directory[NAME_COPY_SIZE];
    lstrcpyn(directory, state.entryName, NAME_COPY_SIZE);
    int length = lstrlen(directory);
    while (length > 0 && IsSeparator(directory[length - 1]))   // the C runtime's _stat
        directory[--length] = 0;                                // refuses "DOCS\"
    if (StatIn(directory, state.entryNameCoding, &state.fileStatus) != 0) {
        state.systemError = errno;
        return RC_CREATE_FAILED;
    }
    if (!(state.fileStatus.st_mode & S_IFDIR)) {
        state.systemError = 0;
        return RC_CREATE_FAILED;
    }
    ReportProgress(state.progressTotal);   // nothing to write: the bar shows it done
    return RC_OK;
}

// Opens the current entry's file as outFile. A name not taken yet is made
// at once; only when that fails is it looked at, for the question an
// existing file needs: under Wine a look at a missing name reads its whole
// folder. Returns RC_OK, RC_SKIPPED when the user keeps the existing file,
// or RC_CREATE_FAILED.
static ResultCode OpenEntryFile() {
    if (CreateOutputFile(state.entryName, true) == RC_OK) return RC_OK;
    if (StatIn(state.entryName, state.entryNameCoding, &state.fileStatus) == 0 &&
        AskOverwrite() == RC_SKIPPED)
        return RC_SKIPPED;
    return CreateOutputFile(state.entryName, false);
}

// Extracts the current entry: expects centralHeader, localHeader and
// entryName (the central name) read, archiveHandle open, the entry's
// directories made, the progress window open and the destination current.
// A directory entry (name ending in a separator) is done once its directory
// exists. Sets outcome's fate (FATE_KEPT for a declined overwrite,
// FATE_REFUSED with the name's fault for a name the gate refuses,
// FATE_FAILED for any other failure) and returns RC_OK (also for a declined
// overwrite), RC_BAD_ARCHIVE, RC_READ_FAILED, RC_CREATE_FAILED (refused
// name, or the file cannot be created) or the result of DecodeEntry.
ResultCode ExtractEntry(EntryOutcome* outcome) {
    outcome->fate = FATE_FAILED;
    ResultCode result = PrepareEntryInput();
    if (result != RC_OK) return result;
    ShowEntryLabels();
    outcome->nameFault = DestinationNameRefusal(state.entryName, state.entryNameCoding);
    if (outcome->nameFault != NAME_SAFE) {
        outcome->fate = FATE_REFUSED;
        outcome->refusal = REFUSED_NAME;
        return RC_CREATE_FAILED;
    }

    if (IsDirectoryName(state.entryName)) {
        result = FinishDirectoryEntry();
    } else {
        result = OpenEntryFile();
        if (result == RC_SKIPPED) {
            outcome->fate = FATE_KEPT;
            return RC_OK;
        }
        if (result == RC_OK) result = DecodeEntry();
    }
    if (result == RC_OK) outcome->fate = FATE_WRITTEN;
    return result;
}
