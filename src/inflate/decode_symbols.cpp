// Code decoding and the sliding window: literal/length and distance codes
// of one block looked up in its tables, literals stored, back-references
// copied within decodeWindow, and each full window handed to FlushWindow.
#include <cstddef>
#include <cstring>
#include "inflate/input_cursor.h"

// Stands in for a code with no lengths at all: every lookup meets OP_INVALID.
static const CodeTableEntry missingTable[1] = {{0, OP_INVALID, 0}};

// The low n bits of word (n at most 28): a mask made rather than looked up,
// which BMI2 makes one instruction.
LOOP_INLINE BitWord LowBits(BitWord word, uint32_t n) {
    // NOLINTNEXTLINE(clang-analyzer-core.UndefinedBinaryOperatorResult): n is 28 at most
    return word & (((BitWord)1 << n) - 1);
}

// The bits of a slot's code alone: a length's or distance's bits count its
// extra bits too, and its op is its code's.
LOOP_INLINE uint32_t CodeBits(CodeTableEntry slot) {
    return slot.op < OP_END_OF_BLOCK ? slot.op : slot.bits;
}

// The extra bits after a length's or distance's code.
LOOP_INLINE uint32_t ExtraBits(CodeTableEntry slot) { return slot.bits - slot.op; }

// The value of a length or distance slot whose code's bits are dropped: its
// base plus the extra bits that follow the code, which are then dropped too
// (they must be held).
LOOP_INLINE uint32_t TakeValue(CodeTableEntry slot, BitWord& buffer, uint32_t& count) {
    uint32_t value = slot.value + (uint32_t)LowBits(buffer, ExtraBits(slot));
    DropBits(buffer, count, ExtraBits(slot));
    return value;
}

// True for a slot that links to a sub-table.
LOOP_INLINE bool IsLink(CodeTableEntry slot) {
    return (slot.op & OP_LINK) != 0;
}

// True for a slot that holds two literals.
LOOP_INLINE bool IsPair(CodeTableEntry slot) {
    return (slot.op & 0xE0) == OP_LITERAL_PAIR;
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
        slot = table[slot.value + LowBits(buffer, width)];
    }
    if (IsPair(slot)) {
        slot.bits = (uint8_t)(slot.op - OP_LITERAL_PAIR);
        slot.op = OP_LITERAL;
        slot.value &= 0xFF;
    }
    if (slot.op != OP_INVALID) DropBits(buffer, count, CodeBits(slot));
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

// Copies length bytes to `to` from distance bytes before it (1 to 32768),
// with the effect of a loop over the bytes in increasing order: a source
// fewer bytes behind than the length repeats what the copy has just written.
// Nothing outside the copy is touched.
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

// Copies length bytes from distance back in the ring to w, in pieces that
// stay inside the window and the ring, handing each window on when it is
// full. Returns false, copying nothing, for a distance before the entry's
// first byte (RFC 1951 forbids one; the ring still holds the previous
// entry), or when the window may not be handed on (nothing is then).
LOOP_INLINE bool CopyMatch(uint32_t& w, uint32_t distance, uint32_t length, uint32_t count) {
    if (distance > w && state.bytesDone == 0) return false;   // no window handed on yet
    uint32_t d = (w - distance) & (DECODE_RING_SIZE - 1);
    while (length != 0) {
        uint32_t piece = WindowEnd(w) - w;
        if (piece > DECODE_RING_SIZE - d) piece = DECODE_RING_SIZE - d;
        if (piece > length) piece = length;
        length -= piece;
        // A source ahead in the ring lies in the other window, past this one's end.
        if (d < w) CopyBehind(decodeWindow + w, w - d, piece);
        else CopyApart(decodeWindow + w, decodeWindow + d, piece);
        w += piece;
        d = (d + piece) & (DECODE_RING_SIZE - 1);
        if ((w & (WINDOW_SIZE - 1)) == 0 && !HandOnFullWindow(w, count)) return false;
    }
    return true;
}

// Moves of eight and sixteen bytes, as words: no block move in a small build.
LOOP_INLINE void Move8(uint8_t* to, const uint8_t* from) {
    uint64_t eight;
    memcpy(&eight, from, 8);
    memcpy(to, &eight, 8);
}

LOOP_INLINE void Move16(uint8_t* to, const uint8_t* from) {
    uint64_t sixteen[2];
    memcpy(sixteen, from, 16);
    memcpy(to, sixteen, 16);
}

