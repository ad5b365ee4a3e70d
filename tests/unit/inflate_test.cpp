// The Deflate decoder on hand-built streams: stored, fixed and dynamic
// blocks at the window's edges, every code kind complete, incomplete,
// over-subscribed or missing, bad headers, and streams that end too soon.
#include "inflate/inflate_internal.h"
#include "inflate_fixture.h"
#include <algorithm>
#include <vector>

namespace {
using namespace inflatefix;

const int LENGTH_BASE[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
                             35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const int LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                              3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const int DISTANCE_BASE[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193,
                               257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145,
                               8193, 12289, 16385, 24577};
const int DISTANCE_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
                                7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const int CL_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Canonical Huffman codes of the given lengths (RFC 1951, 3.2.2).
std::vector<uint32_t> Canonical(const std::vector<int>& lengths) {
    int count[17] = {}, next[17] = {};
    for (int l : lengths) ++count[l];
    count[0] = 0;
    for (int bits = 1, code = 0; bits <= 16; ++bits)
        next[bits] = code = (code + count[bits - 1]) << 1;
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); ++s) if (lengths[s]) codes[s] = next[lengths[s]]++;
    return codes;
}

// A Huffman code given by its lengths, written into a BitWriter.
struct Code {
    std::vector<int> lengths;
    std::vector<uint32_t> codes;
    explicit Code(std::vector<int> l) : lengths(l), codes(Canonical(l)) {}
    void Put(BitWriter& b, int s) const { b.Code(codes[s], lengths[s]); }
};

// Fixed-code stream pieces.
void FixedLength(BitWriter& b, int length) {
    int s = 28;
    while (LENGTH_BASE[s] > length) --s;
    b.Fixed(257 + s);
    b.Bits(length - LENGTH_BASE[s], LENGTH_EXTRA[s]);
}
void FixedDistance(BitWriter& b, int distance) {
    int s = 29;
    while (DISTANCE_BASE[s] > distance) --s;
    b.Code(s, 5);
    b.Bits(distance - DISTANCE_BASE[s], DISTANCE_EXTRA[s]);
}
void StoredBlock(BitWriter& b, bool final, const std::string& data) {
    b.Bits(final, 1);
    b.Bits(0, 2);
    b.Align();
    b.Bits((uint32_t)data.size(), 16);
    b.Bits(~(uint32_t)data.size() & 0xFFFF, 16);
    b.bytes += data;
}

// One element of a dynamic block's code-length sequence.
struct Cl { int symbol; int extra; };

// A dynamic block header: counts, then the code-length code's lengths (in
// their stored order, hclen of them), then the sequence coded with it.
void DynamicHeader(BitWriter& b, bool final, int hlit, int hdist, const std::vector<int>& clLengths,
                   const std::vector<Cl>& sequence, int hclen = 19) {
    b.Bits(final, 1);
    b.Bits(2, 2);
    b.Bits(hlit - 257, 5);
    b.Bits(hdist - 1, 5);
    b.Bits(hclen - 4, 4);
    for (int i = 0; i < hclen; ++i) b.Bits(clLengths[CL_ORDER[i]], 3);
    Code cl(clLengths);
    for (const Cl& e : sequence) {
        cl.Put(b, e.symbol);
        if (e.symbol == 16) b.Bits(e.extra, 2);
        if (e.symbol == 17) b.Bits(e.extra, 3);
        if (e.symbol == 18) b.Bits(e.extra, 7);
    }
}

// A complete code-length code: symbols 0-12 of 4 bits, 13-18 of 5.
std::vector<int> StandardCl() {
    std::vector<int> l(19, 4);
    for (int s = 13; s < 19; ++s) l[s] = 5;
    return l;
}

// The sequence that sends these lengths one by one.
std::vector<Cl> Plain(const std::vector<int>& lengths) {
    std::vector<Cl> out;
    for (int l : lengths) out.push_back({l, 0});
    return out;
}

// Writes a whole dynamic block header for the given literal/length and
// distance lengths; returns the codes to write the data with.
std::pair<Code, Code> Dynamic(BitWriter& b, bool final, std::vector<int> lit,
                              std::vector<int> dist) {
    std::vector<int> all = lit;
    all.insert(all.end(), dist.begin(), dist.end());
    DynamicHeader(b, final, (int)lit.size(), (int)dist.size(), StandardCl(), Plain(all));
    return {Code(lit), Code(dist)};
}

