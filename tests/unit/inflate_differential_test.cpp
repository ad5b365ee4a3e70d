// The decoder against zlib: data of many kinds compressed by zlib at every
// level and strategy decode to the same bytes with the same CRC-32, and the
// peer corpus of Deflate streams gives the outcomes its manifest records.
#include <dirent.h>
#include "inflate/inflate_internal.h"
#include "inflate_fixture.h"

namespace {
using namespace inflatefix;

std::string Random(size_t size, uint32_t seed) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        out[i] = (char)(seed >> 16);
    }
    return out;
}

std::string Text(size_t size) {
    static const char* words[] = {"window ", "block ", "the ", "Huffman ", "code ", "length\n",
                                  "distance ", "literal, ", "of ", "stream. "};
    std::string out;
    uint32_t seed = 7;
    while (out.size() < size) {
        seed = seed * 1103515245u + 12345u;
        out += words[(seed >> 16) % 10];
    }
    out.resize(size);
    return out;
}

// Bytes with structure: runs, small integers and repeats at long distances.
std::string Binary(size_t size) {
    std::string out;
    uint32_t seed = 99;
    while (out.size() < size) {
        seed = seed * 1103515245u + 12345u;
        uint32_t kind = (seed >> 16) % 4;
        if (kind == 0) out.append(1 + (seed >> 8) % 300, (char)(seed >> 24));
        else if (kind == 1) for (int i = 0; i < 16; ++i) out += (char)((seed >> i) & 0x0F);
        else if (kind == 2 && out.size() > 40000)
            out += out.substr(out.size() - 32768 + (seed >> 20) % 100, 200);
        else out += Random(64, seed);
    }
    out.resize(size);
    return out;
}

// Short periods repeated for many lengths, each period's bytes fresh: the
// matches of distances 1 to 15, which the copies move as patterns of words.
std::string NearRepeats() {
    std::string out;
    for (uint32_t length = 3; length < 300; length += 7)
        for (uint32_t period = 1; period < 16; ++period) {
            std::string unit = Random(period, length * 16 + period);
            while (unit.size() < period + length) unit += unit[unit.size() - period];
            out += unit;
        }
    return out;
}

TEST_F(Builds, DecodesWhatZlibCompressedAtEveryLevelAndStrategy) {
    struct Data { const char* name; std::string bytes; };
    const Data inputs[] = {
        {"empty", ""},
        {"one byte", "x"},
        {"text", Text(100000)},
        {"binary", Binary(150000)},
        {"runs", std::string(70000, 'a') + std::string(40000, '\0')},
        {"near repeats", NearRepeats()},
        {"random", Random(70000, 3)},
        {"32 KiB - 1", Text(32767)},
        {"32 KiB", Binary(32768)},
        {"32 KiB + 1", Random(32769, 5)},
        {"64 KiB", Text(65536)},
        {"96 KiB + 258", Binary(3 * 32768 + 258)},
    };
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    for (SymbolLoop build : SymbolLoopBuilds())
        for (const Data& data : inputs)
            for (int strategy : strategies)
                for (int level = 0; level <= 9; ++level) {
                    if (level == 0 && strategy != Z_DEFAULT_STRATEGY) continue;
                    std::string out;
                    std::string name = Use(build);
                    InflateResult result = Inflate(Deflate(data.bytes, level, strategy), &out);
                    SCOPED_TRACE(std::string(data.name) + " level " + std::to_string(level) +
                                 " strategy " + std::to_string(strategy) + name);
                    ASSERT_EQ(result, INFLATE_OK);
                    ASSERT_EQ(out.size(), data.bytes.size());
                    ASSERT_TRUE(out == data.bytes);
                    EXPECT_EQ(~state.crc, Crc(data.bytes));
                    EXPECT_EQ(state.bytesDone, (int32_t)data.bytes.size());
                }
}

// Every deflate row of the corpus's expected.tsv: "ok" decodes to the .out
// file, "ok-unchecked" decodes without error, "error" must fail (never with
// INFLATE_NO_MEMORY), "either" only must not crash.
TEST_F(Builds, PeerCorpusStreamsGiveTheirRecordedOutcomes) {
    std::string corpus = UNSPOOL_CORPUS_DIR;
    std::ifstream table(corpus + "/expected.tsv");
    ASSERT_TRUE(table.good()) << "no corpus at " << corpus;
    int rows = 0;
    for (std::string line; std::getline(table, line);) {
        std::stringstream fields(line);
        std::string kind, file, expected, outFile;
        std::getline(fields, kind, '\t');
        if (kind != "deflate") continue;
        std::getline(fields, file, '\t');
        std::getline(fields, expected, '\t');
        std::getline(fields, outFile, '\t');
        ++rows;
        for (SymbolLoop build : SymbolLoopBuilds()) {
            SCOPED_TRACE(file + " (" + expected + ")" + Use(build));
            std::string out;
            InflateResult result = Inflate(ReadAll(corpus + "/" + file), &out);
            if (expected == "ok") {
                EXPECT_EQ(result, INFLATE_OK);
                EXPECT_TRUE(out == ReadAll(corpus + "/" + outFile)) << out.size() << " bytes";
            } else if (expected == "ok-unchecked") {
                EXPECT_EQ(result, INFLATE_OK);
            } else if (expected == "error") {
                EXPECT_NE(result, INFLATE_OK);
                EXPECT_NE(result, INFLATE_NO_MEMORY);
            }
            EXPECT_EQ(HostAllocations().live, 2) << "only the two I/O buffers stay allocated";
        }
    }
    EXPECT_GT(rows, 100);
}

}  // namespace
