// Huffman decoding tables: from a list of code lengths to a two-level
// lookup table whose root is indexed by a fixed number of input bits, and
// back to the heap.
#include <cstddef>
#include <cstring>
#include "inflate/inflate_internal.h"

enum { MAX_CODE_LENGTH = 15, MAX_SYMBOLS = 288 };

// Each byte with its bits in the opposite order.
struct ReversedBytes { uint8_t of[256]; };
static constexpr ReversedBytes MakeReversedBytes() {
    ReversedBytes r = {};
    for (int n = 0; n < 256; ++n)
        for (int i = 0; i < 8; ++i) r.of[n] |= (uint8_t)(((n >> i) & 1) << (7 - i));
    return r;
}
static constexpr ReversedBytes reversedBytes = MakeReversedBytes();

// The low `bits` bits of code (at most 16) in the opposite order: the first
// bit of a code, which RFC 1951 writes highest, is the lowest bit of the input.
static uint32_t ReversedBits(uint32_t code, int bits) {
    uint32_t reversed =
        (uint32_t)reversedBytes.of[code & 0xFF] << 8 | reversedBytes.of[(code >> 8) & 0xFF];
    return reversed >> (16 - bits);
}

// Stores the slot word at every step-th slot of level from first up to end.
static void FillSlots(CodeTableEntry* level, uint32_t first, uint32_t end, uint32_t step,
                      uint32_t word) {
    for (uint32_t i = first; i < end; i += step) memcpy(level + i, &word, sizeof word);
}

// The width of the sub-table that opens with a code of `length` bits, the
// first of the `codesLeft` codes of that length still to place: the codes
// under its rootBits prefix fill it in order, shorter before longer, and it
// is as wide as the longest of them less rootBits. codesOfLength counts
// the free codes too, so the codes fill every slot in the end.
static int SubTableWidth(const uint16_t* codesOfLength, int length, int32_t codesLeft,
                         int rootBits) {
    int width = length - rootBits;
    int32_t slotsLeft = (1 << width) - codesLeft;   // at this width, after this length's codes
    while (slotsLeft > 0) {
        ++width;
        slotsLeft = 2 * slotsLeft - codesOfLength[rootBits + width];
    }
    return width;
}

// The slot word (see CodeTableEntry) of a code of levelBits bits at its
// level, for the symbol whose word in its alphabet is symbolWord (see
// Alphabet): a length or distance, op 0 there, has its code's bits as its op
// and adds them to its extra bits. No branch asks which symbols are values:
// that follows the data.
static inline uint32_t SlotWordAt(uint32_t symbolWord, uint32_t levelBits) {
    const uint32_t isValue = (symbolWord & 0xFF00) == 0;
    return symbolWord + levelBits + ((levelBits << 8) & (0 - isValue));
}

// The lengths are counted and their symbols sorted in this many parts at
// once, each part with its own counts: runs of one length are the rule in a
// list of code lengths, and a single count would wait on its own last store
// at each of them.
enum { LENGTH_PARTS = 4 };   // the loops that use them are written out for four
typedef uint32_t LengthCounts[LENGTH_PARTS][MAX_CODE_LENGTH + 1];

// The i-th of the symbols listed for a build: symbols[i], or with none
// given, where every symbol is listed, i itself.
template <bool given>
static inline uint32_t ListedSymbol(const uint16_t* symbols, uint32_t i) {
    return given ? symbols[i] : i;
}

// Counts the lengths of each value, 0 to 15, of the `listed` symbols (see
// ListedSymbol) into inPart, part p those of the listed p * (listed /
// LENGTH_PARTS) on and the last part the rest to the end, and all of them
// into codesOfLength.
template <bool given>
static void CountLengthsInParts(const uint16_t* lengths, const uint16_t* symbols, uint32_t listed,
                                LengthCounts inPart, uint16_t* codesOfLength) {
    memset(inPart, 0, sizeof(LengthCounts));
    const uint32_t part = listed / LENGTH_PARTS;
    for (uint32_t i = 0; i < part; ++i) {
        const uint32_t l0 = lengths[ListedSymbol<given>(symbols, i)];
        const uint32_t l1 = lengths[ListedSymbol<given>(symbols, part + i)];
        const uint32_t l2 = lengths[ListedSymbol<given>(symbols, 2 * part + i)];
        const uint32_t l3 = lengths[ListedSymbol<given>(symbols, 3 * part + i)];
        UNSPOOL_ASSERT((l0 | l1 | l2 | l3) <= MAX_CODE_LENGTH);
        ++inPart[0][l0];
        ++inPart[1][l1];
        ++inPart[2][l2];
        ++inPart[3][l3];
    }
    for (uint32_t i = LENGTH_PARTS * part; i < listed; ++i) {
        const uint32_t length = lengths[ListedSymbol<given>(symbols, i)];
        UNSPOOL_ASSERT(length <= MAX_CODE_LENGTH);
        ++inPart[LENGTH_PARTS - 1][length];
    }
    for (int length = 0; length <= MAX_CODE_LENGTH; ++length)
        codesOfLength[length] = (uint16_t)(inPart[0][length] + inPart[1][length] +
                                           inPart[2][length] + inPart[3][length]);
}