// Literal/length lengths with the given symbols set, 257 + extra symbols long.
std::vector<int> Lengths(size_t n, std::vector<std::pair<int, int>> set) {
    std::vector<int> l(n, 0);
    for (auto& p : set) l[p.first] = p.second;
    return l;
}

// Output of a reference model: each (distance, length) copy byte by byte
// from what came before.
struct Model {
    std::string out;
    void Literal(char c) { out += c; }
    void Copy(int distance, int length) {
        for (int i = 0; i < length; ++i) out += out[out.size() - distance];
    }
};

std::string Pattern(size_t size, int step) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = (char)(i * step + i / 251);
    return s;
}

struct StreamCase {
    const char* name;
    std::string stream;
    InflateResult result;
    std::string output;   // what reaches the file (only full windows on failure)
};

class Decoder : public Builds {
protected:
    // Decodes stream on each build of the symbol loop into want, naming the
    // first byte that differs.
    void ExpectEachBuildDecodes(const std::string& stream, const std::string& want) {
        for (SymbolLoop build : SymbolLoopBuilds()) {
            SCOPED_TRACE(Use(build));
            std::string out;
            EXPECT_EQ(Inflate(stream, &out), INFLATE_OK);
            ASSERT_EQ(out.size(), want.size());
            for (size_t i = 0; i < out.size(); ++i)
                if (out[i] != want[i]) FAIL() << "first difference at " << i;
        }
    }
};

