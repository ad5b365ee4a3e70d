// Huffman decoding tables: from a list of code lengths to a multi-level
// lookup table whose root is indexed by a fixed number of input bits, and
// back to the heap.
#include "inflate/inflate_internal.h"

enum { MAX_BITS = 16, MAX_SYMBOLS = 288 };

// Allocates a table of 2^width slots behind its link slot, which is set to
// none. Returns a pointer to the table's first slot, or none.
static CodeTableEntry* NewTable(uint32_t width) {
    CodeTableEntry* block = (CodeTableEntry*)_fmalloc(((1u << width) + 1) * sizeof(CodeTableEntry));
    if (!block) return nullptr;
    block[0].subTable = nullptr;
    return block + 1;
}

// Builds the decoding table of the n code lengths at lengths (0: no code).
// Symbols below simpleCount decode to themselves (OP_LITERAL below 256,
// OP_END_OF_BLOCK from 256); the others take value and op from baseTable
// and extraTable at symbol - simpleCount. *lookupBits is the requested root
// width and receives the one used, clamped to the shortest and longest code.
// Returns BUILD_COMPLETE (also for one code of length 1, and with *table
// none when no symbol has a code), BUILD_INCOMPLETE (built, free codes
// OP_INVALID), BUILD_OVERSUBSCRIBED (nothing allocated, *table untouched)
// or BUILD_NO_MEMORY (nothing left allocated).
BuildResult BuildCodeTable(const uint16_t* lengths, uint16_t n, uint16_t simpleCount,
                           const uint16_t* baseTable, const uint16_t* extraTable,
                           CodeTableEntry** table, uint16_t* lookupBits) {
    uint16_t lengthCount[MAX_BITS + 1] = {};
    for (uint16_t s = 0; s < n; ++s) ++lengthCount[lengths[s]];
    if (lengthCount[0] == n) {
        *table = nullptr;
        *lookupBits = 0;
        return BUILD_COMPLETE;
    }

    int minLen = 1, maxLen = MAX_BITS;
    while (lengthCount[minLen] == 0) ++minLen;
    while (lengthCount[maxLen] == 0) --maxLen;
    int l = *lookupBits;
    if (l < minLen) l = minLen;
    if (l > maxLen) l = maxLen;
    *lookupBits = (uint16_t)l;

    int32_t room = 1 << minLen;
    for (int len = minLen; len < maxLen; ++len) {
        room -= lengthCount[len];
        if (room < 0) return BUILD_OVERSUBSCRIBED;
        room <<= 1;
    }
    room -= lengthCount[maxLen];
    if (room < 0) return BUILD_OVERSUBSCRIBED;
    int32_t missing = room;
    lengthCount[maxLen] = (uint16_t)(lengthCount[maxLen] + missing);  // filler codes

    uint16_t firstIndex[MAX_BITS + 1];
    uint16_t sorted[MAX_SYMBOLS];
    firstIndex[1] = 0;
    for (int len = 1; len < MAX_BITS; ++len)
        firstIndex[len + 1] = (uint16_t)(firstIndex[len] + lengthCount[len]);
    for (uint16_t s = 0; s < n; ++s)
        if (lengths[s] != 0) sorted[firstIndex[lengths[s]]++] = s;
    int symbolsWithCode = n - lengthCount[0];

    CodeTableEntry* tableAt[MAX_BITS];
    uint32_t patternAt[MAX_BITS];
    CodeTableEntry** lastLink = table;   // where the next table is chained in
    CodeTableEntry* current = nullptr;   // the table opened last
    uint32_t currentSize = 0;
    CodeTableEntry entry = {};
    uint32_t code = 0;
    int h = -1, w = -l, p = 0;
    patternAt[0] = 0;

    for (int k = minLen; k <= maxLen; ++k) {
        for (int32_t a = lengthCount[k]; a-- > 0;) {   // a: codes of length k after this one
            while (k > w + l) {
                ++h;
                w += l;
                int limit = maxLen - w < l ? maxLen - w : l;
                int j = k - w;
                int32_t f = 1 << j;
                if (f > a + 1 && j < limit) {   // widen while the codes below fill it
                    f -= a + 1;
                    while (++j < limit) {
                        f <<= 1;
                        if (lengthCount[w + j] >= f) break;
                        f -= lengthCount[w + j];
                    }
                }
                CodeTableEntry* opened = NewTable((uint32_t)j);
                if (!opened) {
                    if (h > 0) FreeCodeTable(*table);
                    return BUILD_NO_MEMORY;
                }
                *lastLink = opened;
                lastLink = &opened[-1].subTable;
                tableAt[h] = opened;
                current = opened;
                currentSize = 1u << j;
                if (h > 0) {
                    patternAt[h] = code;
                    entry.op = (uint8_t)(OP_LINK + j);
                    entry.bits = (uint8_t)l;
                    entry.subTable = opened;
                    tableAt[h - 1][code >> (w - l)] = entry;
                }
            }

            entry.bits = (uint8_t)(k - w);
            if (p >= symbolsWithCode) {
                entry.op = OP_INVALID;   // a filler: value stays as the last entry left it
            } else {
                uint16_t symbol = sorted[p++];
                if (symbol < simpleCount) {
                    entry.op = symbol < 256 ? OP_LITERAL : OP_END_OF_BLOCK;
                    entry.value = symbol;
                } else {
                    entry.op = (uint8_t)extraTable[symbol - simpleCount];
                    entry.value = baseTable[symbol - simpleCount];
                }
            }
            for (uint32_t i = code >> w; i < currentSize; i += 1u << (k - w)) current[i] = entry;

            uint32_t bit = 1u << (k - 1);   // next code of length k, in reversed bit order
            while (code & bit) {
                code ^= bit;
                bit >>= 1;
            }
            code ^= bit;

            while ((code & ((1u << w) - 1)) != patternAt[h]) {   // back over finished tables
                --h;
                w -= l;
            }
        }
    }
    return (missing != 0 && maxLen != 1) ? BUILD_INCOMPLETE : BUILD_COMPLETE;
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