// Puts the listed symbols (see ListedSymbol) into sorted by length, each part of them (see
// CountLengthsInParts) from its own places on, which it moves on past the
// symbols put there.
template <bool given>
static void SortInParts(const uint16_t* lengths, const uint16_t* symbols, uint32_t listed,
                        LengthCounts place, uint16_t* sorted) {
    const uint32_t part = listed / LENGTH_PARTS;
    for (uint32_t i = 0; i < part; ++i) {
        const uint32_t s0 = ListedSymbol<given>(symbols, i);
        const uint32_t s1 = ListedSymbol<given>(symbols, part + i);
        const uint32_t s2 = ListedSymbol<given>(symbols, 2 * part + i);
        const uint32_t s3 = ListedSymbol<given>(symbols, 3 * part + i);
        sorted[place[0][lengths[s0]]++] = (uint16_t)s0;
        sorted[place[1][lengths[s1]]++] = (uint16_t)s1;
        sorted[place[2][lengths[s2]]++] = (uint16_t)s2;
        sorted[place[3][lengths[s3]]++] = (uint16_t)s3;
    }
    for (uint32_t i = LENGTH_PARTS * part; i < listed; ++i) {
        const uint32_t symbol = ListedSymbol<given>(symbols, i);
        sorted[place[LENGTH_PARTS - 1][lengths[symbol]]++] = (uint16_t)symbol;
    }
}

// Gives each root value with extra bits its whole value (see Alphabet); the
// index bits above a code are the first of its extra bits. A code of
// codeBits bits at `at` whose extra bits all fit the root takes one value
// for each of them in the first 2^(codeBits + extra) slots: stored there
// once those slots hold every code up to that length, they are copied up
// with the rest (SpreadHeldValue). Where the extra bits reach past the
// root, each of the code's root slots, every 2^codeBits from at, links to a
// sub-table of the rest, from end on; made once the root is whole, this
// returns the slots used after them (SpreadRootValues).
static void SpreadHeldValue(CodeTableEntry* root, uint32_t at) {
    const CodeTableEntry code = root[at];
    const uint32_t codeBits = code.op, extra = code.bits - code.op;
    const uint32_t word = code.bits | (uint32_t)code.bits << 8 | (uint32_t)code.value << 16;
    for (uint32_t x = 0; x < (1u << extra); ++x) {
        const uint32_t valued = word + (x << 16);
        memcpy(root + at + (x << codeBits), &valued, sizeof valued);
    }
}

static uint32_t SpreadRootValues(CodeTableEntry* root, uint32_t rootBits, uint32_t at,
                                 uint32_t end) {
    const CodeTableEntry code = root[at];
    const uint32_t codeBits = code.op, extra = code.bits - code.op;
    UNSPOOL_ASSERT(codeBits + extra > rootBits);
    const uint32_t rootExtra = rootBits - codeBits, width = extra - rootExtra;
    const uint32_t subWord = width | width << 8;
    for (uint32_t k = 0; k < (1u << rootExtra); ++k, end += 1u << width) {
        const uint32_t link = rootBits | (OP_LINK + width) << 8 | end << 16;
        memcpy(root + at + (k << codeBits), &link, sizeof link);
        const uint32_t first = subWord | (code.value + k) << 16;
        for (uint32_t j = 0; j < (1u << width); ++j) {
            const uint32_t valued = first + (j << (rootExtra + 16));
            memcpy(root + end + j, &valued, sizeof valued);
        }
    }
    return end;
}

