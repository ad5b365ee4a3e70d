// Stored blocks: LEN bytes after a byte boundary, copied to the window as
// they come, with each full window handed on.
#include <cstring>
#include "inflate/inflate_internal.h"

// Copies the rest of a block of type 0 (its three header bits are gone).
// Returns INFLATE_OK with windowPos and the bit state written back, or
// INFLATE_BAD_DATA when NLEN is not the complement of LEN, or the block
// runs on past the entry's compressed bytes or its declared size.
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
        // Runs straight from the input block while it holds them; a block
        // read or the entry's end goes through the bit input byte by byte.
        // The bit buffer is empty here, so the bytes and their order match.
        uint32_t run = 0;
        if (count == 0) {
            run = (uint32_t)InputBytesReady();
            if (run > length) run = length;
            if (run > WindowEnd(w) - w) run = WindowEnd(w) - w;
            if (run != 0) {
                memcpy(decodeWindow + w, state.inPtr, run);
                InputBytesTaken((int32_t)run);
            }
        }
        if (run == 0) {
            EnsureBits(buffer, count, 8);
            decodeWindow[w] = (uint8_t)buffer;
            DropBits(buffer, count, 8);
            run = 1;
        }
        w += run;
        length -= run;
        if ((w & (WINDOW_SIZE - 1)) == 0 && !HandOnFullWindow(w, count)) return INFLATE_BAD_DATA;
    }
    state.windowPos = (uint16_t)w;
    state.bitBuffer = buffer;
    state.bitCount = (uint16_t)count;
    return INFLATE_OK;
}