// Stored blocks, fixed blocks and the window's edges.
std::vector<StreamCase> StoredAndFixedCases() {
    std::vector<StreamCase> cases;
    {
        BitWriter b;
        StoredBlock(b, true, "");
        cases.push_back({"stored LEN 0", b.bytes, INFLATE_OK, ""});
    }
    {
        BitWriter b;
        StoredBlock(b, true, "abc");
        b.bytes[1] ^= 1;   // NLEN no longer the complement of LEN
        cases.push_back({"stored bad NLEN", b.bytes, INFLATE_BAD_DATA, ""});
    }
    {   // a dynamic block of a lone end-of-block code leaves a whole byte in
        // the bit buffer after its stored successor's header: LEN starts there
        BitWriter b;
        auto codes = Dynamic(b, false, Lengths(257, {{256, 1}}), {0});
        codes.first.Put(b, 256);
        StoredBlock(b, true, "hello");
        cases.push_back({"stored after held byte", b.bytes, INFLATE_OK, "hello"});
    }
    {
        std::string data = Pattern(2 * 32768 + 100, 7);
        BitWriter b;
        StoredBlock(b, false, data.substr(0, 65535));
        StoredBlock(b, true, data.substr(65535));
        cases.push_back({"stored across two window ends", b.bytes, INFLATE_OK, data});
    }
    for (int final = 0; final < 2; ++final) {
        BitWriter b;
        b.Bits(final, 1);
        b.Bits(3, 2);
        b.Bits(0, 16);
        cases.push_back({final ? "type 3 final" : "type 3", b.bytes, INFLATE_BAD_BLOCK, ""});
    }
    {
        BitWriter b;
        b.Bits(1, 1); b.Bits(1, 2);
        b.Fixed('a');
        FixedLength(b, 258);
        FixedDistance(b, 1);
        b.Fixed(256);
        cases.push_back({"length 258 at distance 1", b.bytes, INFLATE_OK, std::string(259, 'a')});
    }
    {   // literals at 32767 and 32768: the window is flushed between them
        std::string data = Pattern(32767, 3);
        BitWriter b;
        StoredBlock(b, false, data);
        b.Bits(1, 1); b.Bits(1, 2);
        b.Fixed('X'); b.Fixed('Y'); b.Fixed(256);
        cases.push_back({"flush at 32767", b.bytes, INFLATE_OK, data + "XY"});
    }
    {   // distance 32768 copies each byte onto itself
        std::string data = Pattern(32768, 5);
        Model m{data};
        BitWriter b;
        StoredBlock(b, false, data);
        b.Bits(1, 1); b.Bits(1, 2);
        FixedLength(b, 10); FixedDistance(b, 32768);
        b.Fixed(256);
        m.Copy(32768, 10);
        cases.push_back({"distance 32768", b.bytes, INFLATE_OK, m.out});
    }
    {   // 8 bytes before the window end, distance 100, length 20: split there
        Model m{Pattern(32760, 11)};
        BitWriter b;
        StoredBlock(b, false, m.out);
        b.Bits(1, 1); b.Bits(1, 2);
        FixedLength(b, 20); FixedDistance(b, 100);
        b.Fixed(256);
        m.Copy(100, 20);
        cases.push_back({"copy split at window end", b.bytes, INFLATE_OK, m.out});
    }
    {   // at w = 10, distance 20, length 30: the source wraps the window end
        Model m{Pattern(32768 + 10, 13)};
        BitWriter b;
        StoredBlock(b, false, m.out);
        b.Bits(1, 1); b.Bits(1, 2);
        FixedLength(b, 30); FixedDistance(b, 20);
        b.Fixed(256);
        m.Copy(20, 30);
        cases.push_back({"copy source wraps", b.bytes, INFLATE_OK, m.out});
    }
    {   // a fixed block ending well before the input does, then stored ones:
        // every byte after its end-of-block code goes to the stored blocks
        std::string text = "bytes read ahead of the end-of-block code are handed back";
        BitWriter b;
        b.Bits(0, 1); b.Bits(1, 2);
        for (char c : text) b.Fixed((uint8_t)c);
        b.Fixed(256);
        StoredBlock(b, false, "0123456789abcdef");
        b.Bits(0, 1); b.Bits(1, 2);
        b.Fixed('!');
        b.Fixed(256);
        StoredBlock(b, true, "tail");
        cases.push_back(
            {"stored after fixed blocks", b.bytes, INFLATE_OK, text + "0123456789abcdef!tail"});
    }
    {   // a back-reference into the previous block of the same entry
        BitWriter b;
        b.Bits(0, 1); b.Bits(1, 2);
        for (char c : std::string("abcdef")) b.Fixed(c);
        b.Fixed(256);
        b.Bits(1, 1); b.Bits(1, 2);
        FixedLength(b, 9); FixedDistance(b, 6);
        b.Fixed(256);
        cases.push_back({"copy across blocks", b.bytes, INFLATE_OK, "abcdefabcdefabc"});
    }
    for (int code : {30, 31}) {
        BitWriter b;
        b.Bits(1, 1); b.Bits(1, 2);
        b.Fixed('a'); FixedLength(b, 3); b.Code(code, 5); b.Fixed(256);
        cases.push_back({code == 30 ? "fixed distance 30" : "fixed distance 31", b.bytes,
                         INFLATE_BAD_DATA, ""});
    }
    for (int symbol : {286, 287}) {
        BitWriter b;
        b.Bits(1, 1); b.Bits(1, 2);
        b.Fixed('a'); b.Fixed(symbol); b.Fixed(256);
        cases.push_back({symbol == 286 ? "fixed 286" : "fixed 287", b.bytes, INFLATE_BAD_DATA, ""});
    }
    {   // an end-of-block first: nothing, twice in a row
        BitWriter b;
        b.Bits(0, 1); b.Bits(1, 2); b.Fixed(256);
        b.Bits(1, 1); b.Bits(1, 2); b.Fixed(256);
        cases.push_back({"empty fixed blocks", b.bytes, INFLATE_OK, ""});
    }
    {   // a failing block after one full window: only that window is passed on
        std::string data = Pattern(32768 + 500, 3);
        BitWriter b;
        StoredBlock(b, false, data);
        b.Bits(1, 1); b.Bits(3, 2);
        cases.push_back(
            {"failure after a full window", b.bytes, INFLATE_BAD_BLOCK, data.substr(0, 32768)});
    }
    return cases;
}

