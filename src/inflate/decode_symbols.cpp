// Code decoding and the sliding window: literal/length and distance codes
// of one block looked up in its tables, literals stored, back-references
// copied within decodeWindow, and each full window handed to FlushWindow.
#include <cstring>
#include "inflate/inflate_internal.h"

// The loop's helpers must fold into it, so that the bit buffer, its count
// and the input cursor stay in registers.
#define LOOP_INLINE static inline __attribute__((always_inline))

// Stands in for a code with no lengths at all: every lookup meets OP_INVALID.
static const CodeTableEntry missingTable[1] = {{OP_INVALID, 0, {0}}};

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

// The loop's bit buffer is 64 bits wide and is topped up several bytes at a
// time from bytes of the block that are already read, so most codes find
// their bits waiting. Bytes taken early change nothing that can be seen: a
// block is still read only when a step needs a bit beyond the bytes ready,
// exactly when the byte-at-a-time rule would read it. Above count the
// buffer may hold the low bits of the next byte of the block (see TopUpBits).

// Tops the buffer up to 56 to 63 bits when eight bytes of the block are
// ready; leaves it alone otherwise. The part of the eighth byte that does
// not fit lands above count, where the next byte ORed in repeats it.
LOOP_INLINE void TopUpBits(InputCursor& in, uint64_t& buffer, uint32_t& count) {
    if (in.end - in.next < 8) return;
    const uint8_t* p = in.next;
    uint64_t word = (uint64_t)p[0] | (uint64_t)p[1] << 8 | (uint64_t)p[2] << 16 |
                    (uint64_t)p[3] << 24 | (uint64_t)p[4] << 32 | (uint64_t)p[5] << 40 |
                    (uint64_t)p[6] << 48 | (uint64_t)p[7] << 56;
    buffer |= word << count;
    in.next += (63 - count) >> 3;   // whole bytes that fit
    count |= 56;                    // count + 8 per byte taken
}

// The byte-at-a-time part of NeedBits, on the reader's fields: bytes
// through NextInputByte's path until n bits are held. Kept apart and given
// its bits by value, so that the loop's bit state can stay in registers.
struct HeldBits {
    uint64_t buffer;
    uint32_t count;
};

static HeldBits FetchBytes(HeldBits held, uint32_t n) {
    while (held.count < n) {
        if (TakeInputByte(&state.inputByte) == 0) ++state.inputOverrun;
        held.buffer |= (uint64_t)state.inputByte << held.count;
        held.count += 8;
    }
    return held;
}

