// The extraction driver: walks the central directory and extracts every
// entry into the current directory, warning on a bad CRC and stopping, with
// a message, on any other failure; each entry's outcome goes to the outcome
// channel.
#include <cerrno>
#include <cstring>
#include "archive/archive.h"
#include "extract/entry_outcome.h"
#include "format/entry_names.h"
#include "extract/extract_internal.h"
#include "ui/ui.h"

enum { DIRECTORY_COPY_SIZE = 500 };   // the name handed to MakeEntryDirectories

// Formats format, whose one "%s" stands for entryName, into messageText,
// in the name's coding: the name as shown (CopyShowableName), cut so that
// the text fits.
void FormatEntryMessage(const char* format) {
    char name[MESSAGE_TEXT_SIZE];
    int room = MESSAGE_TEXT_SIZE - (lstrlen(format) - 2);
    CopyShowableName(name, room, state.entryName, state.entryNameCoding);
    wsprintf(state.messageText, format, name);
}

// Shows format, formatted with the current entry's name, as a warning in
// the name's coding.
static void ShowEntryWarning(const char* format) {
    FormatEntryMessage(format);
    ShowWarningIn(state.messageText, state.entryNameCoding);
}

// Moves *stream to the absolute position, opening it over the program's
// own file first if it is not open: it stays open for the whole
// extraction. Returns RC_OK, RC_BAD_ARCHIVE (open, but the position cannot
// be reached) or RC_OPEN_FAILED (no stream).
static ResultCode OpenStreamAt(FILE** stream, uint32_t position) {
    if (!*stream) *stream = fopen(state.archivePath, "rb");
    if (!*stream) {
        state.systemError = errno;
        return RC_OPEN_FAILED;
    }
    if (position > 0x7FFFFFFF) return RC_BAD_ARCHIVE;
    // A stream that stands there already is not moved: a seek drops what
    // the stream has read ahead, and entries that follow one another (an
    // empty entry's next header) would each cost a system call.
    if (ftell(*stream) == (long)position) return RC_OK;
    return fseek(*stream, (long)position, SEEK_SET) == 0 ? RC_OK : RC_BAD_ARCHIVE;
}

// Closes archiveStream and directoryStream where they are open and forgets
// them, so that each is set only while open.
void CloseHeaderStreams() {
    if (state.archiveStream) fclose(state.archiveStream);
    if (state.directoryStream) fclose(state.directoryStream);
    state.archiveStream = nullptr;
    state.directoryStream = nullptr;
}

// Reads the central header at nextCentralPos and moves nextCentralPos on to
// the header after it. The headers come through directoryStream, opened at
// nextCentralPos for the first one and reading on from there, while the
// local headers have archiveStream: through one stream both would seek back
// and forth, and its buffer would be read again for every header. Returns
// RC_OK, RC_BAD_ARCHIVE or RC_OPEN_FAILED.
ResultCode ReadNextCentralHeader() {
    if (!state.directoryStream) {
        ResultCode opened = OpenStreamAt(&state.directoryStream, (uint32_t)state.nextCentralPos);
        if (opened != RC_OK) {
            if (state.directoryStream) fclose(state.directoryStream);   // seek again next time
            state.directoryStream = nullptr;
            return opened;
        }
    }
    ResultCode result = ReadCentralHeader(state.directoryStream);
    const CentralDirHeader& header = state.centralHeader;
    if (result == RC_OK)
        state.nextCentralPos += (int32_t)(sizeof header + header.nameLength + header.extraLength +
                                          header.commentLength);
    else
        state.nextCentralPos = (int32_t)ftell(state.directoryStream);
    return result;
}

// Reads the current entry's local header, compared with its central header
// (see ReadLocalHeader; entryName keeps the central name). Returns RC_OK,
// RC_BAD_ARCHIVE (short record or wrong signature) or RC_OPEN_FAILED.
ResultCode ReadEntryLocalHeader(bool* agrees) {
    *agrees = false;
    ResultCode result = OpenStreamAt(&state.archiveStream, state.centralHeader.localHeaderOffset);
    if (result == RC_OPEN_FAILED) return result;
    if (result == RC_OK) result = ReadLocalHeader(state.archiveStream, agrees);
    return result;
}

void ReportEntryOutcome(const EntryOutcome& outcome) {
    if (state.outcomeReader) state.outcomeReader(outcome);
}

EntryOutcome CurrentEntryOutcome(uint16_t index, ResultCode result, EntryFate fate) {
    EntryOutcome outcome = {};
    outcome.index = index;
    outcome.name = state.entryName;
    outcome.coding = state.entryNameCoding;
    outcome.result = result;
    outcome.fate = fate;
    return outcome;
}

// Reports outcome, with the system's error when its result comes from a
// system call that failed (a create, a write, an open), and passes its
// result on.
static ResultCode Report(EntryOutcome outcome) {
    ResultCode result = outcome.result;
    bool systemCall =
        result == RC_CREATE_FAILED || result == RC_WRITE_FAILED || result == RC_OPEN_FAILED;
    if (systemCall && outcome.fate == FATE_FAILED) outcome.systemError = state.systemError;
    ReportEntryOutcome(outcome);
    return result;
}