// Dynamic blocks: announced counts, repeats, and each code kind.
std::vector<StreamCase> DynamicCases() {
    std::vector<StreamCase> cases;
    const std::vector<int> twoLit = Lengths(257, {{'A', 1}, {256, 1}});
    for (auto counts : {std::pair<int, int>{287, 1}, {288, 1}, {257, 31}, {257, 32}}) {
        BitWriter b;
        b.Bits(1, 1); b.Bits(2, 2);
        b.Bits(counts.first - 257, 5); b.Bits(counts.second - 1, 5); b.Bits(15, 4);
        for (int i = 0; i < 19 * 3 + 40; ++i) b.Bits(0, 1);
        cases.push_back({"announced counts", b.bytes, INFLATE_BAD_DATA, ""});
    }
    {   // repeats: 18 of 65 zeros, 'A', 18 twice, EOB, then 17 ending exactly at
        // the third distance length; with two distance lengths it runs one past
        for (int hdist : {3, 2}) {
            BitWriter b;
            std::vector<Cl> seq = {{18, 65 - 11}, {1, 0}, {18, 138 - 11},
                                   {18, 52 - 11}, {1, 0}, {17, 0}};
            DynamicHeader(b, true, 257, hdist, StandardCl(), seq);
            Code lit(twoLit);
            lit.Put(b, 'A'); lit.Put(b, 256);
            cases.push_back(
                {hdist == 3 ? "repeat ends at the last length" : "repeat one past the last",
                 b.bytes, hdist == 3 ? INFLATE_OK : INFLATE_BAD_DATA, hdist == 3 ? "A" : ""});
        }
    }
    {   // a run of zeros from the literal/length lengths into the distance
        // lengths, and symbol 16 first (repeating length 0)
        BitWriter b;
        std::vector<Cl> seq = {{16, 0},       {18, 62 - 11}, {1, 0}, {18, 138 - 11},
                               {18, 52 - 11}, {1, 0},        {17, 1}};
        DynamicHeader(b, true, 258, 3, StandardCl(), seq);
        Code lit(Lengths(258, {{'A', 1}, {256, 1}}));
        lit.Put(b, 'A'); lit.Put(b, 'A'); lit.Put(b, 256);
        cases.push_back({"run across into distances", b.bytes, INFLATE_OK, "AA"});
    }
    {   // a code-length code of one code of length 1 is accepted: every bit
        // value gives length 8, and 257 codes of 8 bits over-subscribe
        BitWriter b;
        std::vector<int> cl(19, 0);
        cl[8] = 1;
        b.Bits(1, 1); b.Bits(2, 2); b.Bits(0, 5); b.Bits(0, 5); b.Bits(15, 4);
        for (int i = 0; i < 19; ++i) b.Bits(cl[CL_ORDER[i]], 3);
        for (int i = 0; i < 258; ++i) b.Bits(i & 1, 1);
        cases.push_back({"single code-length code", b.bytes, INFLATE_BAD_BLOCK, ""});
    }
    {   // a distance code of one code of length 1: its free code is invalid
        for (int use : {0, 1}) {
            BitWriter b;
            auto codes = Dynamic(b, true, Lengths(258, {{'A', 1}, {256, 2}, {257, 2}}), {1});
            codes.first.Put(b, 'A');
            codes.first.Put(b, 257);
            b.Code(use, 1);
            codes.first.Put(b, 256);
            cases.push_back({use ? "single distance code, free code" : "single distance code",
                             b.bytes, use ? INFLATE_BAD_DATA : INFLATE_OK, use ? "" : "AAAA"});
        }
    }
    {   // a literal/length code of the end-of-block code alone, of length 1: its
        // free code is invalid
        for (int use : {0, 1}) {
            BitWriter b;
            Dynamic(b, true, Lengths(257, {{256, 1}}), {0});
            b.Code(use, 1);
            cases.push_back(
                {use ? "single literal/length code, free code" : "single literal/length code",
                 b.bytes, use ? INFLATE_BAD_DATA : INFLATE_OK, ""});
        }
    }
    {   // literals only: no distance code at all is fine until a length comes
        for (int useLength : {0, 1}) {
            BitWriter b;
            auto codes = Dynamic(b, true, Lengths(258, {{'A', 1}, {256, 2}, {257, 2}}), {0});
            codes.first.Put(b, 'A');
            if (useLength) { codes.first.Put(b, 257); b.Bits(0, 8); }
            codes.first.Put(b, 256);
            cases.push_back({useLength ? "missing distance code used" : "missing distance code",
                             b.bytes, useLength ? INFLATE_BAD_DATA : INFLATE_OK,
                             useLength ? "" : "A"});
        }
    }
    {
        BitWriter b;
        Dynamic(b, true, Lengths(257, {}), {0});
        b.Bits(0, 16);
        cases.push_back({"missing literal/length code", b.bytes, INFLATE_BAD_DATA, ""});
    }
    {   // two literals of one root slot from 32767 on: the first fills the
        // window, which is flushed before the second
        std::string data = Pattern(32767, 3);
        BitWriter b;
        StoredBlock(b, false, data);
        auto codes = Dynamic(b, true, Lengths(257, {{'X', 1}, {'Y', 2}, {256, 2}}), {0});
        codes.first.Put(b, 'X');
        codes.first.Put(b, 'X');
        codes.first.Put(b, 'Y');
        codes.first.Put(b, 256);
        cases.push_back({"literal pair at 32767", b.bytes, INFLATE_OK, data + "XXY"});
    }
    {
        BitWriter b;
        b.Bits(1, 1); b.Bits(2, 2); b.Bits(0, 5); b.Bits(0, 5); b.Bits(0, 4);
        b.Bits(0, 12 + 16);
        cases.push_back({"missing code-length code", b.bytes, INFLATE_BAD_DATA, ""});
    }
    // Over-subscribed and incomplete, per code kind.
    {
        std::vector<int> over(19, 0), under(19, 0);
        over[0] = over[1] = over[2] = 1;
        under[0] = under[1] = 2;
        for (int kind = 0; kind < 2; ++kind) {
            BitWriter b;
            b.Bits(1, 1); b.Bits(2, 2); b.Bits(0, 5); b.Bits(0, 5); b.Bits(15, 4);
            for (int i = 0; i < 19; ++i) b.Bits((kind ? under : over)[CL_ORDER[i]], 3);
            b.Bits(0, 32);
            cases.push_back(
                {kind ? "incomplete code-length code" : "over-subscribed code-length code", b.bytes,
                 kind ? INFLATE_BAD_DATA : INFLATE_BAD_BLOCK, ""});
        }
    }
    for (int kind = 0; kind < 2; ++kind) {
        BitWriter b;
        std::vector<int> lit = kind ? Lengths(257, {{'A', 2}, {256, 2}})
                                    : Lengths(257, {{'A', 1}, {'B', 1}, {256, 1}});
        Dynamic(b, true, lit, {0});
        b.Bits(0, 16);
        cases.push_back(
            {kind ? "incomplete literal/length code" : "over-subscribed literal/length code",
             b.bytes, kind ? INFLATE_BAD_DATA : INFLATE_BAD_BLOCK, ""});
    }
    for (int kind = 0; kind < 2; ++kind) {
        BitWriter b;
        std::vector<int> dist = kind ? std::vector<int>{2, 2} : std::vector<int>{1, 1, 1};
        Dynamic(b, true, twoLit, dist);
        b.Bits(0, 16);
        cases.push_back({kind ? "incomplete distance code" : "over-subscribed distance code",
                         b.bytes, kind ? INFLATE_BAD_DATA : INFLATE_BAD_BLOCK, ""});
    }
    {   // a literal/length code whose longest code has 8 bits and one with
        // codes longer than the root, reached through sub-tables
        std::vector<int> lit(286, 0);
        for (int s = 0; s < 256; ++s) lit[s] = 8;
        lit[255] = 9; lit[256] = 9;
        BitWriter b;
        auto codes = Dynamic(b, true, lit, {1});
        std::string text = "sub-tables \xff!";
        for (char c : text) codes.first.Put(b, (uint8_t)c);
        codes.first.Put(b, 256);
        cases.push_back({"9-bit codes", b.bytes, INFLATE_OK, text});
    }
    return cases;
}