// The fast loop's copy of length bytes from distance back (source whole in
// the ring): whole words that may run up to 31 bytes past the copy's end,
// onto bytes ahead of the position that no distance reaches any more. A
// source 16 bytes back or more moves 16 at a time and one 8 back or more 8
// at a time, so that each move reads only bytes already final; a nearer
// one is a pattern of its distance, stored from a word.
LOOP_INLINE void CopyWords(uint8_t* to, const uint8_t* from, uint32_t distance, uint32_t length) {
    uint8_t* const end = to + length;
    if (distance >= 16) {
        Move16(to, from);
        Move16(to + 16, from + 16);
        for (to += 32, from += 32; to < end; to += 32, from += 32) {
            Move16(to, from);
            Move16(to + 16, from + 16);
        }
    } else if (distance >= 8) {
        Move8(to, from);
        Move8(to + 8, from + 8);
        for (to += 16, from += 16; to < end; to += 8, from += 8) Move8(to, from);
    } else {
        // The copy repeats its first `distance` bytes, which lie before it:
        // a word of them repeated goes out a whole number of repeats at a
        // time (the word's first byte is its lowest, as on x86).
        static const uint8_t wholeRepeats[8] = {0, 8, 8, 6, 8, 5, 6, 7};
        uint64_t eight;
        memcpy(&eight, from, 8);
        uint32_t width = 8 * distance;
        eight &= ((uint64_t)1 << width) - 1;
        for (; width < 64; width *= 2) eight |= eight << width;
        const uint32_t step = wholeRepeats[distance];
        do {
            memcpy(to, &eight, 8);
            to += step;
        } while (to < end);
    }
}

// How a stretch of decoding ended: with the block's end-of-block code, on
// bad data, or (for the fast loop) where its conditions stop holding.
enum StretchEnd { STRETCH_GOES_ON, STRETCH_END_OF_BLOCK, STRETCH_BAD_DATA };

enum {
    // Bytes of the block the fast loop wants ready before a symbol. Each of
    // the symbol's fills (one on the host, up to three in the 32-bit build)
    // takes fewer bytes than a word and reads a whole word: 16 leave room
    // for them and for the fill that starts the stretch.
    FAST_INPUT_BYTES = 16,
    // Bytes of the window the fast loop wants left before a symbol: a turn
    // of literals stores 4 bytes at most, so none fills the window. A match
    // that would is copied as DecodeStep copies it.
    FAST_OUTPUT_BYTES = 8,
};

// The fast loops handle each slot as one word (see CodeTableEntry); its op
// byte's flags, as they lie in the word:
enum : uint32_t {
    WORD_LITERAL = OP_LITERAL << 8,   // literals and pairs
    WORD_PAIR = 0x20 << 8,            // with WORD_LITERAL: a pair
    WORD_LINK = OP_LINK << 8,
    WORD_NO_VALUE = 0x20 << 8,   // without the two above: end of block or OP_INVALID
};

// The word of table's slot at index.
LOOP_INLINE uint32_t SlotWord(const CodeTableEntry* table, BitWord index) {
    uint32_t word;
    memcpy(&word, table + index, sizeof word);
    return word;
}

// Drops a slot word's bits. The count takes the whole word off, so that no
// instruction picks the bits out first: its low byte stays exact (it holds
// at least the bits dropped), and the fast loops read only that byte (see
// FillBits) and mask the count when they end.
LOOP_INLINE void DropWordBits(BitWord& buffer, uint32_t& count, uint32_t word) {
    buffer >>= word & (WORD_BITS - 1);   // 28 bits at most
    count -= word;
}

// The slot word of the code after a link's root bits, which are dropped.
LOOP_INLINE uint32_t FollowLinkWord(const CodeTableEntry* table, uint32_t word, BitWord& buffer,
                                    uint32_t& count) {
    DropWordBits(buffer, count, word);
    return SlotWord(table, (word >> 16) + LowBits(buffer, ((word >> 8) & 0xFF) - OP_LINK));
}

// The bits of held below a slot word's bits, which its low byte counts: the
// count that BMI2's bzhi reads from the word as it is, one instruction that
// the compiler does not find by itself inside the loop.
template <bool bmi2>
LOOP_INLINE BitWord LowWordBits(BitWord held, uint32_t word) {
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (bmi2) {
        BitWord low;
        asm("bzhi %2, %1, %0" : "=r"(low) : "rm"(held), "r"((BitWord)word));
        return low;
    }
#endif
    return LowBits(held, word & 0xFF);
}

// The value of a length or distance word, whose code and extra bits are
// dropped in one shift: its base plus the extra bits, from the bits as they
// were, off the path from one lookup to the next.
template <bool bmi2 = false>
LOOP_INLINE uint32_t TakeWordValue(uint32_t word, BitWord& buffer, uint32_t& count) {
    const BitWord held = buffer;
    DropWordBits(buffer, count, word);
    return (word >> 16) + (uint32_t)(LowWordBits<bmi2>(held, word) >> ((word >> 8) & 0x3F));
}

// Stores a literal word's byte, or both bytes of a pair, at out and returns
// the position after them; a single literal's zero high byte lands on the
// byte ahead, which is not yet final. From a table without pairs (pairs
// false), a word is one literal.
template <bool pairs = true>
LOOP_INLINE uint8_t* StoreLiteralWord(uint8_t* out, uint32_t word) {
    if (!pairs) {
        *out = (uint8_t)(word >> 16);
        return out + 1;
    }
    uint16_t two = (uint16_t)(word >> 16);
    memcpy(out, &two, 2);
    return out + 1 + ((word & WORD_PAIR) >> 13);
}

