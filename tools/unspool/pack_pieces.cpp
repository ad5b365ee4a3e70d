// The pieces of a large file, compressed apart on several threads and joined
// into one Deflate stream: each piece but the last loses its final-block bit
// and ends with an empty stored block, so that the next one starts on a byte.
// Also the CRC-32 of the whole from the CRC-32s of its pieces.
#include <cstring>

#include "pack.h"

enum {
    CODE_BITS_LIMIT = 15,        // the longest Huffman code Deflate allows
    LENGTH_SYMBOLS = 29,         // 257 to 285
    DISTANCE_SYMBOLS = 30,
    STORED_BLOCK_LIMIT = 0xFFFF,
};

static const uint8_t LENGTH_EXTRA[LENGTH_SYMBOLS] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
static const uint8_t CODE_LENGTH_ORDER[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                              11, 4,  12, 3, 13, 2, 14, 1, 15};

// The bits of a Deflate stream, lowest first; reading past its end gives
// zeros, and Overrun tells.
struct BitReader {
    const uint8_t* data;
    size_t size, next;           // bytes, and the next byte to load
    uint64_t buffer;
    int count;                   // bits in buffer
    uint64_t consumed;           // bits taken so far
};

static bool Overrun(const BitReader& in) { return in.consumed > 8ull * in.size; }

static void Need(BitReader& in, int bits) {
    while (in.count < bits) {
        if (in.next < in.size) in.buffer |= (uint64_t)in.data[in.next++] << in.count;
        in.count += 8;
    }
}

static uint32_t TakeBits(BitReader& in, int bits) {
    Need(in, bits);
    uint32_t value = (uint32_t)(in.buffer & ((1ull << bits) - 1));
    in.buffer >>= bits;
    in.count -= bits;
    in.consumed += (uint64_t)bits;
    return value;
}

// A canonical Huffman code as a table indexed by its next `bits` input
// bits: each slot holds symbol << 4 | code length, 0 where no code starts.
struct HuffmanCode {
    std::vector<uint16_t> slots;
    int bits;
};

// Builds code from the code lengths of count symbols. Returns false when
// the lengths ask for more codes than there are (an incomplete code, as a
// single distance code is, is allowed).
static bool BuildCode(HuffmanCode& code, const uint8_t* lengths, int count) {
    int perLength[CODE_BITS_LIMIT + 1] = {};
    code.bits = 0;
    for (int i = 0; i < count; ++i) {
        ++perLength[lengths[i]];
        if (lengths[i] > code.bits) code.bits = lengths[i];
    }
    code.slots.assign((size_t)1 << code.bits, 0);
    int left = 1, next[CODE_BITS_LIMIT + 1] = {};
    for (int length = 1; length <= CODE_BITS_LIMIT; ++length) {
        left = (left << 1) - perLength[length];
        if (left < 0) return false;
        next[length] = length == 1 ? 0 : (next[length - 1] + perLength[length - 1]) << 1;
    }
    for (int symbol = 0; symbol < count; ++symbol) {
        int length = lengths[symbol];
        if (length == 0) continue;
        uint32_t value = (uint32_t)next[length]++, reversed = 0;
        for (int b = 0; b < length; ++b) reversed |= ((value >> b) & 1) << (length - 1 - b);
        for (uint32_t slot = reversed; slot < code.slots.size(); slot += 1u << length)
            code.slots[slot] = (uint16_t)(symbol << 4 | length);
    }
    return true;
}

// The next symbol of code, or -1 when the input holds no code of it.
static int Decode(BitReader& in, const HuffmanCode& code) {
    if (code.bits == 0) return -1;
    Need(in, code.bits);
    uint16_t slot = code.slots[in.buffer & ((1u << code.bits) - 1)];
    if ((slot & 15) == 0) return -1;
    TakeBits(in, slot & 15);
    return slot >> 4;
}

// Reads the code lengths of a dynamic block's header and builds its two codes.
static bool ReadDynamicCodes(BitReader& in, HuffmanCode& literals, HuffmanCode& distances) {
    int literalCount = (int)TakeBits(in, 5) + 257, distanceCount = (int)TakeBits(in, 5) + 1;
    int lengthCodes = (int)TakeBits(in, 4) + 4;
    uint8_t codeLengths[19] = {};
    for (int i = 0; i < lengthCodes; ++i)
        codeLengths[CODE_LENGTH_ORDER[i]] = (uint8_t)TakeBits(in, 3);
    HuffmanCode lengthCode;
    if (!BuildCode(lengthCode, codeLengths, 19)) return false;
    uint8_t lengths[320] = {};
    for (int i = 0; i < literalCount + distanceCount;) {
        int symbol = Decode(in, lengthCode), repeat = 1;
        uint8_t value = (uint8_t)symbol;
        if (symbol < 0) return false;
        if (symbol == 16) {
            if (i == 0) return false;
            value = lengths[i - 1];
            repeat = 3 + (int)TakeBits(in, 2);
        } else if (symbol == 17) {
            value = 0;
            repeat = 3 + (int)TakeBits(in, 3);
        } else if (symbol == 18) {
            value = 0;
            repeat = 11 + (int)TakeBits(in, 7);
        }
        if (i + repeat > literalCount + distanceCount) return false;
        while (repeat-- > 0) lengths[i++] = value;
    }
    return lengths[256] != 0 && BuildCode(literals, lengths, literalCount) &&
           BuildCode(distances, lengths + literalCount, distanceCount);
}

