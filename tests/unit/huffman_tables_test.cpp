// Decoding tables built from code lengths: their shape, the slots of free
// codes, over-subscribed and empty codes, widths, and failed allocations.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>

#include "frame/host_ui.h"
#include "inflate/inflate_internal.h"

namespace {

// RFC 1951's lengths of symbols 257 to 285: the base and the extra bits.
const uint16_t rfcLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint16_t rfcLengthExtraBits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                         2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

std::vector<uint16_t> FixedLiteralLengths() {
    std::vector<uint16_t> l(288);
    for (int s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    return l;
}

// The slot that the code (RFC 1951 order, top bit first) of length bits leads to.
const CodeTableEntry* Find(const CodeTableEntry* table, uint16_t width, uint32_t code, int length) {
    uint32_t stream = 0;   // the code's bits in arrival order, first bit lowest
    for (int i = 0; i < length; ++i) stream |= ((code >> (length - 1 - i)) & 1) << i;
    const CodeTableEntry* slot = &table[stream & ((1u << width) - 1)];
    if (slot->op > OP_LINK && slot->op != OP_INVALID) {
        stream >>= slot->bits;
        slot = &table[slot->value + (stream & ((1u << (slot->op - OP_LINK)) - 1))];
    }
    return slot;
}

// What a length's slots make of its code followed by the extra bits x: the
// length, and the bits taken for both.
std::pair<uint32_t, uint32_t> DecodeLength(const CodeTableEntry* table, uint16_t width,
                                           uint32_t code, int length, uint32_t x) {
    uint32_t stream = 0;   // the code's bits in arrival order, first bit lowest, then x's
    for (int i = 0; i < length; ++i) stream |= ((code >> (length - 1 - i)) & 1) << i;
    stream |= x << length;
    uint32_t taken = 0;
    const CodeTableEntry* slot = &table[stream & ((1u << width) - 1)];
    if (slot->op > OP_LINK && slot->op != OP_INVALID) {
        stream >>= slot->bits;
        taken = slot->bits;
        slot = &table[slot->value + (stream & ((1u << (slot->op - OP_LINK)) - 1))];
    }
    EXPECT_LT(slot->op, OP_END_OF_BLOCK);
    uint32_t value = slot->value + ((stream & ((1u << slot->bits) - 1)) >> slot->op);
    return {value, taken + slot->bits};
}

class Tables : public ::testing::Test {
protected:
    void SetUp() override { HostResetAllocations(); }
    void TearDown() override { HostFailAllocation(0); }
};

TEST_F(Tables, FixedLiteralLengthCodeShape) {
    std::vector<uint16_t> lengths = FixedLiteralLengths();
    CodeTableEntry* table = nullptr;
    uint16_t width = 7;
    EXPECT_EQ(BuildCodeTable(lengths.data(), 288, &literalLengthAlphabet, &table, &width),
              BUILD_COMPLETE);
    EXPECT_EQ(width, 7);
    // One allocation: the root, 76 sub-tables of two 8-bit codes and 28 of
    // four 9-bit ones, and 2^extra slots for each 7-bit length whose extra
    // bits reach past the root (265 to 279: 4 * 2 + 4 * 4 + 4 * 8 + 3 * 16).
    EXPECT_EQ(HostAllocations().calls, 1);
    EXPECT_EQ(HostAllocations().bytesLive,
              (long)((128 + 76 * 2 + 28 * 4 + 104) * sizeof(CodeTableEntry)));

    // Every symbol's code leads to it, with its bits accounted for; a
    // length's code with each value of its extra bits to that length.
    uint32_t code = 0;
    for (int length = 7; length <= 9; ++length) {
        for (int s = 0; s < 288; ++s) {
            if (lengths[s] != length) continue;
            const CodeTableEntry* slot = Find(table, width, code++, length);
            SCOPED_TRACE("symbol " + std::to_string(s));
            if (s < 256) {
                EXPECT_EQ(slot->op, OP_LITERAL);
                EXPECT_EQ(slot->value, s);
            } else if (s == 256) {
                EXPECT_EQ(slot->op, OP_END_OF_BLOCK);
            } else if (s < 286) {
                const int extra = rfcLengthExtraBits[s - 257];
                const uint32_t base = rfcLengthBase[s - 257], taken = length + extra;
                for (uint32_t x = 0; x < (1u << extra); ++x)
                    EXPECT_EQ(DecodeLength(table, width, code - 1, length, x),
                              std::make_pair(base + x, taken))
                        << "extra bits " << x;
                continue;
            } else {
                EXPECT_EQ(slot->op, OP_INVALID);
                EXPECT_EQ(slot->bits, 1) << "in its 2-slot sub-table";
            }
            EXPECT_EQ(slot->bits, length <= 7 ? length : length - 7);
        }
        code <<= 1;
    }
    FreeCodeTable(table);
    EXPECT_EQ(HostAllocations().live, 0);
}

struct ShapeCase {
    const char* name;
    std::vector<uint16_t> lengths;
    uint16_t requested;
    BuildResult result;
    uint16_t width;
    std::vector<int> invalidSlots;   // root slots holding OP_INVALID
};

TEST_F(Tables, ResultsWidthsAndFreeCodes) {
    // No more lengths than the distance alphabet passed below has symbols.
    std::vector<uint16_t> tenBits(30, 10), sevenMax(20, 7), fixedDistance(30, 5);
    sevenMax[0] = 1;
    const ShapeCase cases[] = {
        {"one code of length 1", {0, 0, 1, 0}, 7, BUILD_COMPLETE, 1, {1}},
        {"two codes of length 2", {2, 0, 2}, 7, BUILD_INCOMPLETE, 2, {1, 3}},
        {"fixed distance code", fixedDistance, 5, BUILD_INCOMPLETE, 5, {15, 31}},
        {"longest code 7 under width 9", sevenMax, 9, BUILD_INCOMPLETE, 7, {}},
        {"shortest code 10 over width 9", tenBits, 9, BUILD_INCOMPLETE, 10, {}},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        HostResetAllocations();
        CodeTableEntry* table = nullptr;
        uint16_t width = c.requested;
        EXPECT_EQ(BuildCodeTable(c.lengths.data(), (uint16_t)c.lengths.size(), &distanceAlphabet,
                                 &table, &width), c.result);
        EXPECT_EQ(width, c.width);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(HostAllocations().calls, 1);
        EXPECT_EQ(HostAllocations().bytesLive, (long)((1 << width) * sizeof(CodeTableEntry)));
        for (int slot : c.invalidSlots) EXPECT_EQ(table[slot].op, OP_INVALID) << "slot " << slot;
        FreeCodeTable(table);
        EXPECT_EQ(HostAllocations().live, 0);
    }
}

TEST_F(Tables, LoneCodeOfLengthOneFillsItsFreeSlotWithItsValue) {
    const uint16_t lengths[19] = {0, 0, 0, 0, 0, 0, 0, 0, 1};
    CodeTableEntry* table = nullptr;
    uint16_t width = 7;
    EXPECT_EQ(BuildCodeTable(lengths, 19, &codeLengthAlphabet, &table, &width), BUILD_COMPLETE);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(table[0].op, OP_LITERAL);
    EXPECT_EQ(table[0].value, 8);
    EXPECT_EQ(table[1].op, OP_INVALID);
    EXPECT_EQ(table[1].value, 8);
    FreeCodeTable(table);
}

// Codes a 0, b 10, c 110 and end-of-block 111 (first bit first) under a
// 3-bit root: a slot holds two literals where both codes lie whole in its
// bits, read first bit lowest, and a single code otherwise.
TEST_F(Tables, LiteralPairsTakeTwoWholeCodes) {
    std::vector<uint16_t> lengths(257, 0);
    lengths['a'] = 1;
    lengths['b'] = 2;
    lengths['c'] = 3;
    lengths[256] = 3;
    CodeTableEntry* table = nullptr;
    uint16_t width = 3;
    ASSERT_EQ(BuildCodeTable(lengths.data(), 257, &literalLengthAlphabet, &table, &width),
              BUILD_COMPLETE);
    PairLiterals(table, width);
    struct { uint8_t op, bits; uint16_t value; } expected[8] = {
        {OP_LITERAL_PAIR + 1, 2, 'a' | 'a' << 8},   // 000: a, a
        {OP_LITERAL_PAIR + 2, 3, 'b' | 'a' << 8},   // 100: b, a
        {OP_LITERAL_PAIR + 1, 3, 'a' | 'b' << 8},   // 010: a, b
        {OP_LITERAL, 3, 'c'},                       // 110: c
        {OP_LITERAL_PAIR + 1, 2, 'a' | 'a' << 8},   // 001: a, a
        {OP_LITERAL, 2, 'b'},                       // 101: b, then a code longer than the bit left
        {OP_LITERAL, 1, 'a'},                       // 011: a, then a code longer than the bits left
        {OP_END_OF_BLOCK, 3, 256},                  // 111
    };
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE("slot " + std::to_string(i));
        EXPECT_EQ(table[i].op, expected[i].op);
        EXPECT_EQ(table[i].bits, expected[i].bits);
        EXPECT_EQ(table[i].value, expected[i].value);
    }
    FreeCodeTable(table);
}

// Pairing is left out where it would pair under one root slot in eight,
// and the count that decides agrees with the pairs PairLiterals makes.
TEST_F(Tables, LiteralsArePairedWherePairsPay) {
    // Symbols first to first + count - 1 of one length; later runs overwrite earlier ones.
    struct Run {
        uint16_t first, count, length;
    };
    struct PayCase {
        const char* name;
        uint16_t width;
        int pairedSlots;
        bool pays;
        std::vector<Run> runs;
    };
    const PayCase cases[] = {
        {"Huffman-only: 4-bit literals", 10, 15 * 60, true, {{0, 64, 10}, {'a', 15, 4}}},
        {"matches dominate: 9-bit literals", 9, 0, false, {{0, 256, 9}, {257, 8, 4}}},
        {"2-bit a", 10, 64, false, {{0, 256, 10}, {'a', 1, 2}, {256, 2, 2}, {258, 1, 10}}},
        {"2-bit a and b", 10, 256, true, {{0, 256, 10}, {'a', 2, 2}, {256, 1, 2}, {258, 2, 10}}},
    };
    for (const PayCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> lengths(286, 0);
        for (const Run& run : c.runs)
            for (int s = run.first; s < run.first + run.count; ++s) lengths[s] = run.length;
        CodeTableEntry* table = nullptr;
        uint16_t width = literalLookupBits;
        ASSERT_EQ(BuildCodeTable(lengths.data(), 286, &literalLengthAlphabet, &table, &width),
                  BUILD_COMPLETE);
        EXPECT_EQ(width, c.width);
        uint16_t literalCodes[16] = {};
        for (int s = 0; s < 256; ++s) ++literalCodes[lengths[s]];
        EXPECT_EQ(LiteralPairsPay(literalCodes, width), c.pays);
        PairLiterals(table, width);
        int paired = 0;
        for (int i = 0; i < 1 << width; ++i) paired += (table[i].op & 0xE0) == OP_LITERAL_PAIR;
        EXPECT_EQ(paired, c.pairedSlots);
        FreeCodeTable(table);
    }
}

// A block's header lists the symbols that have a code; the table built from
// that list is the one built from every symbol, slot for slot, also where
// the list's parts (a quarter each) split runs of one length, where it is
// empty and where the code is over-subscribed.
TEST_F(Tables, ListedSymbolsBuildTheTableOfAllSymbols) {
    struct ListedCase {
        const char* name;
        const Alphabet* alphabet;
        std::vector<uint16_t> lengths;
        uint16_t requested;
        BuildResult result;
    };
    std::vector<uint16_t> gaps(286, 0), sparse(30, 0), dense(286, 9);
    for (int s = 'a'; s <= 'z'; ++s) gaps[s] = 6;
    gaps[' '] = gaps['e'] = gaps['t'] = 4;
    for (int s = 256; s < 286; ++s) gaps[s] = s < 266 ? 7 : 15 - (s & 3);
    sparse[3] = sparse[17] = 1;
    for (int s = 0; s < 226; ++s) dense[s] = 8;   // 226 * 2 + 60 = 512 codes of 9 bits
    const ListedCase cases[] = {
        {"literals with gaps, codes past the root", &literalLengthAlphabet, gaps, 11,
         BUILD_INCOMPLETE},
        {"two distance codes far apart", &distanceAlphabet, sparse, 7, BUILD_COMPLETE},
        {"every symbol coded", &literalLengthAlphabet, dense, 10, BUILD_COMPLETE},
        {"no code", &distanceAlphabet, std::vector<uint16_t>(30, 0), 7, BUILD_COMPLETE},
        {"over-subscribed", &distanceAlphabet, {1, 0, 1, 1}, 7, BUILD_OVERSUBSCRIBED},
    };
    for (const ListedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const uint16_t n = (uint16_t)c.lengths.size();
        std::vector<uint16_t> coded;
        for (uint16_t s = 0; s < n; ++s)
            if (c.lengths[s] != 0) coded.push_back(s);
        CodeTableEntry *all = nullptr, *listed = nullptr;
        uint16_t allWidth = c.requested, listedWidth = c.requested;
        HostResetAllocations();
        EXPECT_EQ(BuildCodeTable(c.lengths.data(), n, c.alphabet, &all, &allWidth), c.result);
        const std::vector<long> sizes = HostAllocationSizes();
        HostResetAllocations();
        EXPECT_EQ(BuildListedCodeTable(c.lengths.data(), n, coded.data(), (uint16_t)coded.size(),
                                       c.alphabet, &listed, &listedWidth),
                  c.result);
        EXPECT_EQ(HostAllocationSizes(), sizes);
        EXPECT_EQ(listedWidth, allWidth);
        ASSERT_EQ(listed == nullptr, all == nullptr);
        if (all && !sizes.empty()) {
            EXPECT_EQ(memcmp(all, listed, (size_t)sizes.back()), 0);
        }
        FreeCodeTable(all);
        FreeCodeTable(listed);
    }
}

TEST_F(Tables, EmptyAndOverSubscribedCodesAllocateNothing) {
    CodeTableEntry sentinel;
    CodeTableEntry* table = &sentinel;
    const uint16_t none[5] = {0, 0, 0, 0, 0};
    uint16_t width = 9;
    EXPECT_EQ(BuildCodeTable(none, 5, &distanceAlphabet, &table, &width), BUILD_COMPLETE);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(width, 0);

    table = &sentinel;
    const uint16_t three[3] = {1, 1, 1};
    EXPECT_EQ(BuildCodeTable(three, 3, &distanceAlphabet, &table, &width),
              BUILD_OVERSUBSCRIBED);
    EXPECT_EQ(table, &sentinel);
    EXPECT_EQ(HostAllocations().calls, 0);
    EXPECT_EQ(FreeCodeTable(nullptr), 0);
}

TEST_F(Tables, FailedAllocationLeavesNothingBehind) {
    std::vector<uint16_t> lengths = FixedLiteralLengths();
    HostFailAllocation(1);   // the table's one allocation, sub-tables and all
    CodeTableEntry* table = nullptr;
    uint16_t width = 7;
    EXPECT_EQ(BuildCodeTable(lengths.data(), 288, &literalLengthAlphabet, &table, &width),
              BUILD_NO_MEMORY);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(HostAllocations().live, 0);
}

}  // namespace