TEST_F(Decoder, HandBuiltStreams) {
    std::vector<StreamCase> cases = StoredAndFixedCases();
    std::vector<StreamCase> more = DynamicCases();
    cases.insert(cases.end(), more.begin(), more.end());
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        EXPECT_EQ(Inflate(c.stream, &out), c.result);
        EXPECT_EQ(out.size(), c.output.size());
        EXPECT_TRUE(out == c.output);
        EXPECT_EQ(HostAllocations().live, 2) << "every table freed";
    }
}

// Dynamic blocks ask for a literal/length root of 11 bits for the host's
// loop and of 10 for the 32-bit one (run here with symbolLoopNarrow), and a
// distance root of 7 bits. With codes of up to 11 and 9 bits, the roots stop
// at the requested width and the longer codes continue in sub-tables (at 10
// bits, one of one bit for the 11-bit literal/length codes; two bits for the
// distance code), each in the same allocation as its root.
TEST_F(Decoder, DynamicBlocksLookUpTheirLoopsRootWidths) {
    std::vector<int> lit(286, 8);                    // 228 x 8, 55 x 9, 1 x 10, 2 x 11 bits
    for (int s = 228; s < 283; ++s) lit[s] = 9;
    lit[283] = 10;
    lit[284] = lit[285] = 11;
    std::vector<int> dist(30, 7);   // 12 x 4, 4 x 5, 4 x 6, 7 x 7, 1 x 8, 2 x 9 bits
    for (int s = 0; s < 12; ++s) dist[s] = 4;
    for (int s = 12; s < 16; ++s) dist[s] = 5;
    dist[16] = dist[20] = dist[21] = dist[22] = 6;
    dist[17] = 8;
    dist[18] = dist[19] = 9;
    Model m{Pattern(600, 9)};
    BitWriter b;
    StoredBlock(b, false, m.out);
    auto codes = Dynamic(b, true, lit, dist);
    for (char c : std::string("abc")) { codes.first.Put(b, (uint8_t)c); m.Literal(c); }
    codes.first.Put(b, 284);                         // an 11-bit code: length 227 + 3
    b.Bits(3, 5);
    codes.second.Put(b, 18);                         // a 9-bit code: distance 513 + 7
    b.Bits(7, 8);
    m.Copy(520, 230);
    codes.first.Put(b, 256);
    // Allocations: the code-length code (5 bits), the literal/length root with
    // the sub-tables of the codes and of the lengths whose extra bits reach
    // past it, the distance root and its sub-table.
    const struct {
        bool narrow;
        std::vector<long> entries;
    } cases[] = {
        // 10 bits: the 11-bit codes' sub-table, and 269-283 (4 * 4 + 4 * 8 + 4 * 16 + 3 * 32)
        {true, {32, 1024 + 2 + 208, 128 + 4}},
        // 11 bits: 273-284 (4 * 8 + 4 * 16 + 2 * 32 + 32 + 32)
        {false, {32, 2048 + 224, 128 + 4}},
    };
    for (const auto& c : cases) {
        symbolLoopNarrow = c.narrow;
        HostResetAllocations();
        std::string out;
        EXPECT_EQ(Inflate(b.bytes, &out), INFLATE_OK);
        EXPECT_TRUE(out == m.out);
        std::vector<long> entries;
        for (long size : HostAllocationSizes())
            entries.push_back(size / (long)sizeof(CodeTableEntry));
        EXPECT_EQ(entries, c.entries) << "narrow " << c.narrow;
    }
    symbolLoopNarrow = false;
}

