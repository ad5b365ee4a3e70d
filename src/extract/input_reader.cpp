// The compressed input reader: the current entry's data one byte at a time,
// counted against its compressed size, from 2048-byte blocks of the archive.
#include "extract/decoder_io.h"
#include "extract/extract_internal.h"

// Reads the entry's next block for NextInputByte and points inPtr at it;
// returns the bytes read (0 or less for none). While two whole blocks or
// more of the entry are still to come, up to READ_AHEAD_BLOCKS whole ones
// come in one read into readAhead (block by block, a 200 MB entry would
// take 100,000 reads), the bytes the blocks read one by one would give; when
// that read gives nothing, one block is read as before, so that a file
// that fails part way gives exactly the blocks before the failure.
static int ReadNextBlocks() {
    state.heldBlock = -1;   // the handle moves on
    int32_t left = state.compressedLeft + 1;   // the byte asked for is counted already
    if (left >= 2 * BLOCK_SIZE) {
        int32_t want = left < (int32_t)sizeof state.readAhead ? left - left % BLOCK_SIZE
                                                              : (int32_t)sizeof state.readAhead;
        int count = _read(state.archiveHandle, state.readAhead, (unsigned)want);
        if (count > 0) {
            state.inPtr = state.readAhead;
            return count;
        }
    }
    int count = _read(state.archiveHandle, state.inBuffer, BLOCK_SIZE);
    state.inPtr = state.inBuffer;
    return count;
}

// Delivers the entry's next compressed byte into *out (zero-extended) and
// returns 8, or returns 0 with *out unchanged when the entry's size is used
// up or the file gives nothing more. Every call counts against
// compressedLeft; a block is read only when the last one is used up.
int16_t NextInputByte(uint16_t* out) {
    if (state.compressedLeft-- <= 0) return 0;
    if (state.inCount == 0) {
        int count = ReadNextBlocks();
        if (count <= 0) return 0;   // the block stays empty: the next call reads again
        state.inCount = count;
    }
    *out = *state.inPtr++;
    --state.inCount;
    return 8;
}

// Reads as many whole blocks as fit in `most` with one call, so that a
// stored entry's data moves in long reads while the archive handle stays
// at a multiple of 2048 between them. The last byte read is left in
// inputByte, as byte-wise delivery would leave it.
int32_t ReadWholeBlocks(uint8_t* into, int32_t most) {
    if (state.inCount != 0 || state.compressedLeft < BLOCK_SIZE) return 0;
    int32_t want = state.compressedLeft < most ? state.compressedLeft : most;
    state.heldBlock = -1;   // the handle moves on
    int count = _read(state.archiveHandle, into, (unsigned)(want - want % BLOCK_SIZE));
    if (count <= 0) return 0;   // left to NextInputByte, which ends the entry
    state.compressedLeft -= count;
    state.inputByte = into[count - 1];
    return count;
}