// What a literal/length word that is not a root literal turned out to be,
// in either fast loop.
enum WordTaken { TOOK_LENGTH, TOOK_LITERAL, TOOK_END_OF_BLOCK, TOOK_BAD_DATA };

// Takes such a word: a literal through its link is stored and the next
// code looked up after a fill; a length is taken with its extra bits (a
// root length's slot holds their value, see Alphabet); the end of the block
// drops its code.
LOOP_INLINE WordTaken TakeLengthWord(InputCursor& in, const CodeTableEntry* literalTable,
                                     uint32_t literalMask, uint32_t& word, BitWord& buffer,
                                     uint32_t& count, uint8_t*& out, uint32_t& length) {
    if ((word & (WORD_LINK | WORD_NO_VALUE)) == 0) {   // a root length, value and all: one test
        DropWordBits(buffer, count, word);
        length = word >> 16;
        return TOOK_LENGTH;
    }
    const bool linked = (word & WORD_LINK) != 0;
    if (linked) {
        word = FollowLinkWord(literalTable, word, buffer, count);
        if (word & WORD_LITERAL) {
            DropWordBits(buffer, count, word);
            out = StoreLiteralWord(out, word);
            FillBits(in, buffer, count);
            word = SlotWord(literalTable, buffer & literalMask);
            return TOOK_LITERAL;
        }
    }
    if (word & WORD_NO_VALUE) {   // the end of the block or OP_INVALID
        if (((word >> 8) & 0xFF) != OP_END_OF_BLOCK) return TOOK_BAD_DATA;
        DropWordBits(buffer, count, word);
        return TOOK_END_OF_BLOCK;
    }
    if (linked) {
        length = TakeWordValue(word, buffer, count);
    } else {
        DropWordBits(buffer, count, word);
        length = word >> 16;
    }
    return TOOK_LENGTH;
}

// The slots that may follow a literal/length word, both looked up ahead of
// the branch on what the word is, which no predictor learns: the next code's
// root slot, taken if the word is a literal, and the distance code's root
// slot, taken if it is a root length. A mispredicted branch then finds the
// slot of its path loaded. The empty asm keeps the compiler from moving
// either load into the path that takes it.
struct NextSlots {
    uint32_t literal, distance;
};

LOOP_INLINE NextSlots PeekNext(const CodeTableEntry* literalTable, uint32_t literalMask,
                               const CodeTableEntry* distanceTable, uint32_t distanceMask,
                               BitWord buffer, uint32_t word) {
    const BitWord after = buffer >> (word & (WORD_BITS - 1));
    NextSlots next = {SlotWord(literalTable, after & literalMask),
                      SlotWord(distanceTable, after & distanceMask)};
    asm volatile("" : "+r"(next.literal), "+r"(next.distance));
    return next;
}

// The host's fast loop (the 32-bit build has DecodeFastNarrow, below):
// decodes symbols while FAST_INPUT_BYTES of the block are
// ready and FAST_OUTPUT_BYTES of the window are left. Within it a symbol's
// bits are always held or ready in the block, so no block is read, and the
// checks of DecodeStep that guard that moment are left out: each fill tops
// up the buffer whatever it holds. Stores and copies that end before the
// window's end may write whole words on the bytes ahead (see CopyWords),
// which past that end are the next window's oldest bytes, out of reach, or
// the ring's slack; a copy that fills the window ends the stretch and goes
// to CopyMatch, which hands the window on. Every source lies in one piece
// before its copy, in the ring or in the copy of its second window before
// it (see decodeStorage). Everything else is DecodeStep's.
//
// Each symbol's root slot is looked up as soon as the bits before it are
// dropped, ahead of the fill and the copy that end the symbol before, so
// that the lookup's wait overlaps them, and with it the slots that may
// follow it (PeekNext). Every turn of the loop ends with a fill, after
// which all 64 bits of the buffer are the input's and the count holds at
// least 56. A turn drops 48 of them at most, a length (20) and its distance
// (28), and the next code's lookup ahead of the fill reads 11 more; two
// root literals (11 each) and the lookups after them read 44.
//
// bmi2 picks the BMI2 build's helpers; pairs says whether the literal
// table holds literal pairs (PairLiterals), without which a literal is
// stored alone.
static_assert(20 + 28 + literalLookupBits <= 64 && 20 + 28 <= 56,
              "a length, its distance and the next code's lookup fit a fill");