// Builds the decoding table of the n code lengths at lengths (0: no code),
// each symbol decoding as alphabet says, where the `listed` symbols at
// symbols (none: all n), in increasing order, hold every length not 0: a block's
// header lists the symbols it gives a code as it reads them, so that the
// counts and the sort pass over those alone. *lookupBits is the requested
// root width and receives the one used, clamped to the shortest and longest code.
// Expects n at most 288 and at most the alphabet's symbols, and every length
// at most 15. Returns BUILD_COMPLETE (also for one code of length 1, and
// with *table none when no symbol has a code), BUILD_INCOMPLETE (built, free
// codes OP_INVALID), BUILD_OVERSUBSCRIBED (nothing allocated, *table
// untouched) or BUILD_NO_MEMORY (nothing allocated).
//
// The codes are RFC 1951's canonical ones, counted up in the order of their
// lengths and, within a length, of their symbols. A table is indexed by the
// next bits of the input, the first of them lowest, so each code is put in
// bit-reversed. A code of at most rootBits bits fills every root slot whose
// low bits are its own, one in every 2^length; a longer one goes in the
// sub-table linked from the root slot of its first rootBits bits, which are
// dropped on the way, and fills that table's slots of its remaining bits in
// the same way. The codes are walked twice: once to size the allocation
// (the sub-tables' codes only), once to fill it.
// Worked example: symbols A, B, C, D of lengths 1, 2, 3, 3 have the codes
// 0, 10, 110 and 111 (first bit first). With a root width of 2, A fills
// slots 0 and 2 (bits 00 and 01 as they come, first bit lowest), B slot 1,
// and slot 3 links to a 1-bit sub-table at slot 4, 2 bits dropped, whose
// slot 0 is C and slot 1 D, 1 bit each.
BuildResult BuildListedCodeTable(const uint16_t* lengths, uint16_t n, const uint16_t* symbols,
                                 uint16_t listed, const Alphabet* alphabet, CodeTableEntry** table,
                                 uint16_t* lookupBits) {
    UNSPOOL_ASSERT(n <= MAX_SYMBOLS && n <= alphabet->simpleCount + alphabet->valueCount);
    UNSPOOL_ASSERT(listed <= n);
    LengthCounts inPart;
    uint16_t codesOfLength[MAX_CODE_LENGTH + 1];
    // Without listCodedSymbols a block's header lists none, and every symbol
    // is taken, which holds any list's symbols.
    if (!listCodedSymbols) symbols = nullptr;
    if (!symbols) listed = n;
    if (symbols) CountLengthsInParts<true>(lengths, symbols, listed, inPart, codesOfLength);
    else CountLengthsInParts<false>(lengths, symbols, listed, inPart, codesOfLength);
    codesOfLength[0] = (uint16_t)(codesOfLength[0] + n - listed);   // those not listed too
    if (codesOfLength[0] == n) {
        *table = nullptr;
        *lookupBits = 0;
        return BUILD_COMPLETE;
    }

    int shortest = 1, longest = MAX_CODE_LENGTH;
    while (codesOfLength[shortest] == 0) ++shortest;
    while (codesOfLength[longest] == 0) --longest;
    int rootBits = *lookupBits;
    if (rootBits < shortest) rootBits = shortest;
    if (rootBits > longest) rootBits = longest;
    *lookupBits = (uint16_t)rootBits;

    // Counts the codes left free, in codes of the longest length; a negative
    // count at any length means more codes than that length has room for.
    int32_t freeCodes = 1 << shortest;
    for (int length = shortest; length < longest; ++length) {
        freeCodes -= codesOfLength[length];
        if (freeCodes < 0) return BUILD_OVERSUBSCRIBED;
        freeCodes <<= 1;
    }
    freeCodes -= codesOfLength[longest];
    if (freeCodes < 0) return BUILD_OVERSUBSCRIBED;
    // The free codes are filled in as codes of the longest length that
    // decode to OP_INVALID, after every symbol's own code.
    codesOfLength[longest] = (uint16_t)(codesOfLength[longest] + freeCodes);

    // The symbols with a code, by length and within a length by symbol: the
    // order in which their codes count up; those without one go after them.
    // Each part of the symbols (see CountLengthsInParts) has its own places,
    // so that the parts are put in at once, and no branch asks which
    // symbols have a code.
    LengthCounts place;
    uint16_t next = 0;
    for (int length = 1; length <= MAX_CODE_LENGTH + 1; ++length) {
        int bucket = length & MAX_CODE_LENGTH;   // 16: the symbols without a code, last
        place[0][bucket] = next;
        place[1][bucket] = next + inPart[0][bucket];
        place[2][bucket] = place[1][bucket] + inPart[1][bucket];
        place[3][bucket] = place[2][bucket] + inPart[2][bucket];
        next = (uint16_t)(place[3][bucket] + inPart[3][bucket]);
    }
    uint16_t sorted[MAX_SYMBOLS];
    if (symbols) SortInParts<true>(lengths, symbols, listed, place, sorted);
    else SortInParts<false>(lengths, symbols, listed, place, sorted);
    const int codedSymbols = n - codesOfLength[0];
    const uint32_t* symbolWords = alphabet->slotWords;
    // The free codes decode to OP_INVALID, with the value of the last symbol's code.
    const uint32_t lastValue = symbolWords[sorted[codedSymbols - 1]] & 0xFFFF0000;
    const uint32_t freeWord = OP_INVALID << 8 | lastValue;

    // The values with extra bits whose code the root holds: those held whole
    // in it listed by the length of code and extra bits together (heldFirst,
    // then heldNext; -1 ends a list), to be spread at that length; those whose
    // extra bits reach past the root in spread, by symbol, taking 2^extra
    // slots of sub-tables each however the root splits them
    // (SpreadRootValues). No branch asks which: that follows the data.
    enum { UNHELD = MAX_CODE_LENGTH + 1 };   // the list of the values not held
    int16_t heldFirst[UNHELD + 1], heldNext[MAX_SYMBOLS];
    memset(heldFirst, -1, sizeof heldFirst);
    uint16_t spread[MAX_SYMBOLS];
    int spreadCount = 0;
    uint32_t spreadSlots = 0;
    if (alphabet->rootHoldsValues)
        for (uint32_t s = alphabet->simpleCount; s < n; ++s) {
            const uint32_t length = lengths[s], extra = symbolWords[s] & 0xFF;
            const uint32_t inRoot = (length - 1 < (uint32_t)rootBits) & (extra != 0);
            const uint32_t held = inRoot & (length + extra <= (uint32_t)rootBits);
            const uint32_t list = held ? length + extra : (uint32_t)UNHELD;
            heldNext[s] = heldFirst[list];
            heldFirst[list] = (int16_t)s;
            spread[spreadCount] = (uint16_t)s;
            spreadCount += (int)(inRoot ^ held);
            spreadSlots += (1u << extra) & (0 - (inRoot ^ held));
        }
    // Into the order of their codes, by length and then symbol.
    for (int i = 1; i < spreadCount; ++i) {
        const uint16_t s = spread[i];
        int k = i;
        for (; k > 0 && lengths[spread[k - 1]] > lengths[s]; --k) spread[k] = spread[k - 1];
        spread[k] = s;
    }
    // Of each symbol whose code the root holds, its code's first slot; the
    // free codes' go past the symbols.
    uint16_t codeAt[MAX_SYMBOLS + 1];

    CodeTableEntry* root = nullptr;
    uint32_t slots = 0;   // of the whole allocation, known after the sizing walk
    for (int filling = 0; filling < 2; ++filling) {
        if (filling) {
            root = (CodeTableEntry*)_fmalloc(slots * sizeof(CodeTableEntry));
            if (!root) return BUILD_NO_MEMORY;
        }
        uint32_t end = 1u << rootBits;       // slots used so far, sub-tables included
        uint32_t code = 0;                   // the next code, first bit highest
        uint32_t openPrefix = ~0u;           // the first rootBits bits of the open sub-table's
        CodeTableEntry* subTable = nullptr;  // the open sub-table, whose codes share them
        uint32_t subSlots = 0;
        int nextSymbol = 0;                  // index in sorted
        for (int length = shortest; length <= longest; ++length, code <<= 1) {
            if (length <= rootBits) {
                // The sizing walk has nothing to count for a code the root holds.
                if (!filling) {
                    code += codesOfLength[length];
                    continue;
                }
                // Each code of this length is stored once, in the first 2^length slots,
                // which then hold every code up to this length. Copied up into the next
                // 2^length, they repeat each of them where its bits recur; a longer
                // code, or the link to its sub-table, is stored over the copy.
                for (int32_t codesLeft = codesOfLength[length]; codesLeft > 0;
                     --codesLeft, ++code) {
                    uint32_t symbol = MAX_SYMBOLS, symbolWord = freeWord;
                    if (nextSymbol < codedSymbols) {
                        symbol = sorted[nextSymbol++];
                        symbolWord = symbolWords[symbol];
                    }
                    const uint32_t at = ReversedBits(code, length);
                    const uint32_t slot = SlotWordAt(symbolWord, length);
                    memcpy(root + at, &slot, sizeof slot);
                    codeAt[symbol] = (uint16_t)at;
                }
                for (int held = heldFirst[length]; held >= 0; held = heldNext[held])
                    SpreadHeldValue(root, codeAt[held]);
                if (length < rootBits)
                    memcpy(root + (1u << length), root, (sizeof *root) << length);
                continue;
            }
            for (int32_t codesLeft = codesOfLength[length]; codesLeft > 0; --codesLeft, ++code) {
                if (code >> (length - rootBits) != openPrefix) {
                    openPrefix = code >> (length - rootBits);
                    int width = SubTableWidth(codesOfLength, length, codesLeft, rootBits);
                    if (filling) {
                        CodeTableEntry link = {(uint8_t)rootBits, (uint8_t)(OP_LINK + width),
                                               (uint16_t)end};
                        root[ReversedBits(openPrefix, rootBits)] = link;
                        subTable = root + end;
                    }
                    subSlots = 1u << width;
                    end += subSlots;
                }
                if (!filling) continue;

                const uint32_t levelBits = length - rootBits;   // of the code, in its sub-table
                const uint32_t symbolWord =
                    nextSymbol < codedSymbols ? symbolWords[sorted[nextSymbol++]] : freeWord;
                FillSlots(subTable, ReversedBits(code, levelBits), subSlots, 1u << levelBits,
                          SlotWordAt(symbolWord, levelBits));
            }
        }
        if (!filling) {
            slots = end + spreadSlots;
            continue;
        }
        for (int i = 0; i < spreadCount; ++i)
            end = SpreadRootValues(root, rootBits, codeAt[spread[i]], end);
        UNSPOOL_ASSERT(end == slots);
    }
    *table = root;
    return (freeCodes != 0 && longest != 1) ? BUILD_INCOMPLETE : BUILD_COMPLETE;
}

