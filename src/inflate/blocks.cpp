// Fixed and dynamic Huffman blocks: their codes set up as decoding tables,
// the block's data decoded through them, and the tables freed again.
#include "inflate/input_cursor.h"

const uint16_t lowBitMask[17] = {
    0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
    0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

const uint16_t codeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};

// Length symbols 257 to 287; 286 and 287 stand for nothing (op OP_INVALID).
// clang-format off
static constexpr uint16_t lengthBase[31] = {
    3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
    35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0, 0};
static constexpr uint16_t lengthExtraBits[31] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
    3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, OP_INVALID, OP_INVALID};

static constexpr uint16_t distanceBase[30] = {
    1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
static constexpr uint16_t distanceExtraBits[30] = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// clang-format on

// Each symbol's slot word less its code's bits (see Alphabet): Simple
// symbols that stand for themselves, then the values of base and extraBits.
template <int Simple, int Values>
struct SymbolWords {
    uint32_t of[Simple + Values];
};
template <int Simple, int Values>
static constexpr SymbolWords<Simple, Values> MakeSymbolWords(const uint16_t* base,
                                                             const uint16_t* extraBits) {
    SymbolWords<Simple, Values> words = {};
    for (int s = 0; s < Simple; ++s)
        words.of[s] = (uint32_t)(s < 256 ? OP_LITERAL : OP_END_OF_BLOCK) << 8 | (uint32_t)s << 16;
    for (int v = 0; v < Values; ++v)
        words.of[Simple + v] =
            (uint32_t)base[v] << 16 | (extraBits[v] == OP_INVALID ? OP_INVALID << 8 : extraBits[v]);
    return words;
}
static constexpr SymbolWords<257, 31> literalLengthWords =
    MakeSymbolWords<257, 31>(lengthBase, lengthExtraBits);
static constexpr SymbolWords<0, 30> distanceWords =
    MakeSymbolWords<0, 30>(distanceBase, distanceExtraBits);

// The lengths' extra bits are taken in their table, whose root lengths then
// need no work of the symbol loop's own; the distances' are too many for it.
// The code lengths stand for themselves, as the first literals do.
const Alphabet literalLengthAlphabet = {257, 31, literalLengthWords.of, true};
const Alphabet distanceAlphabet = {0, 30, distanceWords.of, false};
const Alphabet codeLengthAlphabet = {19, 0, literalLengthWords.of, false};

enum {
    LITERAL_CODES = 288, LITERAL_LIMIT = 286, DISTANCE_LIMIT = 30, CODE_LENGTH_CODES = 19,
    FIXED_LITERAL_BITS = 9, FIXED_DISTANCE_BITS = 5, CODE_LENGTH_BITS = 7,
};

// What a code's build result means for its block: an incomplete code is bad
// data, an over-subscribed one a bad block.
static InflateResult InflateResultOf(BuildResult built) {
    switch (built) {
    case BUILD_COMPLETE:
        return INFLATE_OK;
    case BUILD_INCOMPLETE:
        return INFLATE_BAD_DATA;
    case BUILD_OVERSUBSCRIBED:
        return INFLATE_BAD_BLOCK;
    default:
        return INFLATE_NO_MEMORY;   // BUILD_NO_MEMORY
    }
}

// Decodes a block of type 1 with RFC 1951's fixed codes, built afresh for
// the block. Returns the result of DecodeSymbols, or INFLATE_NO_MEMORY.
InflateResult DecodeFixedBlock() {
    uint16_t lengths[LITERAL_CODES];
    uint16_t s = 0;
    for (; s < 144; ++s) lengths[s] = 8;
    for (; s < 256; ++s) lengths[s] = 9;
    for (; s < 280; ++s) lengths[s] = 7;
    for (; s < LITERAL_CODES; ++s) lengths[s] = 8;

    CodeTableEntry* literalTable;
    uint16_t literalBits = FIXED_LITERAL_BITS;
    BuildResult built =
        BuildCodeTable(lengths, LITERAL_CODES, &literalLengthAlphabet, &literalTable, &literalBits);
    if (built != BUILD_COMPLETE) return InflateResultOf(built);

    for (s = 0; s < DISTANCE_LIMIT; ++s) lengths[s] = 5;
    CodeTableEntry* distanceTable;
    uint16_t distanceBits = FIXED_DISTANCE_BITS;
    built =
        BuildCodeTable(lengths, DISTANCE_LIMIT, &distanceAlphabet, &distanceTable, &distanceBits);
    // Codes 30 and 31 are free by design: an incomplete code is what is expected.
    if (built != BUILD_COMPLETE && built != BUILD_INCOMPLETE) {
        FreeCodeTable(literalTable);
        return InflateResultOf(built);
    }

    // No literal pairs: the fixed literal codes, of 8 and 9 bits, fill the root alone.
    InflateResult result =
        DecodeSymbols(literalTable, distanceTable, literalBits, distanceBits, false);
    FreeCodeTable(literalTable);
    FreeCodeTable(distanceTable);
    return result;
}

// A dynamic block accepts only complete codes (one code of length 1 counts
// as complete). Frees the table of an incomplete one, which BuildCodeTable
// leaves built; returns true when built is BUILD_COMPLETE.
static bool AcceptDynamicCode(BuildResult built, CodeTableEntry* table) {
    if (built == BUILD_INCOMPLETE) FreeCodeTable(table);
    return built == BUILD_COMPLETE;
}

// The most lengths a block's header gives, and room after them for the
// stores of a repeat, which are made eight at a time.
enum { BLOCK_LENGTHS = LITERAL_LIMIT + DISTANCE_LIMIT, REPEAT_STORES = 8, LITERALS = 256 };

// Reads the n code lengths of the literal/length and distance codes with
// the code-length table into lengths, lists the places of those that are
// not 0 in order in coded (*codedCount of them; none without
// listCodedSymbols), and counts those of the literals, the first LITERALS,
// by length in literalCodes (for LiteralPairsPay; zeroed by the caller). Returns
// INFLATE_OK, or INFLATE_BAD_DATA for a repeat that runs past the last
// length. Each symbol's bits are asked for with those of a repeat's count
// after it (at most 7 and 7), so that the buffer has both at once. The
// counts and the list add little time: each symbol waits on the lookup of
// the one before it anyway.
static InflateResult ReadCodeLengths(uint16_t* lengths, uint32_t n, const CodeTableEntry* table,
                                     uint32_t width, InputCursor& in, BitWord& buffer,
                                     uint32_t& count, uint16_t* literalCodes, uint16_t* coded,
                                     uint32_t* codedCount) {
    // Symbols 16, 17 and 18: a repeat of the last length, or of zero, this
    // many times and as many more as the bits after the code say.
    static const uint8_t repeatLeast[3] = {3, 3, 11}, repeatBits[3] = {2, 3, 7};
    const uint32_t mask = lowBitMask[width];
    uint32_t stored = 0;
    uint16_t last = 0, *listed = coded;   // the next place in coded
    while (stored < n) {
        NeedBits(in, buffer, count, width + 7);
        const CodeTableEntry slot = table[buffer & mask];
        DropBits(buffer, count, slot.bits);
        const uint16_t symbol = slot.value;
        if (symbol < 16) {
            if (stored < LITERALS) ++literalCodes[symbol];
            if (listCodedSymbols) {
                *listed = (uint16_t)stored;
                listed += symbol != 0;
            }
            lengths[stored++] = last = symbol;
            continue;
        }
        const uint32_t kind = symbol - 16u;
        const uint32_t repeat =
            repeatLeast[kind] + (uint32_t)(buffer & lowBitMask[repeatBits[kind]]);
        DropBits(buffer, count, repeatBits[kind]);
        if (stored + repeat > n) return INFLATE_BAD_DATA;
        const uint16_t length = kind == 0 ? last : 0;
        if (stored < LITERALS)
            literalCodes[length] +=
                (uint16_t)(repeat < LITERALS - stored ? repeat : LITERALS - stored);
        // Whole groups of stores: what lands past the repeat is stored over
        // by the lengths after it, or lies past the last one.
        for (uint32_t i = 0; i < repeat; i += REPEAT_STORES)
            for (uint32_t j = 0; j < REPEAT_STORES; ++j) lengths[stored + i + j] = length;
        if (listCodedSymbols && length != 0) {
            for (uint32_t i = 0; i < repeat; i += REPEAT_STORES)
                for (uint32_t j = 0; j < REPEAT_STORES; ++j)
                    listed[i + j] = (uint16_t)(stored + i + j);
            listed += repeat;
        }
        stored += repeat;
        last = length;
    }
    *codedCount = (uint32_t)(listed - coded);
    return INFLATE_OK;
}

// Reads a dynamic block's header: the counts of its codes, its code-length
// code, and with that the literal/length and distance code lengths into
// lengths, the places of those not 0 listed in coded (both with room for
// BLOCK_LENGTHS + REPEAT_STORES), the literals' counted by length in
// literalCodes (see ReadCodeLengths). Returns INFLATE_OK,
// INFLATE_BAD_DATA, INFLATE_BAD_BLOCK or INFLATE_NO_MEMORY, as
// DecodeDynamicBlock does for these parts.
static InflateResult ReadBlockHeader(uint16_t* lengths, uint16_t* literalCodes, uint16_t* coded,
                                     uint32_t& codedCount, uint32_t& literalCount,
                                     uint32_t& distanceCount, InputCursor& in, BitWord& buffer,
                                     uint32_t& count) {
    NeedBits(in, buffer, count, 14);
    literalCount = 257 + (uint32_t)(buffer & 0x1F);
    distanceCount = 1 + (uint32_t)((buffer >> 5) & 0x1F);
    const uint32_t lengthCodeCount = 4 + (uint32_t)((buffer >> 10) & 0xF);
    DropBits(buffer, count, 14);
    if (literalCount > LITERAL_LIMIT || distanceCount > DISTANCE_LIMIT) return INFLATE_BAD_DATA;

    for (uint32_t i = 0; i < CODE_LENGTH_CODES; ++i) {
        uint16_t length = 0;
        if (i < lengthCodeCount) {
            NeedBits(in, buffer, count, 3);
            length = (uint16_t)(buffer & 7);
            DropBits(buffer, count, 3);
        }
        lengths[codeLengthOrder[i]] = length;
    }
    CodeTableEntry* lengthTable = nullptr;
    uint16_t lengthBits = CODE_LENGTH_BITS;
    BuildResult built =
        BuildCodeTable(lengths, CODE_LENGTH_CODES, &codeLengthAlphabet, &lengthTable, &lengthBits);
    if (!AcceptDynamicCode(built, lengthTable)) return InflateResultOf(built);
    if (!lengthTable) return INFLATE_BAD_DATA;   // no code-length code to read the lengths with

    InflateResult result =
        ReadCodeLengths(lengths, literalCount + distanceCount, lengthTable, lengthBits, in, buffer,
                        count, literalCodes, coded, &codedCount);
    FreeCodeTable(lengthTable);
    return result;
}

// Decodes a block of type 2: its header, its code-length code, the
// literal/length and distance code lengths, then its data. Returns
// INFLATE_OK, INFLATE_BAD_DATA (too many lengths announced, an incomplete
// code, a repeat past the end, a code that is missing yet used, a bad
// code in the data), INFLATE_BAD_BLOCK (over-subscribed) or INFLATE_NO_MEMORY.
// Every table is freed on every exit.
InflateResult DecodeDynamicBlock() {
    uint16_t lengths[BLOCK_LENGTHS + REPEAT_STORES];
    uint16_t literalCodes[16] = {};   // of each length among the literals
    uint16_t coded[BLOCK_LENGTHS + REPEAT_STORES];
    uint32_t codedCount, literalCount, distanceCount;
    InputCursor in;
    LoadCursor(in);
    BitWord buffer = state.bitBuffer;
    uint32_t count = state.bitCount;
    InflateResult result = ReadBlockHeader(lengths, literalCodes, coded, codedCount, literalCount,
                                           distanceCount, in, buffer, count);
    ReturnWholeBytes(in, buffer, count);
    if (result != INFLATE_OK) return result;
    state.bitBuffer = (uint32_t)buffer;
    state.bitCount = (uint16_t)count;

    // The distances' places come last in coded; their code counts them from
    // its own first length.
    uint32_t literalsCoded = codedCount;
    while (literalsCoded > 0 && coded[literalsCoded - 1] >= literalCount) --literalsCoded;
    for (uint32_t i = literalsCoded; i < codedCount; ++i)
        coded[i] = (uint16_t)(coded[i] - literalCount);

    CodeTableEntry* literalTable = nullptr;
    uint16_t literalBits = symbolLoopNarrow ? narrowLiteralLookupBits : literalLookupBits;
    BuildResult built =
        BuildListedCodeTable(lengths, (uint16_t)literalCount, coded, (uint16_t)literalsCoded,
                             &literalLengthAlphabet, &literalTable, &literalBits);
    if (!AcceptDynamicCode(built, literalTable)) return InflateResultOf(built);

    CodeTableEntry* distanceTable = nullptr;
    uint16_t distanceBits = distanceLookupBits;
    built = BuildListedCodeTable(lengths + literalCount, (uint16_t)distanceCount,
                                 coded + literalsCoded, (uint16_t)(codedCount - literalsCoded),
                                 &distanceAlphabet, &distanceTable, &distanceBits);
    if (!AcceptDynamicCode(built, distanceTable)) {
        FreeCodeTable(literalTable);
        return InflateResultOf(built);
    }

    const bool pairs = literalTable && LiteralPairsPay(literalCodes, literalBits);
    if (pairs) PairLiterals(literalTable, literalBits);
    result = DecodeSymbols(literalTable, distanceTable, literalBits, distanceBits, pairs);
    FreeCodeTable(literalTable);
    FreeCodeTable(distanceTable);
    return result;
}
