// Code decoding and the sliding window: literal/length and distance codes
// of one block looked up in its tables, literals stored, back-references
// copied within decodeWindow, and each full window handed to FlushWindow.
#include <cstring>
#include "inflate/inflate_internal.h"

// Stands in for a code with no lengths at all: every lookup meets OP_INVALID.
static const CodeTableEntry missingTable[1] = {{OP_INVALID, 0, {0}}};

// Looks up the next code in table (root width rootBits), descending through
// links, and drops its bits. Returns the final slot, or none for OP_INVALID.
static inline const CodeTableEntry* WalkTable(const CodeTableEntry* table, uint32_t rootBits,
                                              uint32_t& buffer, uint32_t& count) {
    EnsureBits(buffer, count, rootBits);
    const CodeTableEntry* slot = &table[buffer & lowBitMask[rootBits]];
    while (slot->op > OP_LINK) {
        if (slot->op == OP_INVALID) return nullptr;
        DropBits(buffer, count, slot->bits);
        uint32_t width = slot->op - OP_LINK;
        EnsureBits(buffer, count, width);
        slot = &slot->subTable[buffer & lowBitMask[width]];
    }
    DropBits(buffer, count, slot->bits);
    return slot;
}

// Copies length bytes from distance back (modulo the window) to w, in pieces
// that stay inside the window; a piece whose source is less than its length
// behind goes byte by byte, so that it repeats what it has just written.
// Returns false when the window had to be flushed with bits from past the
// entry's data already used (nothing is flushed then).
static inline bool CopyMatch(uint32_t& w, uint32_t distance, uint32_t length, uint32_t count) {
    uint32_t d = (w - distance) & 0xFFFF;
    while (length != 0) {
        d &= WINDOW_SIZE - 1;
        uint32_t piece = WINDOW_SIZE - (d > w ? d : w);
        if (piece > length) piece = length;
        length -= piece;
        uint8_t* to = decodeWindow + w;
        const uint8_t* from = decodeWindow + d;
        uint32_t behind = (w - d) & 0xFFFF;
        if (behind >= piece) {
            memmove(to, from, piece);   // forward: an overlap only when the source wraps ahead
        } else if (behind == 1) {
            memset(to, *from, piece);
        } else if (behind != 0) {       // at distance 32768 every byte lands on itself
            for (uint32_t i = 0; i < piece; ++i) to[i] = from[i];
        }
        w += piece;
        d += piece;
        if (w == WINDOW_SIZE) {
            if (UsedBitsPastEnd(count)) return false;
            FlushWindow(WINDOW_SIZE);
            w = 0;
        }
    }
    return true;
}

// Decodes one block's coded data with its literal/length and distance
// tables (none: the code has no lengths) until the end-of-block code.
// Returns INFLATE_OK with windowPos and the bit state written back, or
// INFLATE_BAD_DATA for a code with no symbol, a missing table, or data
// that run on past the entry's compressed bytes.
InflateResult DecodeSymbols(const CodeTableEntry* literalTable, const CodeTableEntry* distanceTable,
                            uint16_t literalBits, uint16_t distanceBits) {
    if (!literalTable) literalTable = missingTable;
    if (!distanceTable) distanceTable = missingTable;
    uint32_t buffer = state.bitBuffer, count = state.bitCount, w = state.windowPos;

    for (;;) {
        const CodeTableEntry* slot = WalkTable(literalTable, literalBits, buffer, count);
        if (!slot) return INFLATE_BAD_DATA;
        if (slot->op == OP_LITERAL) {
            decodeWindow[w++] = (uint8_t)slot->value;
            if (w == WINDOW_SIZE) {
                if (UsedBitsPastEnd(count)) return INFLATE_BAD_DATA;
                FlushWindow(WINDOW_SIZE);
                w = 0;
            }
            continue;
        }
        if (slot->op == OP_END_OF_BLOCK) break;

        uint32_t extra = slot->op;
        EnsureBits(buffer, count, extra);
        uint32_t length = slot->value + (buffer & lowBitMask[extra]);
        DropBits(buffer, count, extra);

        slot = WalkTable(distanceTable, distanceBits, buffer, count);
        if (!slot) return INFLATE_BAD_DATA;
        extra = slot->op;
        EnsureBits(buffer, count, extra);
        uint32_t distance = slot->value + (buffer & lowBitMask[extra]);
        DropBits(buffer, count, extra);
        if (!CopyMatch(w, distance, length, count)) return INFLATE_BAD_DATA;
    }
    state.windowPos = (uint16_t)w;
    state.bitBuffer = buffer;
    state.bitCount = (uint16_t)count;
    return INFLATE_OK;
}