// BuildListedCodeTable with every one of the n symbols listed.
BuildResult BuildCodeTable(const uint16_t* lengths, uint16_t n, const Alphabet* alphabet,
                           CodeTableEntry** table, uint16_t* lookupBits) {
    return BuildListedCodeTable(lengths, n, nullptr, n, alphabet, table, lookupBits);
}

// Whether PairLiterals pays for a literal/length table of rootBits bits
// whose literals (the first 256 symbols) have literalCodes[a] codes of each
// length a (0 to 15). Where matches dominate a block its literal codes are
// long, two seldom fit the root together, and the pass over the root costs
// more than its pairs save; Huffman-only blocks pair about half their root
// slots. Pairs pay where at least one root slot in eight would hold one
// (measured in between: most ordinary blocks pair under one slot in a
// thousand). The count is the one PairLiterals makes: each literal's code
// of `a` bits pairs in as many of its slots as the literals' codes of at
// most rootBits - a bits fill of a table that wide.
bool LiteralPairsPay(const uint16_t* literalCodes, uint16_t rootBits) {
    uint32_t filled[MAX_CODE_LENGTH + 1] = {};   // of a table that many bits wide
    for (int width = 1; width < rootBits; ++width)
        filled[width] = 2 * filled[width - 1] + literalCodes[width];
    uint32_t pairedSlots = 0;
    for (int a = 1; a < rootBits; ++a) pairedSlots += literalCodes[a] * filled[rootBits - a];
    return pairedSlots * 8 >= 1u << rootBits;
}

