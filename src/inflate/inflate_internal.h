// The Deflate decoder's inner parts: decoding table slots and their build
// results, the constant tables of RFC 1951, the bit input, and the block
// routines that InflateEntry drives.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "extract/decoder_io.h"

// One slot of a decoding table, four bytes. A code's table is one
// allocation: the root of 2^rootBits slots, indexed by the next rootBits
// bits of the input, and behind it the sub-tables of the codes longer than
// rootBits, each linked from the root slot of their first rootBits bits.
struct CodeTableEntry {
    uint8_t bits;    // bits this slot accounts for at its level: for a length or distance,
                     // its code's and the extra bits after it, so that one shift drops both
    uint8_t op;      // OP_END_OF_BLOCK, OP_INVALID, OP_LITERAL, a literal pair (OP_LITERAL_PAIR
                     // + 1 to 14), a link (OP_LINK + 1 to 15), or for a length or distance
                     // the bits of its code alone (1 to 15)
    uint16_t value;  // symbol, base length / distance, the two literals of a pair (the
                     // first in the low byte), or for a link the sub-table's first slot,
                     // counted from the root's
};
// The loops and PairLiterals take a slot as one 32-bit word, as a register
// holds it on x86: bits lowest, so that the word itself is the shift that
// drops them, then op, then value.
static_assert(offsetof(CodeTableEntry, bits) == 0 && offsetof(CodeTableEntry, op) == 1 &&
                  offsetof(CodeTableEntry, value) == 2 && sizeof(CodeTableEntry) == 4,
              "a slot's word holds bits, op and value from its lowest byte up");

// The ops are flags where the symbol loop tests them: OP_LITERAL's bit is
// set for every slot that stores literals, pairs add the bit 0x20, links
// have the top bit; lengths and distances are the ops below 0x20, and the
// end of block and OP_INVALID the others with the bit 0x20.
enum : uint8_t {
    OP_END_OF_BLOCK = 0x20,
    OP_INVALID = 0x30,
    OP_LITERAL = 0x40,
    OP_LITERAL_PAIR = 0x60,   // op - OP_LITERAL_PAIR is the length of the first literal's code
    OP_LINK = 0x80,           // op - OP_LINK is the width of the linked table
};

// Results of BuildCodeTable; the block routines say what each means for
// the block (InflateResultOf).
typedef int16_t BuildResult;
enum : BuildResult {
    BUILD_COMPLETE = 0,
    BUILD_INCOMPLETE = 1,
    BUILD_OVERSUBSCRIBED = 2,
    BUILD_NO_MEMORY = 3,
};

// What the symbols of a code decode to: those below simpleCount stand for
// themselves (OP_LITERAL below 256, OP_END_OF_BLOCK from 256); the next
// valueCount are values, lengths or distances, each with a base and extra
// bits. slotWords holds each symbol's slot word less its code's bits: for
// one that stands for itself its op and itself as the value; for a value
// its extra bits as the bits, op 0 and its base as the value, or, for one
// that stands for nothing, OP_INVALID. With rootHoldsValues, a value whose
// code starts in the root is looked up whole, extra bits included: its root
// slots, or the sub-tables they link to, are filled for each value of the
// extra bits, so that a slot's extra bits are none and its value is final.
struct Alphabet {
    uint16_t simpleCount;
    uint16_t valueCount;
    const uint32_t* slotWords;
    bool rootHoldsValues;
};

extern const Alphabet literalLengthAlphabet;   // literals, end of block, lengths 257-287
extern const Alphabet distanceAlphabet;        // distances 0-29
extern const Alphabet codeLengthAlphabet;      // code lengths 0-15 and repeats 16-18

extern const uint16_t lowBitMask[17];
extern const uint16_t codeLengthOrder[19];
// Requested root widths of dynamic blocks. The host's fast loop takes an
// 11-bit literal root, which leaves fewer literal codes to a sub-table; the
// 32-bit one (narrowLiteralLookupBits) needs three roots to fit its fill.
constexpr uint16_t narrowLiteralLookupBits = 10;
constexpr uint16_t literalLookupBits = sizeof(uintptr_t) == 8 ? 11 : narrowLiteralLookupBits;
constexpr uint16_t distanceLookupBits = 7;
// Whether a dynamic block's header lists the symbols it gives a code, for
// BuildListedCodeTable: on the host, where blocks of text, whose literals
// mostly have none, build their tables about a fifth faster for it. The
// 32-bit build's seven registers do not hold the list's loops, which made
// its set-up slower; it counts and sorts every symbol.
constexpr bool listCodedSymbols = sizeof(uintptr_t) == 8;
// True while the symbol loop runs its BMI2 build, chosen at start-up where the
// processor has it; tests turn it off to run the plain one.
extern bool symbolLoopUsesBmi2;
// True while a host build runs the 32-bit build's fast loop (with its own
// 64-bit buffer) in place of its own, so that tests and fuzzers reach it.
extern bool symbolLoopNarrow;

