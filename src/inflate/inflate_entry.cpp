// The decoder driver: one entry's Deflate stream decoded block by block,
// and the last partial window handed on once the final block is done.
#include "inflate/inflate.h"
#include "inflate/inflate_internal.h"

// Reads a block's header bits and decodes the block. *lastBlock receives
// its final-block bit, whatever the type. Returns the block's result;
// INFLATE_BAD_BLOCK for type 3, INFLATE_BAD_DATA when the block used bits
// from past the entry's compressed bytes.
InflateResult DecodeBlock(uint16_t* lastBlock) {
    uint32_t buffer = state.bitBuffer, count = state.bitCount;
    EnsureBits(buffer, count, 1);
    *lastBlock = (uint16_t)(buffer & 1);
    DropBits(buffer, count, 1);
    EnsureBits(buffer, count, 2);
    uint32_t type = buffer & 3;
    DropBits(buffer, count, 2);
    state.bitBuffer = buffer;
    state.bitCount = (uint16_t)count;

    InflateResult result = INFLATE_BAD_BLOCK;
    if (type == 0) result = CopyStoredBlock();
    else if (type == 1) result = DecodeFixedBlock();
    else if (type == 2) result = DecodeDynamicBlock();
    if (result == INFLATE_OK && UsedBitsPastEnd(state.bitCount)) result = INFLATE_BAD_DATA;
    return result;
}

// Decodes the current entry's whole stream into decodeWindow, handing each
// full window to FlushWindow and, at the end, the rest to FlushLastWindow.
// Expects the input reader primed and progressTotal, the declared size,
// set. Returns INFLATE_OK, or the failing block's result (INFLATE_BAD_DATA
// for more bytes than declared) with the window bytes since the last full
// window not passed on.
InflateResult InflateEntry() {
    state.bitBuffer = 0;
    state.bytesDone = 0;
    state.windowPos = 0;
    state.bitCount = 0;
    state.inputOverrun = 0;
    uint16_t lastBlock = 0;
    do {
        InflateResult result = DecodeBlock(&lastBlock);
        if (result != INFLATE_OK) return result;
    } while (!lastBlock);
    uint32_t filled = state.windowPos & (WINDOW_SIZE - 1);
    if (!OutputHasRoom(filled)) return INFLATE_BAD_DATA;
    FlushLastWindow(decodeWindow + state.windowPos - filled, (uint16_t)filled);
    return INFLATE_OK;
}