// EnsureBits on the cursor (n at most 16): from the block while eight of
// its bytes are ready, otherwise one byte at a time through NextInputByte,
// asked for at the same moments as the byte-at-a-time rule asks.
LOOP_INLINE void NeedBits(InputCursor& in, uint64_t& buffer, uint32_t& count, uint32_t n) {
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
LOOP_INLINE void ReturnWholeBytes(InputCursor& in, uint64_t& buffer, uint32_t& count) {
    while (count >= 8 && in.next > in.start) {
        --in.next;
        count -= 8;
    }
    buffer &= ((uint64_t)1 << count) - 1;
    StoreCursor(in);
}

// DropBits on the loop's 64-bit buffer.
LOOP_INLINE void DropBits(uint64_t& buffer, uint32_t& count, uint32_t n) {
    buffer >>= n;
    count -= n;
}

// Looks up the next code in table (root width rootBits, rootMask its low
// bits), descending through links, and drops its bits. Returns the final
// slot, or none for OP_INVALID.
LOOP_INLINE const CodeTableEntry* WalkTable(InputCursor& in, const CodeTableEntry* table,
                                            uint32_t rootBits, uint32_t rootMask,
                                            uint64_t& buffer, uint32_t& count) {
    NeedBits(in, buffer, count, rootBits);
    const CodeTableEntry* slot = &table[buffer & rootMask];
    while (slot->op > OP_LINK) {
        if (slot->op == OP_INVALID) return nullptr;
        DropBits(buffer, count, slot->bits);
        uint32_t width = slot->op - OP_LINK;
        NeedBits(in, buffer, count, width);
        slot = &slot->subTable[buffer & lowBitMask[width]];
    }
    DropBits(buffer, count, slot->bits);
    return slot;
}

// Copies piece bytes from `from`, which lies at least eight bytes before
// `to`, with the effect of a loop over the bytes in increasing order: eight
// at a time, each move reading only bytes already final, the last move
// ending at the piece's end. Nothing outside the piece is touched.
LOOP_INLINE void CopyBehind(uint8_t* to, const uint8_t* from, uint32_t piece) {
    if (piece < 8) {   // the source ends before the destination starts
        if (piece >= 4) {
            uint32_t head, tail;
            memcpy(&head, from, 4);
            memcpy(&tail, from + piece - 4, 4);
            memcpy(to, &head, 4);
            memcpy(to + piece - 4, &tail, 4);
        } else {
            for (uint32_t i = 0; i < piece; ++i) to[i] = from[i];
        }
        return;
    }
    uint64_t eight;
    for (uint32_t i = 0; i + 8 < piece; i += 8) {
        memcpy(&eight, from + i, 8);
        memcpy(to + i, &eight, 8);
    }
    memcpy(&eight, from + piece - 8, 8);
    memcpy(to + piece - 8, &eight, 8);
}

// Copies piece bytes forward from `from` to `to`, with the effect of a
// loop over the bytes in increasing order: a source fewer bytes behind
// than the piece repeats what the piece has just written, one ahead (the
// distance wrapped the window) moves as memmove does.
LOOP_INLINE void CopyForward(uint8_t* to, const uint8_t* from, uint32_t piece, uint32_t behind) {
    if (from > to) {
        memmove(to, from, piece);
    } else if (behind >= 8) {
        CopyBehind(to, from, piece);
    } else if (behind == 1) {
        memset(to, *from, piece);
    } else if (behind != 0) {   // at distance 32768 every byte lands on itself
        // The bytes repeat every `behind`, so also every `period` (a multiple
        // of behind, 8 or more): past the first period, eight at a time.
        uint32_t period = behind;
        while (period < 8) period += behind;
        uint32_t i = 0;
        for (; i < piece && i < period; ++i) to[i] = from[i];
        if (i < piece) CopyBehind(to + i, to + i - period, piece - i);
    }
}

// Copies length bytes from distance back (modulo the window) to w, in pieces
// that stay inside the window, flushing it when full. Returns false, copying
// nothing, for a distance before the entry's first byte (RFC 1951 forbids
// one; the window still holds the previous entry), or when the window may
// not be handed on (nothing is flushed then).
LOOP_INLINE bool CopyMatch(uint32_t& w, uint32_t distance, uint32_t length, uint32_t count) {
    if (distance > w && state.bytesDone == 0) return false;   // no window handed on yet
    uint32_t d = (w - distance) & 0xFFFF;
    while (length != 0) {
        d &= WINDOW_SIZE - 1;
        uint32_t piece = WINDOW_SIZE - (d > w ? d : w);
        if (piece > length) piece = length;
        length -= piece;
        CopyForward(decodeWindow + w, decodeWindow + d, piece, (w - d) & 0xFFFF);
        w += piece;
        d += piece;
        if (w == WINDOW_SIZE) {
            if (!FullWindowMayGo(count)) return false;
            FlushWindow(WINDOW_SIZE);
            w = 0;
        }
    }
    return true;
}

// Decodes one block's coded data with its literal/length and distance
// tables (none: the code has no lengths) until the end-of-block code.
// Returns INFLATE_OK with windowPos and the bit state written back, or
// INFLATE_BAD_DATA for a code with no symbol, a missing table, a distance
// before the entry's first byte, or data that run on past the entry's
// compressed bytes or its declared size.
InflateResult DecodeSymbols(const CodeTableEntry* literalTable, const CodeTableEntry* distanceTable,
                            uint16_t literalBits, uint16_t distanceBits) {
    if (!literalTable) literalTable = missingTable;
    if (!distanceTable) distanceTable = missingTable;
    uint64_t buffer = state.bitBuffer;
    uint32_t count = state.bitCount, w = state.windowPos;
    InputCursor in;
    LoadCursor(in);
    const uint32_t literalMask = lowBitMask[literalBits], distanceMask = lowBitMask[distanceBits];
    InflateResult result = INFLATE_BAD_DATA;

    for (;;) {
        if (count < 48) TopUpBits(in, buffer, count);   // a whole length/distance pair's worth
        const CodeTableEntry* slot = WalkTable(in, literalTable, literalBits, literalMask, buffer, count);
        if (!slot) break;
        if (slot->op == OP_LITERAL) {
            decodeWindow[w++] = (uint8_t)slot->value;
            if (w == WINDOW_SIZE) {
                if (!FullWindowMayGo(count)) break;
                FlushWindow(WINDOW_SIZE);
                w = 0;
            }
            continue;
        }
        if (slot->op == OP_END_OF_BLOCK) {
            result = INFLATE_OK;
            break;
        }

        uint32_t extra = slot->op;
        NeedBits(in, buffer, count, extra);
        uint32_t length = slot->value + (buffer & lowBitMask[extra]);
        DropBits(buffer, count, extra);

        slot = WalkTable(in, distanceTable, distanceBits, distanceMask, buffer, count);
        if (!slot) break;
        extra = slot->op;
        NeedBits(in, buffer, count, extra);
        uint32_t distance = slot->value + (buffer & lowBitMask[extra]);
        DropBits(buffer, count, extra);
        if (distance <= w && length < WINDOW_SIZE - w) {   // one piece, and no flush
            CopyForward(decodeWindow + w, decodeWindow + w - distance, length, distance);
            w += length;
        } else if (!CopyMatch(w, distance, length, count)) {
            break;
        }
    }
    ReturnWholeBytes(in, buffer, count);
    if (result == INFLATE_OK) {
        state.windowPos = (uint16_t)w;
        state.bitBuffer = (uint32_t)buffer;
        state.bitCount = (uint16_t)count;
    }
    return result;
}