// A distance may reach back to the entry's first byte and no further, also
// while the window still holds an earlier entry's bytes.
TEST_F(Decoder, DistancesBeforeTheEntrysFirstByteAreBadData) {
    struct { const char* what; int literals, distance, length; InflateResult result; } cases[] = {
        {"back to the first byte", 3, 3, 5, INFLATE_OK},
        {"one byte further", 3, 4, 5, INFLATE_BAD_DATA},
        {"the window's length back from its tenth byte", 10, 32768, 3, INFLATE_BAD_DATA},
        {"a long copy back to the first byte", 200, 200, 258, INFLATE_OK},
    };
    for (const auto& c : cases) {
        memset(decodeStorage, 'w', sizeof decodeStorage);   // the previous entry's bytes
        Model m;
        BitWriter b;
        b.Bits(1, 1); b.Bits(1, 2);
        for (int i = 0; i < c.literals; ++i) {
            b.Fixed('a' + i % 26);
            m.Literal((char)('a' + i % 26));
        }
        FixedLength(b, c.length); FixedDistance(b, c.distance);
        b.Fixed(256);
        std::string out;
        EXPECT_EQ(Inflate(b.bytes, &out), c.result) << c.what;
        if (c.result == INFLATE_OK) {
            m.Copy(c.distance, c.length);
            EXPECT_TRUE(out == m.out) << c.what;
        }
    }
}