template <bool bmi2, bool pairs>
LOOP_INLINE StretchEnd DecodeFast(InputCursor& in, BitWord& buffer, uint32_t& count, uint32_t& w,
                                  const CodeTableEntry* literalTable, uint32_t literalMask,
                                  const CodeTableEntry* distanceTable, uint32_t distanceMask) {
    const uint32_t windowEnd = WindowEnd(w);
    if (in.end - in.next < FAST_INPUT_BYTES || w >= windowEnd - FAST_OUTPUT_BYTES)
        return STRETCH_GOES_ON;
    uint8_t* out = decodeWindow + w;
    uint8_t* const outEnd = decodeWindow + windowEnd;
    uint8_t* const outLimit = outEnd - FAST_OUTPUT_BYTES;
    const uint8_t* const inLimit = in.end - FAST_INPUT_BYTES;
    // A distance may reach back to the entry's first byte, at the ring's
    // start, or the whole 32 KiB once a window has been handed on: from the
    // ring's first window into the copy of its second one before it.
    const uint8_t* const lowest = state.bytesDone != 0 ? decodeWindow - WINDOW_SIZE : decodeWindow;
    StretchEnd end = STRETCH_GOES_ON;
    uint32_t leftLength = 0, leftDistance = 0;   // of a match left to CopyMatch
    FillBits(in, buffer, count);                 // at least 56 bits
    uint32_t word = SlotWord(literalTable, buffer & literalMask);
    NextSlots next = PeekNext(literalTable, literalMask, distanceTable, distanceMask, buffer, word);
    do {
        if (word & WORD_LITERAL) {
            DropWordBits(buffer, count, word);
            out = StoreLiteralWord<pairs>(out, word);
            // A second code whole in the root, and the next code's lookup
            // after it, come before the fill.
            word = next.literal;
            next = PeekNext(literalTable, literalMask, distanceTable, distanceMask, buffer, word);
            if (word & WORD_LITERAL) {
                DropWordBits(buffer, count, word);
                out = StoreLiteralWord<pairs>(out, word);
                word = next.literal;
                FillBits(in, buffer, count);
                next =
                    PeekNext(literalTable, literalMask, distanceTable, distanceMask, buffer, word);
            } else {
                FillBits(in, buffer, count);
            }
            continue;
        }
        // a length code and its extra bits: 20 bits at most
        uint32_t length;
        if ((word & (WORD_LINK | WORD_NO_VALUE)) == 0) {   // a root length, value and all
            DropWordBits(buffer, count, word);
            length = word >> 16;
            word = next.distance;
        } else {
            const WordTaken taken =
                TakeLengthWord(in, literalTable, literalMask, word, buffer, count, out, length);
            if (taken == TOOK_LITERAL) {
                next =
                    PeekNext(literalTable, literalMask, distanceTable, distanceMask, buffer, word);
                continue;
            }
            if (taken != TOOK_LENGTH) {
                end = taken == TOOK_END_OF_BLOCK ? STRETCH_END_OF_BLOCK : STRETCH_BAD_DATA;
                break;
            }
            word = SlotWord(distanceTable, buffer & distanceMask);
        }

        // a distance code and its extra bits, 28 bits at most
        if (word & (WORD_LINK | WORD_NO_VALUE)) {
            if (word & WORD_LINK) word = FollowLinkWord(distanceTable, word, buffer, count);
            if (word & WORD_NO_VALUE) {   // OP_INVALID, the only other op there
                end = STRETCH_BAD_DATA;
                break;
            }
        }
        const uint32_t distance = TakeWordValue<bmi2>(word, buffer, count);
        word = SlotWord(literalTable, buffer & literalMask);
        FillBits(in, buffer, count);
        next = PeekNext(literalTable, literalMask, distanceTable, distanceMask, buffer, word);
        const uint8_t* const from = out - distance;
        if (from < lowest) {
            end = STRETCH_BAD_DATA;
            break;
        }
        if (out + length >= outEnd) {
            leftLength = length;
            leftDistance = distance;
            break;
        }
        CopyWords(out, from, distance, length);
        out += length;
    } while (out < outLimit && in.next <= inLimit);
    count &= WORD_BITS - 1;
    w = (uint32_t)(out - decodeWindow);
    if (leftLength != 0 && !CopyMatch(w, leftDistance, leftLength, count)) return STRETCH_BAD_DATA;
    return end;
}

// Moves of four bytes, the widest general register of the 32-bit build.
LOOP_INLINE uint32_t LoadFour(const uint8_t* from) {
    uint32_t four;
    memcpy(&four, from, 4);
    return four;
}

LOOP_INLINE void StoreFour(uint8_t* to, uint32_t four) { memcpy(to, &four, 4); }

// Sixteen bytes as four-byte words in order, each read just before it is
// written (one register: the loop around keeps its own in the rest).
LOOP_INLINE void MoveSixteenNarrow(uint8_t* to, const uint8_t* from) {
    StoreFour(to, LoadFour(from));
    StoreFour(to + 4, LoadFour(from + 4));
    StoreFour(to + 8, LoadFour(from + 8));
    StoreFour(to + 12, LoadFour(from + 12));
}

