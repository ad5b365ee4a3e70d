// The compressed input reader's common path, inline for the decoder: bytes
// of the current block taken while the entry and the block last.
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

// How many bytes from inPtr on NextInputByte would deliver before it has
// to read a block or reaches the entry's end.
static inline int32_t InputBytesReady() {
    int32_t ready = state.compressedLeft > 0 ? state.compressedLeft : 0;
    return ready < state.inCount ? ready : state.inCount;
}

// Counts count of those bytes (1 to InputBytesReady()) as delivered, as
// that many calls of NextInputByte would, the last one left in inputByte.
static inline void InputBytesTaken(int32_t count) {
    state.inPtr += count;
    state.inCount = (int16_t)(state.inCount - count);
    state.compressedLeft -= count;
    state.inputByte = state.inPtr[-1];
}