// Every short distance against lengths around the widths that copies move
// at once, and distances near 32768, in one stream long enough to split
// copies at the window end and to wrap their source around it, on each
// build of the symbol loop.
TEST_F(Decoder, CopiesOfEveryShortDistanceMatchByteByByteCopies) {
    Model m;
    BitWriter b;
    b.Bits(1, 1); b.Bits(1, 2);
    const int lengths[] = {3,  4,  5,  7,  8,  9,  12, 15,  16,  17, 23,
                           24, 25, 31, 32, 33, 64, 65, 100, 257, 258};
    std::vector<int> distances;
    for (int d = 1; d <= 40; ++d) distances.push_back(d);
    for (int d : {100, 1000, 32000, 32760, 32767, 32768}) distances.push_back(d);
    for (int round = 0; round < 2; ++round)
        for (int d : distances)
            for (int length : lengths) {
                char c = (char)(m.out.size() * 31 % 143);
                b.Fixed((uint8_t)c);
                m.Literal(c);
                FixedLength(b, length);
                FixedDistance(b, d);
                m.Copy(d, length);
            }
    b.Fixed(256);
    ASSERT_GT(m.out.size(), 2u * 32768);
    ExpectEachBuildDecodes(b.bytes, m.out);
}

// Matches whose source lies at the ring's end while their copy starts a
// window: each case fills the output up to j bytes past a multiple of
// 65536 with stored blocks, then copies from d bytes back, for short and
// long distances and lengths, with the source before or across the end, on
// each build of the symbol loop.
TEST_F(Decoder, CopiesFromTheEndOfTheRingIntoItsStart) {
    Model m;
    BitWriter b;
    for (int j : {0, 1, 2, 5, 7, 16})
        for (int d : {1, 2, 3, 5, 7, 8, 15, 16, 17, 40})
            for (int length : {3, 10, 258}) {
                size_t fill = 65536 - (m.out.size() % 65536) + (size_t)j;
                std::string data = Pattern(fill, (int)m.out.size() % 7 + 3);
                for (size_t at = 0; at < fill; at += 65535)
                    StoredBlock(b, false, data.substr(at, 65535));
                m.out += data;
                b.Bits(0, 1); b.Bits(1, 2);
                FixedLength(b, length);
                FixedDistance(b, d);
                m.Copy(d, length);
                b.Fixed(256);
            }
    StoredBlock(b, true, "");
    ExpectEachBuildDecodes(b.bytes, m.out);
}

// A stream cut anywhere before its end fails (never as a memory shortage),
// passes on only full windows of correct bytes, and stops.
TEST_F(Decoder, TruncatedStreamsFailAndStop) {
    std::string text;
    for (int i = 0; text.size() < 100000; ++i)
        text += "line " + std::to_string(i * 7919 % 1000) + " of text\n";
    std::string random = Pattern(70000, 0);
    for (size_t i = 0; i < random.size(); ++i) random[i] = (char)((i * 2654435761u) >> 13);
    for (const std::string* data : {&text, &random}) {
        for (int level : {0, 1, 9}) {
            std::string stream = Deflate(*data, level);
            std::vector<size_t> cuts;
            for (size_t cut = 0; cut < stream.size(); cut += 131) cuts.push_back(cut);
            for (size_t back = 1; back <= 12 && back <= stream.size(); ++back)
                cuts.push_back(stream.size() - back);
            for (size_t cut : cuts) {
                SCOPED_TRACE("level " + std::to_string(level) + " cut at " + std::to_string(cut));
                std::string out;
                InflateResult result = Inflate(stream.substr(0, cut), &out);
                EXPECT_NE(result, INFLATE_OK);
                EXPECT_NE(result, INFLATE_NO_MEMORY);
                EXPECT_EQ(out.size() % 32768, 0u);
                EXPECT_TRUE(out == data->substr(0, out.size()));
            }
        }
    }
}

// The file may end before the entry's recorded size: the same as a cut.
TEST_F(Decoder, ArchiveEndingBeforeTheEntryFails) {
    std::string stream = Deflate(Pattern(50000, 1));
    std::string out;
    EXPECT_EQ(Inflate(stream.substr(0, stream.size() / 2), &out, (long)stream.size()),
              INFLATE_BAD_DATA);
    EXPECT_EQ(out.size(), 0u);
}

