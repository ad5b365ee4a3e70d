// Entry decoding: a stored entry copied in runs, or a deflated one decoded,
// then the last bytes written, the file finished and its CRC-32 checked.
#include <cstring>
#include "extract/decoder_io.h"
#include "extract/extract_internal.h"
#include "inflate/inflate.h"
#include "ui/ui.h"

// Copies the entry's compressed bytes, which are its data, to the output:
// each run as long as both the input block and the room in outBuffer allow,
// with one progress report per run (the percentages come out as they would
// byte by byte). Between blocks, while whole blocks of the entry remain,
// up to a window of them is read into decodeWindow at once and passed on
// by FlushWindow, with a report after each piece it moves. Stops early
// once a write has failed.
static void CopyStoredEntry() {
    while (state.writeError == 0) {
        int32_t run = InputBytesReady();
        if (run == 0) {   // the block is used up: whole blocks, the next byte, or the end
            int32_t blocks = ReadWholeBlocks(decodeWindow, WINDOW_SIZE);
            if (blocks != 0) {
                FlushWindow(decodeWindow, (uint16_t)blocks);
                continue;
            }
            uint16_t byte = 0;
            if (NextInputByte(&byte) == 0) break;
            *state.outPtr = (uint8_t)byte;
            run = 1;
        } else {
            int32_t room = BLOCK_SIZE - state.outCount;
            if (run > room) run = room;
            memcpy(state.outPtr, state.inPtr, (size_t)run);
            InputBytesTaken(run);
        }
        state.outPtr += run;
        state.outCount = (int16_t)(state.outCount + run);
        if (state.outCount == BLOCK_SIZE) DrainOutputBuffer();
        state.bytesDone = (int32_t)((uint32_t)state.bytesDone + (uint32_t)run);
        ReportProgress(state.bytesDone);
    }
}

// True when the current entry's headers mark its data encrypted (flag bit
// 0, in either header): the program cannot decrypt, and what it would
// write is the ciphertext, or a file that no other reader gives out
// without a password.
bool EntryIsEncrypted() {
    return ((state.localHeader.flags | state.centralHeader.flags) & FLAG_ENCRYPTED) != 0;
}

// True when the entry's data came out shorter than the uncompressed size
// its headers declare (progressTotal): a stored entry whose compressed size
// is the smaller one, or a stream that ends early.
bool EntryCameOutShort() {
    return (uint32_t)state.bytesDone < (uint32_t)state.progressTotal;
}

// Produces the entry's data into outFile through the output buffer, never
// more than progressTotal bytes (more is RC_DECODE_ERROR), and compares its
// CRC-32, leaving outFile open: the part of DecodeEntry that unspool check
// runs with outFile on a sink, which judges the length itself
// (EntryCameOutShort). An encrypted entry counts as one of a method the
// program cannot decode. Expects what DecodeEntry does. Returns RC_OK,
// RC_BAD_CRC, RC_DECODE_ERROR, RC_DECODE_NO_MEMORY, RC_WRITE_FAILED or
// RC_BAD_METHOD (nothing read or written then).
ResultCode ProduceEntryData() {
    state.outCount = 0;
    state.outPtr = state.outBuffer;
    state.crc = 0xFFFFFFFF;
    state.writeError = 0;
    ReportProgress(0);

    ResultCode result = RC_OK;
    if (EntryIsEncrypted()) {
        return RC_BAD_METHOD;
    } else if (state.localHeader.method == METHOD_STORED) {
        if (!OutputHasRoom((uint32_t)state.compressedLeft)) {   // more data than the size says
            state.compressedLeft = state.progressTotal;
            result = RC_DECODE_ERROR;
        }
        CopyStoredEntry();
    } else if (state.localHeader.method == METHOD_DEFLATED) {
        InflateResult inflated = InflateEntry();
        if (inflated == INFLATE_NO_MEMORY) result = RC_DECODE_NO_MEMORY;
        else if (inflated != INFLATE_OK) result = RC_DECODE_ERROR;
    } else {
        return RC_BAD_METHOD;
    }

    if (state.writeError != 0 || DrainOutputBuffer() != 0) return RC_WRITE_FAILED;
    if (result != RC_OK) return result;
    state.crc = ~state.crc;
    return state.crc == state.localHeader.crc32 ? RC_OK : RC_BAD_CRC;
}

// Expects outFile open, the input reader primed, localHeader and
// progressTotal set and bytesDone 0. Produces the entry's data and returns
// RC_OK, RC_BAD_CRC, RC_DECODE_ERROR (also for data shorter than declared,
// whatever their CRC-32) or RC_DECODE_NO_MEMORY with the file stamped and
// closed, or RC_WRITE_FAILED / RC_BAD_METHOD with it closed but not stamped
// (holding what was written before, or nothing).
ResultCode DecodeEntry() {
    ResultCode result = ProduceEntryData();
    if ((result == RC_OK || result == RC_BAD_CRC) && EntryCameOutShort()) result = RC_DECODE_ERROR;
    if (result == RC_WRITE_FAILED || result == RC_BAD_METHOD) _close(state.outFile);
    else FinishOutputFile();
    return result;
}
