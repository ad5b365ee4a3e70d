// The decoder's bit input from the reader's ready bytes: the cursor over
// them, a bit buffer as wide as a register topped up a word at a time, and
// the byte-at-a-time path where a word is not ready. The symbol loop and the
// reading of a dynamic block's header share it.
#pragma once
#include <cstddef>
#include <cstdint>
#include "inflate/inflate_internal.h"

// The loop's helpers must fold into it, so that the bit buffer, its count
// and the input cursor stay in registers.
#define LOOP_INLINE static inline __attribute__((always_inline))

// The loop's bit buffer is as wide as a register: 64 bits on the host, 32
// in the 32-bit build, where a wider one would take two of its few.
typedef uintptr_t BitWord;
enum : uint32_t { WORD_BITS = 8 * sizeof(BitWord) };

// The bytes of the current input block that the entry may still deliver,
// held in locals for the loop; taking one is what NextInputByte's common
// path does. The reader's fields are brought up to date before a byte is
// asked of NextInputByte and when the block routine ends.
struct InputCursor {
    const uint8_t* next;
    const uint8_t* end;     // of what may be taken without a block read
    const uint8_t* start;   // of what was taken since the fields were updated
};

// Points the cursor at the reader's ready bytes; nothing is taken yet.
LOOP_INLINE void LoadCursor(InputCursor& in) {
    in.start = in.next = state.inPtr;
    in.end = in.next + InputBytesReady();
}

// Counts the bytes the cursor has taken in the reader's fields.
LOOP_INLINE void StoreCursor(InputCursor& in) {
    if (in.next == in.start) return;
    InputBytesTaken((int32_t)(in.next - in.start));
    in.start = in.next;
}

// The loop's bit buffer is topped up several bytes at a time from bytes of
// the block that are already read, so most codes find their bits waiting.
// Bytes taken early change nothing that can be seen: a block is still read
// only when a step needs a bit beyond the bytes ready, exactly when the
// byte-at-a-time rule would read it. Above count the buffer may hold the
// low bits of the next byte of the block (see FillBits).

// The word of the bytes at p, the first of them lowest (the compiler makes
// it one load where that is the machine's order).
LOOP_INLINE BitWord LoadWord(const uint8_t* p) {
    uint32_t low =
        (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    if (sizeof(BitWord) == 4) return low;
    uint32_t high =
        (uint32_t)p[4] | (uint32_t)p[5] << 8 | (uint32_t)p[6] << 16 | (uint32_t)p[7] << 24;
    return (BitWord)((uint64_t)high << 32 | low);
}

// Tops the buffer up to WORD_BITS - 8 bits or more from the next word of
// the block, which must be ready. The part of its last byte that does not
// fit lands above count, where the next byte ORed in repeats it.
// Only the count's bits below WORD_BITS are read, so that the fast loops
// may leave higher ones set (see DropWordBits).
LOOP_INLINE void FillBits(InputCursor& in, BitWord& buffer, uint32_t& count) {
    buffer |= LoadWord(in.next) << (count & (WORD_BITS - 1));
    in.next += (~count & (WORD_BITS - 1)) >> 3;   // whole bytes that fit
    count |= WORD_BITS - 8;                       // count + 8 per byte taken
}

// FillBits when a word of the block is ready; leaves the buffer alone otherwise.
LOOP_INLINE void TopUpBits(InputCursor& in, BitWord& buffer, uint32_t& count) {
    if (in.end - in.next >= (ptrdiff_t)sizeof(BitWord)) FillBits(in, buffer, count);
}

// The byte-at-a-time part of NeedBits, on the reader's fields: bytes
// through NextInputByte's path until n bits are held. Kept apart and given
// its bits by value, so that the loop's bit state can stay in registers.
struct HeldBits {
    BitWord buffer;
    uint32_t count;
};

static HeldBits FetchBytes(HeldBits held, uint32_t n) {
    while (held.count < n) {
        if (TakeInputByte(&state.inputByte) == 0) ++state.inputOverrun;
        held.buffer |= (BitWord)state.inputByte << held.count;
        held.count += 8;
    }
    return held;
}

// EnsureBits on the cursor (n at most 16): from the block while a word of
// it is ready, otherwise one byte at a time through NextInputByte, asked
// for at the same moments as the byte-at-a-time rule asks.
LOOP_INLINE void NeedBits(InputCursor& in, BitWord& buffer, uint32_t& count, uint32_t n) {
    if (count >= n) return;
    TopUpBits(in, buffer, count);
    if (count >= n) return;
    StoreCursor(in);
    HeldBits held = FetchBytes({buffer, count}, n);
    buffer = held.buffer;
    count = held.count;
    LoadCursor(in);
}

// Hands the whole bytes taken from the block since the last byte-at-a-time
// fetch back to it, so that the bits left fit bitBuffer: what stays is the
// rest of the bits held then, 32 at most. Whatever reads on takes the bytes
// again. The reader's fields are brought up to date.
LOOP_INLINE void ReturnWholeBytes(InputCursor& in, BitWord& buffer, uint32_t& count) {
    while (count >= 8 && in.next > in.start) {
        --in.next;
        count -= 8;
    }
    if (count < WORD_BITS) buffer &= ((BitWord)1 << count) - 1;
    StoreCursor(in);
}
