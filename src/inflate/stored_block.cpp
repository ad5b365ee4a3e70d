// Stored blocks: LEN bytes after a byte boundary, copied to the window as
// they come, with each full window handed on.
#include "inflate/inflate_internal.h"

// Copies the rest of a block of type 0 (its three header bits are gone).
// Returns INFLATE_OK with windowPos and the bit state written back, or
// INFLATE_BAD_DATA when NLEN is not the complement of LEN or the block
// runs on past the entry's compressed bytes.
InflateResult CopyStoredBlock() {
    uint32_t w = state.windowPos, buffer = state.bitBuffer, count = state.bitCount;
    DropBits(buffer, count, count % 8);
    EnsureBits(buffer, count, 16);
    uint32_t length = buffer & 0xFFFF;
    DropBits(buffer, count, 16);
    EnsureBits(buffer, count, 16);
    if ((~buffer & 0xFFFF) != length) return INFLATE_BAD_DATA;
    DropBits(buffer, count, 16);

    while (length != 0) {
        // Bytes the bit buffer still holds come first, then whole runs
        // straight from the input block, the same bytes in the same order.
        uint32_t room = WINDOW_SIZE - w;
        uint32_t run = 0;
        if (count == 0) run = TakeBlockBytes(decodeWindow + w, (uint16_t)(length < room ? length : room));
        if (run == 0) {
            EnsureBits(buffer, count, 8);
            decodeWindow[w] = (uint8_t)buffer;
            DropBits(buffer, count, 8);
            run = 1;
        }
        w += run;
        length -= run;
        if (w == WINDOW_SIZE) {
            if (UsedBitsPastEnd(count)) return INFLATE_BAD_DATA;
            FlushWindow(WINDOW_SIZE);
            w = 0;
        }
    }
    state.windowPos = (uint16_t)w;
    state.bitBuffer = buffer;
    state.bitCount = (uint16_t)count;
    return INFLATE_OK;
}