// CopyWords for the 32-bit build, whose 64-bit moves go through memory: a
// source 8 bytes back or more moves 16 at a time, so that one test, not
// two, tells it from a near one; its first 16 bytes, all of most copies,
// move before any loop and without an end pointer, which leaves the loop
// around one register more there. A nearer
// one repeats its first `distance` bytes, which lie before it: a pattern of
// them in one word (distance 1 to 4) or two (5 to 7) goes out a whole number
// of repeats at a time (the word's first byte is its lowest, as on x86).
// Writes up to 15 bytes past the copy's end.
LOOP_INLINE void CopyWordsNarrow(uint8_t* to, const uint8_t* from, uint32_t distance,
                                 uint32_t length) {
    if (distance >= 8) {
        MoveSixteenNarrow(to, from);
        for (uint32_t i = 16; i < length; i += 16) MoveSixteenNarrow(to + i, from + i);
        return;
    }
    uint8_t* const end = to + length;
    if (distance > 4) {
        // the pattern's first four bytes, then its other distance - 4 and
        // as many of its first bytes after them
        const uint32_t low = LoadFour(from), rest = 8 * (distance - 4);
        const uint32_t high = (LoadFour(from + 4) & ((1u << rest) - 1)) | low << rest;
        do {
            StoreFour(to, low);
            StoreFour(to + 4, high);
            to += distance;
        } while (to < end);
    } else {
        static const uint8_t wholeRepeats[5] = {0, 4, 4, 3, 4};
        uint32_t four = LoadFour(from);
        if (distance < 4) four &= (1u << 8 * distance) - 1;
        for (uint32_t width = 8 * distance; width < 32; width *= 2) four |= four << width;
        const uint32_t step = wholeRepeats[distance];
        do {
            StoreFour(to, four);
            to += step;
        } while (to < end);
    }
}

// The 32-bit build's fast loops' copy of length bytes from distance back
// whose source runs over the ring's end: a byte at a time around the ring.
// Returns the position after the copy.
LOOP_INLINE uint8_t* CopyAroundRing(uint8_t* out, uint32_t distance, uint32_t length) {
    const uint32_t at = (uint32_t)(out - decodeWindow);
    for (uint32_t i = 0; i < length; ++i)
        out[i] = decodeWindow[(at + i - distance) & (DECODE_RING_SIZE - 1)];
    return out + length;
}

// CopyMatch as a function of its own, for the 32-bit build's fast loop,
// which leaves it at most one copy per window: the EXE keeps one copy of it.
static bool CopyMatchApart(uint32_t& w, uint32_t distance, uint32_t length, uint32_t count) {
    return CopyMatch(w, distance, length, count);
}

// The 32-bit build's fast loop looks its codes up in copies of the
// tables' roots at fixed addresses, made for each block: a lookup in a
// static array takes no register for the table, as the EXE is not
// position-independent, and the root's mask is a constant. The copies are
// as wide as the widest root a block's table can have; a narrower root
// (whose codes all fit it) is repeated up to that width, as a wider table
// would hold it. A link still leads into the table itself, whose sub-tables
// it counts from the root's first slot; links are the rare path there.
enum : uint32_t {
    LITERAL_HOME_MASK = (1u << narrowLiteralLookupBits) - 1,
    DISTANCE_HOME_MASK = (1u << distanceLookupBits) - 1,
};
// The names are the assembly loop's (fast_loop_i386.S), which finds them too.
CodeTableEntry literalHome[LITERAL_HOME_MASK + 1] asm("unspoolLiteralHome");
CodeTableEntry distanceHome[DISTANCE_HOME_MASK + 1] asm("unspoolDistanceHome");

// Copies the root of table, rootBits wide, to home, whose mask + 1 slots it
// fills. Returns false, copying nothing, for a root wider than home.
static bool HomeRoot(const CodeTableEntry* table, uint32_t rootBits, CodeTableEntry* home,
                     uint32_t mask) {
    uint32_t filled = 1u << rootBits;
    if (filled > mask + 1) return false;
    memcpy(home, table, filled * sizeof *home);
    for (; filled <= mask; filled *= 2) memcpy(home + filled, home, filled * sizeof *home);
    return true;
}

// The fast loop of the 32-bit build, DecodeFast's work shaped for seven
// registers: the buffer is filled after every symbol and before each
// distance code, and each table slot is taken as one word, as in DecodeFast
// (its count too), so that the buffer, its count, the input and output
// positions and the slot's word stay in registers and the rest stays in
// memory. Its root lookups are in literalHome and distanceHome, its links
// in the tables themselves. After a fill 24 bits or more are held and the
// whole word is the input's: a literal found in the root leaves room for a
// second code's root lookup, and two such literals for a third code's
// lookup on the bits of the word past count (roots of 10 bits at most:
// 3 * 10 <= 32); a length (20 bits at most) for the distance's root lookup;
// a distance in the root (its code and 13 extra bits at most) for itself.
// It runs, as DecodeFast does, while FAST_INPUT_BYTES of the block are
// ready and FAST_OUTPUT_BYTES of the window are left, its copies writing
// words on the bytes ahead, and leaves a copy that fills the window to
// CopyMatch. bmi2 picks the BMI2 build's helpers: the 32-bit build's own
// BMI2 build is the same loop in assembly (DecodeFastAssembly), and the
// plain build and the host, which runs this loop for its tests, take this
// one. pairs says whether the literal table holds literal pairs
// (PairLiterals), without which a literal is stored alone.
static_assert(narrowLiteralLookupBits <= 10, "three root lookups fit a 32-bit fill");
static_assert(distanceLookupBits <= 11,
              "a length and a distance root, or a root distance and its extra bits, fit a fill");
