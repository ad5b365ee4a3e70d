// What the Deflate decoder takes from extraction, and nothing more: the
// current entry's compressed bytes (the input reader, its common path inline)
// and the hand-over of each filled stretch of decodeWindow to the output.
#pragma once
#include <cstdint>
#include "frame/state.h"

// Delivers the entry's next compressed byte into *out and returns 8, or
// returns 0 once the entry's size is used up or the file gives no more.
int16_t NextInputByte(uint16_t* out);

// Passes the first count bytes of window, one of decodeWindow's two, on to
// the output file.
void FlushWindow(const uint8_t* window, uint16_t count);

// FlushWindow for the entry's last window, whose every byte may be written
// at once (outBuffer is left empty).
void FlushLastWindow(const uint8_t* window, uint16_t count);

// True when count more bytes keep the entry within the size its headers
// declare; a stream that would produce more is bad data.
bool OutputHasRoom(uint32_t count);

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
    UNSPOOL_ASSERT(count >= 1 && count <= InputBytesReady());
    state.inPtr += count;
    state.inCount -= count;
    state.compressedLeft -= count;
    state.inputByte = state.inPtr[-1];
}