BuildResult BuildCodeTable(const uint16_t* lengths, uint16_t n, const Alphabet* alphabet,
                           CodeTableEntry** table, uint16_t* lookupBits);
BuildResult BuildListedCodeTable(const uint16_t* lengths, uint16_t n, const uint16_t* symbols,
                                 uint16_t listed, const Alphabet* alphabet, CodeTableEntry** table,
                                 uint16_t* lookupBits);
int16_t FreeCodeTable(CodeTableEntry* table);
bool LiteralPairsPay(const uint16_t* literalCodes, uint16_t rootBits);
void PairLiterals(CodeTableEntry* table, uint16_t rootBits);

InflateResult CopyStoredBlock();
// literalPairs: PairLiterals has run on literalTable.
InflateResult DecodeSymbols(const CodeTableEntry* literalTable, const CodeTableEntry* distanceTable,
                            uint16_t literalBits, uint16_t distanceBits, bool literalPairs);
InflateResult DecodeFixedBlock();
InflateResult DecodeDynamicBlock();
InflateResult DecodeBlock(uint16_t* lastBlock);

// The bit input, on a routine's working copies of bitBuffer and bitCount.
// A byte asked for past the entry's data repeats inputByte and is counted
// in inputOverrun, so that a stream that uses such bits can be told apart.

// Adds the entry's next byte above the count bits held (count at most 24).
static inline void FetchByte(uint32_t& buffer, uint32_t& count) {
    UNSPOOL_ASSERT(count <= 24);
    if (TakeInputByte(&state.inputByte) == 0) ++state.inputOverrun;
    buffer |= (uint32_t)state.inputByte << count;
    count += 8;
}

// Fetches bytes until at least n bits are held (n at most 25, so that the
// 32-bit buffer has room).
static inline void EnsureBits(uint32_t& buffer, uint32_t& count, uint32_t n) {
    UNSPOOL_ASSERT(n <= 25);
    while (count < n) FetchByte(buffer, count);
}

// Discards the n lowest bits held (n at most count), from this buffer or
// from the symbol loop's wider one.
template <typename Word>
static inline void DropBits(Word& buffer, uint32_t& count, uint32_t n) {
    UNSPOOL_ASSERT(n <= count);
    buffer >>= n;
    count -= n;
}

// True once bits from past the entry's data have been consumed: they were
// fed last, so they are the top inputOverrun * 8 of the bits fed, and the
// count bits still held are the youngest. Look-ahead alone never trips it.
static inline bool UsedBitsPastEnd(uint32_t count) {
    return state.inputOverrun * 8 > count;
}

// True when the full window may be handed on: no bit from past the entry's
// data has been used, and the entry stays within its declared size.
static inline bool FullWindowMayGo(uint32_t count) {
    return !UsedBitsPastEnd(count) && OutputHasRoom(WINDOW_SIZE);
}

// decodeWindow is a ring of two windows: while one fills, the other holds
// the rest of the 32 KiB that distances may reach, and the bytes ahead of
// the position, never reached again, may be written on before their turn.
// A position w in the ring, 0 to DECODE_RING_SIZE - 1, lies in the window
// that ends at WindowEnd(w). On the host, each time the second window is
// handed on, it is also copied before the ring (decodeStorage), where the
// host's fast loop finds the sources of copies made at the first window's
// start.
static inline uint32_t WindowEnd(uint32_t w) {
    return (w | (WINDOW_SIZE - 1)) + 1;
}

// At w, the end of a window that has just filled: hands that window on
// when it may go (FullWindowMayGo) and moves w to the next one's start.
// Returns false, handing nothing on, when it may not.
static inline bool HandOnFullWindow(uint32_t& w, uint32_t count) {
    if (!FullWindowMayGo(count)) return false;
    FlushWindow(decodeWindow + w - WINDOW_SIZE, WINDOW_SIZE);
    // The second window's copy before the ring, for the host's fast loop;
    // the 32-bit build's keeps to the ring and does without it.
    if (sizeof(uintptr_t) == 8 && w == DECODE_RING_SIZE)
        memcpy(decodeWindow - WINDOW_SIZE, decodeWindow + WINDOW_SIZE, WINDOW_SIZE);
    w &= DECODE_RING_SIZE - 1;
    return true;
}