template <bool bmi2, bool pairs>
LOOP_INLINE StretchEnd DecodeFastNarrow(InputCursor& in, BitWord& buffer, uint32_t& count,
                                        uint32_t& w, const CodeTableEntry* literalTable,
                                        uint32_t literalMask, const CodeTableEntry* distanceTable) {
    const uint32_t windowEnd = WindowEnd(w);
    if (in.end - in.next < FAST_INPUT_BYTES || w >= windowEnd - FAST_OUTPUT_BYTES)
        return STRETCH_GOES_ON;
    uint8_t* out = decodeWindow + w;
    uint8_t* const outEnd = decodeWindow + windowEnd;
    uint8_t* const outLimit = outEnd - FAST_OUTPUT_BYTES;
    const uint8_t* const inLimit = in.end - FAST_INPUT_BYTES;
    // A distance may reach back to the entry's first byte, at the ring's
    // start, or the whole 32 KiB once a window has been handed on.
    const bool handedOn = state.bytesDone != 0;
    StretchEnd end = STRETCH_GOES_ON;
    uint32_t leftLength = 0, leftDistance = 0;   // of a match left to CopyMatch
    FillBits(in, buffer, count);
    uint32_t word = SlotWord(literalHome, buffer & LITERAL_HOME_MASK);
    do {
        if (word & WORD_LITERAL) {
            // A run of root literals is a loop of its own, so that the
            // compiler keeps its few values in registers through it.
            do {
                DropWordBits(buffer, count, word);
                out = StoreLiteralWord<pairs>(out, word);
                word = SlotWord(literalHome, buffer & LITERAL_HOME_MASK);
                if (word & WORD_LITERAL) {
                    DropWordBits(buffer, count, word);
                    out = StoreLiteralWord<pairs>(out, word);
                    // The next code's lookup, ahead of the fill, reads bits
                    // past count that the fill leaves as they are.
                    word = SlotWord(literalHome, buffer & LITERAL_HOME_MASK);
                }
                FillBits(in, buffer, count);
                if (out >= outLimit || in.next > inLimit) break;
            } while (word & WORD_LITERAL);
            continue;
        }
        // a length code and its extra bits: 20 bits at most
        uint32_t length;
        const WordTaken taken =
            TakeLengthWord(in, literalTable, literalMask, word, buffer, count, out, length);
        if (taken == TOOK_LITERAL) continue;
        if (taken != TOOK_LENGTH) {
            end = taken == TOOK_END_OF_BLOCK ? STRETCH_END_OF_BLOCK : STRETCH_BAD_DATA;
            break;
        }

        // a distance code and its extra bits, its root looked up ahead of
        // the fill on bits that the fill leaves: a root code and its extra
        // bits fit the 24 held after it, and so do the rest of a longer
        // code (8 bits at most) and its extra bits after the fill that
        // follows the link
        word = SlotWord(distanceHome, buffer & DISTANCE_HOME_MASK);
        FillBits(in, buffer, count);
        if (word & WORD_LINK) {
            word = FollowLinkWord(distanceTable, word, buffer, count);
            FillBits(in, buffer, count);
        }
        if (word & WORD_NO_VALUE) {   // OP_INVALID, the only other op there
            end = STRETCH_BAD_DATA;
            break;
        }
        const uint32_t distance = TakeWordValue(word, buffer, count);
        // The next code's lookup, ahead of the fill, reads bits past count
        // that the fill leaves as they are: the distance took 21 bits at
        // most of the word that was the input's after the last fill.
        word = SlotWord(literalHome, buffer & LITERAL_HOME_MASK);
        FillBits(in, buffer, count);
        if (out + length >= outEnd) {   // a copy that fills the window
            leftLength = length;
            leftDistance = distance;
            break;
        }
        // A source before the ring's start lies at its end, in the window
        // handed on last, unless no window has been handed on yet.
        const uint8_t* from = out - distance;
        if (from < decodeWindow) {
            if (!handedOn) {
                end = STRETCH_BAD_DATA;
                break;
            }
            from += DECODE_RING_SIZE;
            // a copy ends within the window, so only such a source can run
            // over the ring's end
            if (from + length > decodeWindow + DECODE_RING_SIZE) {
                out = CopyAroundRing(out, distance, length);
                continue;
            }
        }
        CopyWordsNarrow(out, from, distance, length);
        out += length;
    } while (out < outLimit && in.next <= inLimit);
    count &= WORD_BITS - 1;
    w = (uint32_t)(out - decodeWindow);
    if (leftLength != 0 && !CopyMatchApart(w, leftDistance, leftLength, count))
        return STRETCH_BAD_DATA;
    return end;
}

