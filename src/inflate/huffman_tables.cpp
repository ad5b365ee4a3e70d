// Huffman decoding tables: from a list of code lengths to a multi-level
// lookup table whose root is indexed by a fixed number of input bits, and
// back to the heap.
#include <cassert>
#include "inflate/inflate_internal.h"

enum { MAX_CODE_LENGTH = 15, MAX_SYMBOLS = 288 };

// Allocates a table of 2^width slots behind its link slot, which is set to
// none. Returns a pointer to the table's first slot, or none.
static CodeTableEntry* NewTable(uint32_t width) {
    CodeTableEntry* block = (CodeTableEntry*)_fmalloc(((1u << width) + 1) * sizeof(CodeTableEntry));
    if (!block) return nullptr;
    block[0].subTable = nullptr;
    return block + 1;
}

// Builds the decoding table of the n code lengths at lengths (0: no code),
// each symbol decoding as alphabet says. *lookupBits is the requested root
// width and receives the one used, clamped to the shortest and longest code.
// Expects n at most 288 and at most the alphabet's symbols, and every length
// at most 15. Returns BUILD_COMPLETE (also for one code of length 1, and
// with *table none when no symbol has a code), BUILD_INCOMPLETE (built, free
// codes OP_INVALID), BUILD_OVERSUBSCRIBED (nothing allocated, *table
// untouched) or BUILD_NO_MEMORY (nothing left allocated).
//
// A table is indexed by the next bits of the input, the first of them
// lowest, so codes are counted here bit-reversed. The root (level 0) is
// rootBits wide; a longer code goes on in a sub-table linked from the root
// slot of its first rootBits bits, which are dropped on the way, and a code
// longer still one level further down, rootBits more dropped. A sub-table is
// as wide as the codes under its link need, rootBits at most. A code that
// ends short of its table's width fills every slot whose low bits are its
// own, one in every 2^(length - bitsDropped): the fill step.
// Worked example: symbols A, B, C, D of lengths 1, 2, 3, 3 have the codes
// 0, 10, 110 and 111 (first bit first). With a root width of 2, A fills
// slots 0 and 2 (bits 00 and 01 as they come, first bit lowest), B slot 1,
// and slot 3 links to a 1-bit sub-table, 2 bits dropped, whose slot 0 is C
// and slot 1 D, 1 bit each.
BuildResult BuildCodeTable(const uint16_t* lengths, uint16_t n, const Alphabet* alphabet,
                           CodeTableEntry** table, uint16_t* lookupBits) {
    assert(n <= MAX_SYMBOLS && n <= alphabet->simpleCount + alphabet->valueCount);
    uint16_t codesOfLength[MAX_CODE_LENGTH + 1] = {};
    for (uint16_t s = 0; s < n; ++s) {
        assert(lengths[s] <= MAX_CODE_LENGTH);
        ++codesOfLength[lengths[s]];
    }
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

    // The symbols with a code, by length and within a length by symbol:
    // the order in which their codes count up.
    uint16_t sortedEnd[MAX_CODE_LENGTH + 1];
    uint16_t sorted[MAX_SYMBOLS];
    sortedEnd[1] = 0;
    for (int length = 1; length < MAX_CODE_LENGTH; ++length)
        sortedEnd[length + 1] = (uint16_t)(sortedEnd[length] + codesOfLength[length]);
    for (uint16_t s = 0; s < n; ++s)
        if (lengths[s] != 0) sorted[sortedEnd[lengths[s]]++] = s;
    int codedSymbols = n - codesOfLength[0];

    CodeTableEntry* levelTable[MAX_CODE_LENGTH];   // the table open at each level
    uint32_t levelPrefix[MAX_CODE_LENGTH];         // the low bitsDropped bits of its codes
    CodeTableEntry** chainEnd = table;   // where the next table is chained in, for freeing
    CodeTableEntry* filling = nullptr;   // the table opened last, which codes are written into
    uint32_t fillingSize = 0;
    CodeTableEntry slot = {};
    uint32_t code = 0;                   // the next code, bit-reversed
    int level = -1;
    int bitsDropped = -rootBits;         // by the levels above the one open
    int nextSymbol = 0;                  // index in sorted
    levelPrefix[0] = 0;

    for (int length = shortest; length <= longest; ++length) {
        // codesLeft: the codes of this length after the one being placed.
        for (int32_t codesLeft = codesOfLength[length]; codesLeft-- > 0;) {
            // Opens a table a level further down for each rootBits that the
            // code is longer than the levels open.
            while (length > bitsDropped + rootBits) {
                ++level;
                bitsDropped += rootBits;
                int widthLimit =
                    longest - bitsDropped < rootBits ? longest - bitsDropped : rootBits;
                int tableBits = length - bitsDropped;
                // Widens the table while the codes that follow this one
                // (the same length, then longer) leave slots of it free.
                int32_t slotsLeft = 1 << tableBits;
                if (slotsLeft > codesLeft + 1 && tableBits < widthLimit) {
                    slotsLeft -= codesLeft + 1;
                    while (++tableBits < widthLimit) {
                        slotsLeft <<= 1;
                        if (codesOfLength[bitsDropped + tableBits] >= slotsLeft) break;
                        slotsLeft -= codesOfLength[bitsDropped + tableBits];
                    }
                }
                CodeTableEntry* opened = NewTable((uint32_t)tableBits);
                if (!opened) {
                    if (level > 0) FreeCodeTable(*table);
                    return BUILD_NO_MEMORY;
                }
                *chainEnd = opened;
                chainEnd = &opened[-1].subTable;
                levelTable[level] = opened;
                filling = opened;
                fillingSize = 1u << tableBits;
                if (level > 0) {   // the first code under a link: no bits set above bitsDropped
                    levelPrefix[level] = code;
                    slot.op = (uint8_t)(OP_LINK + tableBits);
                    slot.bits = (uint8_t)rootBits;
                    slot.subTable = opened;
                    levelTable[level - 1][code >> (bitsDropped - rootBits)] = slot;
                }
            }

            slot.bits = (uint8_t)(length - bitsDropped);
            if (nextSymbol >= codedSymbols) {
                slot.op = OP_INVALID;   // a free code: value stays as the last slot left it
            } else {
                uint16_t symbol = sorted[nextSymbol++];
                if (symbol < alphabet->simpleCount) {
                    slot.op = symbol < 256 ? OP_LITERAL : OP_END_OF_BLOCK;
                    slot.value = symbol;
                } else {
                    slot.op = (uint8_t)alphabet->extraBits[symbol - alphabet->simpleCount];
                    slot.value = alphabet->base[symbol - alphabet->simpleCount];
                }
            }
            uint32_t fillStep = 1u << (length - bitsDropped);
            for (uint32_t i = code >> bitsDropped; i < fillingSize; i += fillStep)
                filling[i] = slot;

            uint32_t bit = 1u << (length - 1);   // counts code up by one, in reversed bit order
            while (code & bit) {
                code ^= bit;
                bit >>= 1;
            }
            code ^= bit;

            // Leaves the tables that the codes so far have filled.
            while ((code & ((1u << bitsDropped) - 1)) != levelPrefix[level]) {
                --level;
                bitsDropped -= rootBits;
            }
        }
    }
    return (freeCodes != 0 && longest != 1) ? BUILD_INCOMPLETE : BUILD_COMPLETE;
}

// Frees every table of the chain that starts at table (none: nothing).
// Always returns 0.
int16_t FreeCodeTable(CodeTableEntry* table) {
    while (table) {
        CodeTableEntry* next = table[-1].subTable;
        _ffree(table - 1);
        table = next;
    }
    return 0;
}