// Lets each root slot of a literal/length table (rootBits wide) whose bits
// hold a literal's code and, after it, the whole code of another literal
// decode both at once: OP_LITERAL_PAIR plus the first code's length, the
// bits of both, the first literal in the low byte of the value and the
// second in its high byte. The second code's slot is the root slot of the
// bits after the first code, the index shifted down by its length: the
// bits shifted in are zeros, which find the slot of any code no longer than
// the bits left. Slots are rewritten from the top down, so that the slot
// read, a lower one or the slot itself, still holds a single code. Every
// slot is stored again, paired or as it was, chosen by a mask rather than a
// branch: which slots pair follows the code, which no predictor learns. The
// slots are handled as words (see CodeTableEntry).
void PairLiterals(CodeTableEntry* table, uint16_t rootBits) {
    for (uint32_t i = 1u << rootBits; i-- > 0;) {
        uint32_t first, second;
        memcpy(&first, table + i, sizeof first);
        const uint32_t bits = first & 0xFF;
        memcpy(&second, table + (i >> bits), sizeof second);
        const uint32_t both = bits + (second & 0xFF);
        const uint32_t pairs = (((first >> 8) & 0xFF) == OP_LITERAL) &
                               (((second >> 8) & 0xFF) == OP_LITERAL) & (both <= rootBits);
        const uint32_t paired =
            both | (OP_LITERAL_PAIR + bits) << 8 | (first & 0xFF0000) | (second & 0xFF0000) << 8;
        const uint32_t word = first ^ ((first ^ paired) & (0 - pairs));
        memcpy(table + i, &word, sizeof word);
    }
}

// Frees a table that BuildCodeTable built (none: nothing). Always returns 0.
int16_t FreeCodeTable(CodeTableEntry* table) {
    if (table) _ffree(table);
    return 0;
}