// Bytes after the final block, inside the entry or beyond it, change
// nothing; at most one of them is taken as look-ahead.
TEST_F(Decoder, BytesAfterTheFinalBlockAreNotUsed) {
    for (const std::string& data :
         {std::string("a"), std::string("abcabcabcabd"), Pattern(40000, 3)}) {
        for (int level : {0, 1, 9}) {
            std::string stream = Deflate(data, level);
            for (size_t junk : {0, 1, 5}) {
                SCOPED_TRACE(std::to_string(data.size()) + " bytes, level " +
                             std::to_string(level) + ", junk " + std::to_string(junk));
                Prime(stream + std::string(junk, '\xA5'), 0, (long)(stream.size() + junk),
                      "\x5A\x5A");
                OpenOutput();
                EXPECT_EQ(InflateEntry(), INFLATE_OK);
                EXPECT_TRUE(CloseOutput() == data);
                EXPECT_GE(state.compressedLeft, (int32_t)junk - 1);
            }
        }
    }
}

// Reading starts mid-block, as for an entry whose data begin inside one of
// the archive's 2048-byte blocks; later blocks are read as needed.
TEST_F(Decoder, StreamStartingInsideABlock) {
    std::string data = Pattern(100000, 17);
    std::string stream = Deflate(data, 6);
    Prime(stream, 2000);
    OpenOutput();
    EXPECT_EQ(InflateEntry(), INFLATE_OK);
    EXPECT_TRUE(CloseOutput() == data);
}

// Blocks of the archive are read when a code needs a bit of them: with
// 8-bit literal codes the decoder has asked for exactly 32768 * k + 1 bytes
// when it flushes the k-th window. Several whole blocks may come in one
// read (at most READ_AHEAD_BLOCKS), but never one past the block that holds
// the entry's last byte, whatever follows the entry in the file. The stream
// runs over several such reads.
std::vector<std::pair<int32_t, long>> readAtProgress;   // bytesDone, file position
void NoteReadPosition(int) {
    readAtProgress.push_back({state.bytesDone, _lseek(state.archiveHandle, 0, SEEK_CUR)});
}

TEST_F(Decoder, BlocksAreReadWhenTheirFirstBitIsNeeded) {
    BitWriter b;
    b.Bits(1, 1); b.Bits(1, 2);
    std::string data;
    int windows = std::max(3, 3 * READ_AHEAD_BLOCKS * BLOCK_SIZE / 32768);
    for (int i = 0; i < windows * 32768; ++i) data += (char)(i * 7 % 144);
    for (char c : data) b.Fixed((uint8_t)c);
    b.Fixed(256);
    auto blockEnd = [](long offset) { return (offset + BLOCK_SIZE - 1) / BLOCK_SIZE * BLOCK_SIZE; };
    for (long slack : {0, 4096})   // entry bytes after the end-of-block code
    for (size_t at : {0, 2046, 2047}) {   // the needed byte starts, ends or is followed by a block
        SCOPED_TRACE("stream at " + std::to_string(at) + ", slack " + std::to_string(slack));
        Prime(b.bytes, at, (long)b.bytes.size() + slack, std::string(8192, '\x5A'));
        OpenOutput();
        state.progressTotal = (int32_t)data.size();
        readAtProgress.clear();
        hostUi.onProgress = NoteReadPosition;
        EXPECT_EQ(InflateEntry(), INFLATE_OK);
        hostUi.onProgress = nullptr;
        ASSERT_FALSE(readAtProgress.empty());
        for (const auto& seen : readAtProgress) {
            long window = (seen.first + 32767) / 32768;
            long needed = blockEnd((long)at + 32768 * window + 1);
            EXPECT_GE(seen.second, needed) << "at " << seen.first;
            EXPECT_LE(seen.second, needed + (READ_AHEAD_BLOCKS - 1) * BLOCK_SIZE)
                << "at " << seen.first;
        }
        long position = _lseek(state.archiveHandle, 0, SEEK_CUR);
        EXPECT_GE(position, blockEnd((long)(at + b.bytes.size())));
        EXPECT_LE(position, blockEnd((long)(at + b.bytes.size()) + slack));
        EXPECT_TRUE(CloseOutput() == data);
    }
}

}  // namespace