// The two codes of a fixed block.
static void FixedCodes(HuffmanCode& literals, HuffmanCode& distances) {
    uint8_t lengths[288 + 30];
    for (int i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    for (int i = 0; i < 30; ++i) lengths[288 + i] = 5;
    BuildCode(literals, lengths, 288);
    BuildCode(distances, lengths + 288, 30);
}

bool FindFinalBlock(const uint8_t* data, size_t size, uint64_t& finalHeaderBit, uint64_t& endBit) {
    BitReader in = {data, size, 0, 0, 0, 0};
    HuffmanCode literals, distances;
    for (;;) {
        uint64_t header = in.consumed;
        bool final = TakeBits(in, 1) != 0;
        uint32_t type = TakeBits(in, 2);
        if (type == 0) {
            TakeBits(in, (int)((8 - in.consumed % 8) % 8));
            uint32_t length = TakeBits(in, 16), complement = TakeBits(in, 16);
            if ((length ^ 0xFFFF) != complement) return false;
            while (length > 0 && in.count >= 8) { TakeBits(in, 8); --length; }
            if (in.next + length > in.size) return false;
            in.next += length;
            in.consumed += 8ull * length;
        } else {
            if (type == 3) return false;
            if (type == 1) FixedCodes(literals, distances);
            else if (!ReadDynamicCodes(in, literals, distances)) return false;
            for (;;) {
                int symbol = Decode(in, literals);
                if (symbol < 0 || Overrun(in)) return false;
                if (symbol < 256) continue;
                if (symbol == 256) break;
                if (symbol - 257 >= LENGTH_SYMBOLS) return false;
                TakeBits(in, LENGTH_EXTRA[symbol - 257]);
                int distance = Decode(in, distances);
                if (distance < 0 || distance >= DISTANCE_SYMBOLS) return false;
                TakeBits(in, distance < 4 ? 0 : distance / 2 - 1);
            }
        }
        if (Overrun(in)) return false;
        if (final) {
            finalHeaderBit = header;
            endBit = in.consumed;
            return (endBit + 7) / 8 == size;
        }
    }
}

void AppendStoredBlocks(Bytes& out, const uint8_t* data, size_t size, bool final) {
    do {
        size_t length = size < (size_t)STORED_BLOCK_LIMIT ? size : (size_t)STORED_BLOCK_LIMIT;
        bool last = final && length == size;
        uint8_t header[5] = {(uint8_t)(last ? 1 : 0), (uint8_t)length, (uint8_t)(length >> 8),
                             (uint8_t)~length, (uint8_t)(~length >> 8)};
        out.insert(out.end(), header, header + sizeof header);
        out.insert(out.end(), data, data + length);
        data += length;
        size -= length;
    } while (size > 0);
}

bool MakeJoinable(Bytes& stream) {
    uint64_t finalBit, endBit;
    if (!FindFinalBlock(stream.data(), stream.size(), finalBit, endBit)) return false;
    stream[finalBit / 8] &= (uint8_t)~(1u << (finalBit % 8));
    if (endBit % 8 != 0) stream[endBit / 8] &= (uint8_t)((1u << (endBit % 8)) - 1);
    // An empty stored block: three zero bits (not final, stored), zeros to
    // the byte, then its length 0 and the length's complement.
    stream.resize((size_t)((endBit + 3 + 7) / 8), 0);
    static const uint8_t EMPTY_LENGTHS[4] = {0x00, 0x00, 0xFF, 0xFF};
    stream.insert(stream.end(), EMPTY_LENGTHS, EMPTY_LENGTHS + 4);
    return true;
}

// CRC-32 arithmetic in its bit-reversed form, where bit 31 stands for x^0:
// a times b modulo the CRC's polynomial.
static uint32_t MultiplyModPolynomial(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
        if (a & bit) product ^= b;
        b = b & 1 ? (b >> 1) ^ 0xEDB88320u : b >> 1;
    }
    return product;
}

uint32_t CombineCrc32(uint32_t first, uint32_t second, uint64_t secondLength) {
    // first moved past secondLength bytes: times x^(8 * secondLength).
    uint32_t power = 1u << 31, square = 1u << 23;   // x^0 and x^8
    for (uint64_t n = secondLength; n != 0; n >>= 1) {
        if (n & 1) power = MultiplyModPolynomial(power, square);
        square = MultiplyModPolynomial(square, square);
    }
    return MultiplyModPolynomial(power, first) ^ second;
}
