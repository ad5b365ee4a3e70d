// Code decoding and the sliding window: literal/length and distance codes
// of one block looked up in its tables, literals stored, back-references
// copied within decodeWindow, and each full window handed to FlushWindow.
#include <cstddef>
#include <cstring>
#include "inflate/inflate_internal.h"

// The loop's helpers must fold into it, so that the bit buffer, its count
// and the input cursor stay in registers.
#define LOOP_INLINE static inline __attribute__((always_inline))

// Stands in for a code with no lengths at all: every lookup meets OP_INVALID.
static const CodeTableEntry missingTable[1] = {{OP_INVALID, 0, 0}};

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
LOOP_INLINE void FillBits(InputCursor& in, BitWord& buffer, uint32_t& count) {
    buffer |= LoadWord(in.next) << count;
    in.next += (WORD_BITS - 1 - count) >> 3;   // whole bytes that fit
    count |= WORD_BITS - 8;                    // count + 8 per byte taken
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

// The value of a length or distance slot: its base plus the extra bits that
// follow the code, which are then dropped too (they must be held).
LOOP_INLINE uint32_t TakeValue(CodeTableEntry slot, BitWord& buffer, uint32_t& count) {
    uint32_t value = slot.value + (uint32_t)(buffer & lowBitMask[slot.op]);
    DropBits(buffer, count, slot.op);
    return value;
}

// True for a slot that links to a sub-table.
LOOP_INLINE bool IsLink(CodeTableEntry slot) {
    return slot.op > OP_LINK && slot.op < OP_LITERAL_PAIR;
}

// True for a slot that holds two literals.
LOOP_INLINE bool IsPair(CodeTableEntry slot) {
    return slot.op > OP_LITERAL_PAIR && slot.op != OP_INVALID;
}

// Looks up the next code in table (root width rootBits, rootMask its low
// bits), through a link to its sub-table, and drops its bits. Returns the
// final slot, a literal pair read as its first literal alone; for
// OP_INVALID the bits stay.
LOOP_INLINE CodeTableEntry WalkTable(InputCursor& in, const CodeTableEntry* table,
                                     uint32_t rootBits, uint32_t rootMask, BitWord& buffer,
                                     uint32_t& count) {
    NeedBits(in, buffer, count, rootBits);
    CodeTableEntry slot = table[buffer & rootMask];
    if (IsLink(slot)) {
        DropBits(buffer, count, slot.bits);
        uint32_t width = slot.op - OP_LINK;
        NeedBits(in, buffer, count, width);
        slot = table[slot.value + (buffer & lowBitMask[width])];
    }
    if (IsPair(slot)) {
        slot.bits = (uint8_t)(slot.op - OP_LITERAL_PAIR);
        slot.op = OP_LITERAL;
        slot.value &= 0xFF;
    }
    if (slot.op != OP_INVALID) DropBits(buffer, count, slot.bits);
    return slot;
}

// For the fast loop, whose buffer holds every bit a code may need: the
// final slot of the code whose root slot is given, through its link.
LOOP_INLINE CodeTableEntry FollowLink(const CodeTableEntry* table, CodeTableEntry slot,
                                      BitWord& buffer, uint32_t& count) {
    if (IsLink(slot)) {
        DropBits(buffer, count, slot.bits);
        slot = table[slot.value + (buffer & lowBitMask[slot.op - OP_LINK])];
    }
    return slot;
}

// Copies piece bytes from `from` to `to`, with the effect of a loop over
// the bytes in increasing order, when the source lies at least eight bytes
// before the destination or anywhere after it, at least eight bytes ahead
// for a piece of eight or more: eight at a time, each move reading only
// bytes already final, the last move ending at the piece's end. A piece
// shorter than eight moves as two overlapping words, both read before
// either is written. Nothing outside the piece is touched.
LOOP_INLINE void CopyApart(uint8_t* to, const uint8_t* from, uint32_t piece) {
    if (piece < 8) {
        if (piece >= 4) {
            uint32_t head, tail;
            memcpy(&head, from, 4);
            memcpy(&tail, from + piece - 4, 4);
            memcpy(to, &head, 4);
            memcpy(to + piece - 4, &tail, 4);
        } else if (piece >= 2) {
            uint16_t head, tail;
            memcpy(&head, from, 2);
            memcpy(&tail, from + piece - 2, 2);
            memcpy(to, &head, 2);
            memcpy(to + piece - 2, &tail, 2);
        } else if (piece == 1) {
            *to = *from;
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

// Copies length bytes to `to` from distance bytes before it (1 to 32767),
// with the effect of a loop over the bytes in increasing order: a source
// fewer bytes behind than the length repeats what the copy has just written.
LOOP_INLINE void CopyBehind(uint8_t* to, uint32_t distance, uint32_t length) {
    const uint8_t* from = to - distance;
    if (distance >= 8) {
        CopyApart(to, from, length);
    } else if (distance == 1) {
        memset(to, *from, length);
    } else {
        // The bytes repeat every `distance`, so also every `period` (a
        // multiple of it, 8 or more): past the first period, eight at a time.
        uint32_t period = distance;
        while (period < 8) period += distance;
        uint32_t i = 0;
        for (; i < length && i < period; ++i) to[i] = from[i];
        if (i < length) CopyApart(to + i, to + i - period, length - i);
    }
}

// Copies piece bytes forward from `from` to `to` within the window, with the
// effect of a loop over the bytes in increasing order: a source behind the
// destination as CopyBehind, one ahead of it (the distance wrapped the
// window) as memmove does.
LOOP_INLINE void CopyForward(uint8_t* to, const uint8_t* from, uint32_t piece) {
    if (from > to) {
        if (piece < 8 || from - to >= 8) CopyApart(to, from, piece);
        else memmove(to, from, piece);
    } else if (from < to) {   // at distance 32768 every byte lands on itself
        CopyBehind(to, (uint32_t)(to - from), piece);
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
        CopyForward(decodeWindow + w, decodeWindow + d, piece);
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

// CopyMatch for the fast loop, where the copy ends before the window's end,
// so that no window is handed on; reachBeyond is WINDOW_SIZE once one has
// been, else 0. Returns false, copying nothing, for a distance before the
// entry's first byte. Most matches lie whole inside the window, their
// source 16 bytes or more from the destination on either side (behind it,
// or ahead of it where the distance wraps the window), and take a move or
// two whichever side.
LOOP_INLINE bool CopyInFastLoop(uint32_t& w, uint32_t distance, uint32_t length,
                                uint32_t reachBeyond, uint32_t count) {
    if (distance > w + reachBeyond) return false;
    uint32_t from = (w - distance) & (WINDOW_SIZE - 1);
    uint8_t* to = decodeWindow + w;
    if (length <= 16 && distance - 16 <= WINDOW_SIZE - 32 && from <= WINDOW_SIZE - 16) {
        // A short match moves 16 bytes at once; the bytes after it, still
        // the window's older ones that later distances may reach, are read
        // first and put back.
        uint64_t bytes[2], after[2];   // as two words each: no block move in a small build
        memcpy(&after[0], to + length, 8);
        memcpy(&after[1], to + length + 8, 8);
        memcpy(&bytes[0], decodeWindow + from, 8);
        memcpy(&bytes[1], decodeWindow + from + 8, 8);
        memcpy(to, &bytes[0], 8);
        memcpy(to + 8, &bytes[1], 8);
        memcpy(to + length, &after[0], 8);
        memcpy(to + length + 8, &after[1], 8);
    } else if (distance - 8 <= WINDOW_SIZE - 16 && from + length <= WINDOW_SIZE) {
        CopyApart(to, decodeWindow + from, length);
    } else if (distance <= w) {
        CopyBehind(to, distance, length);
    } else {
        return CopyMatch(w, distance, length, count);
    }
    w += length;
    return true;
}

// How a stretch of decoding ended: with the block's end-of-block code, on
// bad data, or (for the fast loop) where its conditions stop holding.
enum StretchEnd { STRETCH_GOES_ON, STRETCH_END_OF_BLOCK, STRETCH_BAD_DATA };

enum {
    LONGEST_MATCH = 258,
    // Bytes of the block the fast loop wants ready before a symbol. Each of
    // the symbol's fills (one on the host, up to three in the 32-bit build)
    // takes fewer bytes than a word and reads a whole word: 16 leave room
    // for them and for the fill that starts the stretch.
    FAST_INPUT_BYTES = 16,
};

// The fast loop: decodes symbols while FAST_INPUT_BYTES of the block are
// ready and a longest match still ends before the window's end. Within it
// a symbol's bits are always held or ready in the block, so no block is
// read, and no window is full, so none is handed on: the checks of
// DecodeStep that guard those moments are left out, and each fill tops up
// the buffer whatever it holds. Everything else is DecodeStep's.
//
// Each symbol's root slot is looked up as soon as the bits before it are
// dropped, ahead of the fill and the copy that end the symbol before, so
// that the lookup's wait overlaps them.
LOOP_INLINE StretchEnd DecodeFast(InputCursor& in, BitWord& buffer, uint32_t& count, uint32_t& w,
                                  const CodeTableEntry* literalTable, uint32_t literalMask,
                                  const CodeTableEntry* distanceTable, uint32_t distanceMask) {
    if (in.end - in.next < FAST_INPUT_BYTES || w >= WINDOW_SIZE - LONGEST_MATCH)
        return STRETCH_GOES_ON;
    // A distance may reach w bytes back, to the entry's first byte, or the
    // whole window once a window has been handed on.
    const uint32_t reachBeyond = state.bytesDone != 0 ? WINDOW_SIZE : 0;
    FillBits(in, buffer, count);   // at least 56 bits (24 in the 32-bit build)
    CodeTableEntry slot = literalTable[buffer & literalMask];
    do {
        slot = FollowLink(literalTable, slot, buffer, count);
        if (slot.op == OP_LITERAL || IsPair(slot)) {
            DropBits(buffer, count, slot.bits);
            decodeWindow[w++] = (uint8_t)slot.value;
            if (slot.op != OP_LITERAL) decodeWindow[w++] = (uint8_t)(slot.value >> 8);
            // The 64-bit buffer still holds 41 bits, enough for the next
            // code's lookup before the fill; the 32-bit one is filled first.
            if (WORD_BITS >= 64) {
                slot = literalTable[buffer & literalMask];
                FillBits(in, buffer, count);
            } else {
                FillBits(in, buffer, count);
                slot = literalTable[buffer & literalMask];
            }
            continue;
        }
        if (slot.op == OP_END_OF_BLOCK) {
            DropBits(buffer, count, slot.bits);
            return STRETCH_END_OF_BLOCK;
        }
        if (slot.op == OP_INVALID) return STRETCH_BAD_DATA;
        // a length code and its extra bits: 20 bits at most
        DropBits(buffer, count, slot.bits);
        uint32_t length = TakeValue(slot, buffer, count);

        // A distance code and its extra bits take 28 bits at most: the
        // 32-bit buffer is filled before each of them.
        if (WORD_BITS < 64) FillBits(in, buffer, count);
        slot = FollowLink(distanceTable, distanceTable[buffer & distanceMask], buffer, count);
        if (slot.op == OP_INVALID) return STRETCH_BAD_DATA;
        DropBits(buffer, count, slot.bits);
        if (WORD_BITS < 64 && count < slot.op) FillBits(in, buffer, count);
        uint32_t distance = TakeValue(slot, buffer, count);

        FillBits(in, buffer, count);
        CodeTableEntry next = literalTable[buffer & literalMask];
        if (!CopyInFastLoop(w, distance, length, reachBeyond, count)) return STRETCH_BAD_DATA;
        slot = next;
    } while (in.end - in.next >= FAST_INPUT_BYTES && w < WINDOW_SIZE - LONGEST_MATCH);
    return STRETCH_GOES_ON;
}

// Decodes one symbol, its bits fetched as they are needed: a block is read
// when the code's lookup or extra bits reach past the ready bytes, and the
// window is handed on when it is full.
LOOP_INLINE StretchEnd DecodeStep(InputCursor& in, BitWord& buffer, uint32_t& count, uint32_t& w,
                                  const CodeTableEntry* literalTable, uint32_t literalBits,
                                  uint32_t literalMask, const CodeTableEntry* distanceTable,
                                  uint32_t distanceBits, uint32_t distanceMask) {
    TopUpBits(in, buffer, count);
    CodeTableEntry slot = WalkTable(in, literalTable, literalBits, literalMask, buffer, count);
    if (slot.op == OP_LITERAL) {
        decodeWindow[w++] = (uint8_t)slot.value;
        if (w == WINDOW_SIZE) {
            if (!FullWindowMayGo(count)) return STRETCH_BAD_DATA;
            FlushWindow(WINDOW_SIZE);
            w = 0;
        }
        return STRETCH_GOES_ON;
    }
    if (slot.op == OP_END_OF_BLOCK) return STRETCH_END_OF_BLOCK;
    if (slot.op == OP_INVALID) return STRETCH_BAD_DATA;

    NeedBits(in, buffer, count, slot.op);
    uint32_t length = TakeValue(slot, buffer, count);
    slot = WalkTable(in, distanceTable, distanceBits, distanceMask, buffer, count);
    if (slot.op == OP_INVALID) return STRETCH_BAD_DATA;
    NeedBits(in, buffer, count, slot.op);
    uint32_t distance = TakeValue(slot, buffer, count);
    if (distance <= w && length < WINDOW_SIZE - w) {   // one piece, and no flush
        CopyBehind(decodeWindow + w, distance, length);
        w += length;
    } else if (!CopyMatch(w, distance, length, count)) {
        return STRETCH_BAD_DATA;
    }
    return STRETCH_GOES_ON;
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
    BitWord buffer = state.bitBuffer;
    uint32_t count = state.bitCount, w = state.windowPos;
    InputCursor in;
    LoadCursor(in);
    const uint32_t literalMask = lowBitMask[literalBits], distanceMask = lowBitMask[distanceBits];

    StretchEnd end;
    do {
        end = DecodeFast(in, buffer, count, w, literalTable, literalMask, distanceTable,
                         distanceMask);
        if (end == STRETCH_GOES_ON)
            end = DecodeStep(in, buffer, count, w, literalTable, literalBits, literalMask,
                             distanceTable, distanceBits, distanceMask);
    } while (end == STRETCH_GOES_ON);

    ReturnWholeBytes(in, buffer, count);
    if (end != STRETCH_END_OF_BLOCK) return INFLATE_BAD_DATA;
    state.windowPos = (uint16_t)w;
    state.bitBuffer = (uint32_t)buffer;
    state.bitCount = (uint16_t)count;
    return INFLATE_OK;
}