// Stops the walk at entry index on an archive that cannot be read or opened
// any more, with the program's archive warning so that the stop never looks
// like an end; the entry's name is known when named.
static ResultCode StopOnArchive(uint16_t index, ResultCode result, bool named) {
    ShowWarning(ARCHIVE_WARNING);
    EntryOutcome outcome = CurrentEntryOutcome(index, result, FATE_FAILED);
    if (!named) outcome.name = nullptr;
    return Report(outcome);
}

// Refuses entry index, whose local header was read, by the gate's rule
// refusal: headers that disagree or bytes that overlap stop the walk with
// the archive warning; a bad local header, with the entry's error message.
static ResultCode RefuseEntry(uint16_t index, EntryRefusal refusal) {
    if (refusal == REFUSED_LOCAL_HEADER)
        ShowEntryWarning("An error occurred while\nextracting %s.\nUnable to continue.");
    else
        ShowWarning(ARCHIVE_WARNING);   // lastResult stays RC_OK: every read succeeded
    EntryOutcome outcome = CurrentEntryOutcome(index, RC_BAD_ARCHIVE, FATE_REFUSED);
    outcome.refusal = refusal;
    return Report(outcome);
}

// Extracts entry index, whose headers the gate has let through, with
// archiveHandle open: its directories, then its file. Warns on a bad CRC
// and on any failure, and reports its outcome. Returns RC_OK when the walk
// goes on (a bad CRC, a file kept), else the result that stops it.
static ResultCode ExtractAdmittedEntry(uint16_t index) {
    char name[DIRECTORY_COPY_SIZE];
    lstrcpyn(name, state.entryName, DIRECTORY_COPY_SIZE);
    MakeEntryDirectories(name);
    EntryOutcome outcome = CurrentEntryOutcome(index, RC_OK, FATE_FAILED);
    outcome.result = state.lastResult = ExtractEntry(&outcome);
    if (outcome.result == RC_BAD_CRC) {
        ShowEntryWarning("%s:  Bad CRC");
    } else if (outcome.result != RC_OK) {
        ShowEntryWarning("An error occurred while\nextracting %s.\nUnable to continue.");
        return Report(outcome);
    }
    Report(outcome);
    // The entry went on, so its file or directory was made or found
    // there: the chain made for it exists.
    RememberDirectory(state.madeDirectory);
    return RC_OK;
}

// The entry loop of ExtractAll, with the entries' bounds gathered, and
// archiveStream and archiveHandle opened at the first entry and left open.
static ResultCode ExtractEntries() {
    state.nextCentralPos = (int32_t)state.endRecord.centralDirOffset;
    state.knownDirectoryCount = 0;   // the user may have changed the destination since
    state.madeDirectory[0] = 0;
    for (uint16_t index = 0; index < state.endRecord.totalEntries; ++index) {
        state.percentShown = 0;
        state.bytesDone = 0;
        state.systemError = 0;
        state.lastResult = ReadNextCentralHeader();
        if (state.lastResult != RC_OK) return StopOnArchive(index, state.lastResult, false);

        bool agrees = false;
        ResultCode localRead = ReadEntryLocalHeader(&agrees);
        if (localRead == RC_OPEN_FAILED) {
            state.lastResult = localRead;
            return StopOnArchive(index, localRead, true);
        }
        EntryRefusal refusal = HeaderRefusal(localRead, agrees);
        if (refusal != REFUSED_NOT) return RefuseEntry(index, refusal);
        if (state.archiveHandle < 1) {
            state.lastResult = OpenArchiveHandle(state.archivePath);
            if (state.lastResult != RC_OK) return StopOnArchive(index, state.lastResult, true);
        }
        ResultCode result = ExtractAdmittedEntry(index);
        if (result != RC_OK) return result;
    }
    return RC_OK;
}

// Extracts every entry, in central directory order, into the current
// directory, under the names the Contents list shows, reading the whole
// archive through two streams (the central headers and the local ones) and
// one handle (the data). An
// entry whose local header disagrees with its central header, or whose
// bytes overlap another entry's or the central directory, stops it with the
// archive warning. Expects endRecord from the walk at start-up, the
// destination current, destDir its full path ending in "\", the progress
// window open and the streams closed; leaves them all closed. Returns RC_OK
// when every entry was processed (bad CRCs and declined overwrites
// included), else the result that stopped it; every stop is shown to the
// user.
ResultCode ExtractAll() {
    state.systemError = 0;
    ResultCode result = GatherEntryBounds();
    state.lastResult = result;
    state.archiveHandle = -1;
    if (result == RC_NO_MEMORY) {
        ShowWarning(ALLOCATION_WARNING);
        EntryOutcome outcome = CurrentEntryOutcome(0, result, FATE_FAILED);
        outcome.name = nullptr;
        ReportEntryOutcome(outcome);
    } else if (result != RC_OK) {
        StopOnArchive(0, result, false);
    } else {
        result = ExtractEntries();
    }
    CloseHeaderStreams();
    if (state.archiveHandle >= 1) _close(state.archiveHandle);
    state.archiveHandle = -1;
    ReleaseEntryBounds();
    return result;
}