#if defined(__i386__)
// The 32-bit BMI2 build's fast loop in assembly (fast_loop_i386.S), which
// keeps DecodeFastNarrow's values in registers that the compiler spills.
// It works on a frame at a fixed address, so that it takes no register to
// find it; DecodeFastAssembly fills it and takes back what it left.
struct FastLoopFrame {
    const uint8_t* next;   // the bit input: as the cursor and buffer hold it
    uint32_t buffer;
    uint32_t count;
    uint8_t* out;   // decodeWindow + w
    const uint8_t* inLimit;
    uint8_t* outLimit;
    uint8_t* outEnd;   // the window's
    const CodeTableEntry* literalTable;
    const CodeTableEntry* distanceTable;
    uint32_t handedOn;   // state.bytesDone != 0: distances may reach before the ring's start
    uint8_t* window;     // decodeWindow, the ring's start
    uint8_t* ringEnd;
    uint32_t length;   // of a match that the loop leaves
    uint32_t distance;
};
static_assert(offsetof(FastLoopFrame, inLimit) == 16 && offsetof(FastLoopFrame, handedOn) == 36 &&
                  offsetof(FastLoopFrame, distance) == 52,
              "the assembly loop finds the frame's fields at these places");
FastLoopFrame fastLoopFrame asm("unspoolFastLoopFrame");
// The assembly file spells these out as numbers.
static_assert(LITERAL_HOME_MASK == 1023 && DISTANCE_HOME_MASK == 127 && DECODE_RING_SIZE == 65536 &&
                  WORD_LITERAL == 0x4000 && WORD_PAIR == 0x2000 && WORD_LINK == 0x8000 &&
                  WORD_NO_VALUE == 0x2000 && OP_END_OF_BLOCK == 0x20 && OP_LINK == 0x80,
              "the assembly loop's masks, ring size and slot flags are the C++ side's");

// How RunFastLoopBmi2 ended: at the window's or the block's limits, with
// the end-of-block code, on bad data, or before a match it leaves: one
// that fills the window, or one whose source runs over the ring's end.
enum FastLoopEnd : uint32_t {
    FAST_LIMITS,
    FAST_END_OF_BLOCK,
    FAST_BAD_DATA,
    FAST_FILLS_WINDOW,
    FAST_SOURCE_WRAPS,
};
static_assert(FAST_SOURCE_WRAPS == 4, "the assembly loop returns these numbers (END_LIMITS on)");
uint32_t RunFastLoopBmi2() asm("unspoolRunFastLoopBmi2");

