// The compressed input reader's common path, inline for the decoder's bit
// input: one byte from the current block while the entry and the block last.
#pragma once
#include "extract/extract.h"

// Same contract as NextInputByte: 8 with the next byte in *out, or 0. Only
// the common case is handled here; block reads and the end go out of line.
static inline int16_t TakeInputByte(uint16_t* out) {
    if (state.compressedLeft > 0 && state.inCount > 0) {
        --state.compressedLeft;
        --state.inCount;
        *out = *state.inPtr++;
        return 8;
    }
    return NextInputByte(out);
}

// Copies up to most bytes that the current block already holds to `to`,
// counted against the entry as single calls of NextInputByte would be, and
// leaves the last one in inputByte. Returns how many; 0 when a block read
// (or the end of the entry) is due. Never reads the file.
uint16_t TakeBlockBytes(uint8_t* to, uint16_t most);