// DecodeFastNarrow<true, pairs> through the assembly loop: the same bytes,
// stops and bit state. A literal table without pairs has no pair flag, so
// that one loop serves both.
LOOP_INLINE StretchEnd DecodeFastAssembly(InputCursor& in, BitWord& buffer, uint32_t& count,
                                          uint32_t& w, const CodeTableEntry* literalTable,
                                          const CodeTableEntry* distanceTable) {
    const uint32_t windowEnd = WindowEnd(w);
    if (in.end - in.next < FAST_INPUT_BYTES || w >= windowEnd - FAST_OUTPUT_BYTES)
        return STRETCH_GOES_ON;
    FastLoopFrame& frame = fastLoopFrame;
    frame.next = in.next;
    frame.buffer = buffer;
    frame.count = count;
    frame.out = decodeWindow + w;
    frame.inLimit = in.end - FAST_INPUT_BYTES;
    frame.outEnd = decodeWindow + windowEnd;
    frame.outLimit = frame.outEnd - FAST_OUTPUT_BYTES;
    frame.literalTable = literalTable;
    frame.distanceTable = distanceTable;
    frame.handedOn = state.bytesDone != 0;
    frame.window = decodeWindow;
    frame.ringEnd = decodeWindow + DECODE_RING_SIZE;
    uint32_t end;
    while ((end = RunFastLoopBmi2()) == FAST_SOURCE_WRAPS) {
        // the copy the loop left, then on from the next symbol
        frame.out = CopyAroundRing(frame.out, frame.distance, frame.length);
        if (frame.out >= frame.outLimit || frame.next > frame.inLimit) break;
    }
    in.next = frame.next;
    buffer = frame.buffer;
    count = frame.count & (WORD_BITS - 1);
    w = (uint32_t)(frame.out - decodeWindow);
    if (end == FAST_FILLS_WINDOW && !CopyMatchApart(w, frame.distance, frame.length, count))
        return STRETCH_BAD_DATA;
    return end == FAST_END_OF_BLOCK ? STRETCH_END_OF_BLOCK
           : end == FAST_BAD_DATA   ? STRETCH_BAD_DATA
                                    : STRETCH_GOES_ON;
}
#else
// Only the 32-bit build has the assembly loop: never called.
LOOP_INLINE StretchEnd DecodeFastAssembly(InputCursor&, BitWord&, uint32_t&, uint32_t&,
                                          const CodeTableEntry*, const CodeTableEntry*) {
    return STRETCH_BAD_DATA;
}
#endif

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
        if ((w & (WINDOW_SIZE - 1)) == 0 && !HandOnFullWindow(w, count)) return STRETCH_BAD_DATA;
        return STRETCH_GOES_ON;
    }
    if (slot.op == OP_END_OF_BLOCK) return STRETCH_END_OF_BLOCK;
    if (slot.op == OP_INVALID) return STRETCH_BAD_DATA;

    NeedBits(in, buffer, count, ExtraBits(slot));
    uint32_t length = TakeValue(slot, buffer, count);
    slot = WalkTable(in, distanceTable, distanceBits, distanceMask, buffer, count);
    if (slot.op == OP_INVALID) return STRETCH_BAD_DATA;
    NeedBits(in, buffer, count, ExtraBits(slot));
    uint32_t distance = TakeValue(slot, buffer, count);
    if (distance <= w && length < WindowEnd(w) - w) {   // one piece, and no window fills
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
template <bool bmi2>
LOOP_INLINE InflateResult DecodeSymbolsOn(const CodeTableEntry* literalTable,
                                          const CodeTableEntry* distanceTable, uint16_t literalBits,
                                          uint16_t distanceBits, bool literalPairs) {
    if (!literalTable) literalTable = missingTable;
    if (!distanceTable) distanceTable = missingTable;
    BitWord buffer = state.bitBuffer;
    uint32_t count = state.bitCount, w = state.windowPos;
    InputCursor in;
    LoadCursor(in);
    const uint32_t literalMask = lowBitMask[literalBits], distanceMask = lowBitMask[distanceBits];
    // The 32-bit build's fast loop needs its roots' homes; a root wider
    // than its home, which the requested widths leave to no table that a
    // block may use, is decoded step by step.
    const bool narrow = WORD_BITS < 64 || symbolLoopNarrow;
    const bool homed = narrow &&
                       HomeRoot(literalTable, literalBits, literalHome, LITERAL_HOME_MASK) &&
                       HomeRoot(distanceTable, distanceBits, distanceHome, DISTANCE_HOME_MASK);

    StretchEnd end;
    do {
        if (narrow)
            end = !homed ? STRETCH_GOES_ON
                  : bmi2 && WORD_BITS < 64
                      ? DecodeFastAssembly(in, buffer, count, w, literalTable, distanceTable)
                  : literalPairs ? DecodeFastNarrow<bmi2, true>(in, buffer, count, w, literalTable,
                                                                literalMask, distanceTable)
                                 : DecodeFastNarrow<bmi2, false>(in, buffer, count, w, literalTable,
                                                                 literalMask, distanceTable);
        else if (literalPairs)
            end = DecodeFast<bmi2, true>(in, buffer, count, w, literalTable, literalMask,
                                         distanceTable, distanceMask);
        else
            end = DecodeFast<bmi2, false>(in, buffer, count, w, literalTable, literalMask,
                                          distanceTable, distanceMask);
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

// On x86 processors with BMI1 and BMI2 (every one with BMI2 has BMI1) the
// same loop is built a second time with its shifts and masks as single
// instructions that leave the count register free, and chosen at run time.
// Both work on the general registers alone, which every system saves, so
// the 32-bit build may use them too. Its BMI2 build, in assembly, moves
// copies in SSE2 registers and makes near ones with SSSE3's byte shuffle as
// well: every processor with BMI2 has both, and the Windows versions made
// for such processors save those registers (one that does not, as
// Windows 95, is not checked for).
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("bmi,bmi2,sse2"))) static InflateResult DecodeSymbolsWithBmi2(
    const CodeTableEntry* literalTable, const CodeTableEntry* distanceTable, uint16_t literalBits,
    uint16_t distanceBits, bool literalPairs) {
    return DecodeSymbolsOn<true>(literalTable, distanceTable, literalBits, distanceBits,
                                 literalPairs);
}

// SSE2 and SSSE3 as well, which the 32-bit build's copies use there: every
// processor with BMI2 has them, and the test says what the loop relies on.
static bool HasBmi2() {
    return __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("sse2") && __builtin_cpu_supports("ssse3");
}
#else
static InflateResult DecodeSymbolsWithBmi2(const CodeTableEntry*, const CodeTableEntry*, uint16_t,
                                           uint16_t, bool) {   // never called
    return INFLATE_BAD_DATA;
}

static bool HasBmi2() {
    return false;
}
#endif

bool symbolLoopUsesBmi2 = HasBmi2();
bool symbolLoopNarrow = false;

InflateResult DecodeSymbols(const CodeTableEntry* literalTable, const CodeTableEntry* distanceTable,
                            uint16_t literalBits, uint16_t distanceBits, bool literalPairs) {
    if (symbolLoopUsesBmi2)
        return DecodeSymbolsWithBmi2(literalTable, distanceTable, literalBits, distanceBits,
                                     literalPairs);
    return DecodeSymbolsOn<false>(literalTable, distanceTable, literalBits, distanceBits,
                                  literalPairs);
}
