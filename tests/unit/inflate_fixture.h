// Test fixtures for the decoding pipeline: a Deflate stream put in a real
// file and the input reader primed on it as entry set-up would, an output
// file to decode into, a bit writer for hand-built streams, zlib, and the
// symbol loop's builds to run each test on.
#pragma once
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "extract/decoder_io.h"
#include "extract/extract_internal.h"
#include "frame/host_ui.h"
#include "frame/state.h"
#include "inflate/inflate.h"
#include "inflate/inflate_internal.h"

namespace inflatefix {

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteAll(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary).write(data.data(), (std::streamsize)data.size());
}

inline uint32_t Crc(const std::string& data) {
    return (uint32_t)crc32(0, (const Bytef*)data.data(), (uInt)data.size());
}

// Raw Deflate of data by zlib at the given level and strategy, starting
// from dictionary as the window when one is given.
inline std::string Deflate(const std::string& data, int level = 9,
                           int strategy = Z_DEFAULT_STRATEGY, const std::string& dictionary = "") {
    z_stream z = {};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
    if (!dictionary.empty())
        deflateSetDictionary(&z, (const Bytef*)dictionary.data(), (uInt)dictionary.size());
    std::string out(deflateBound(&z, (uLong)data.size()) + 16, '\0');
    z.next_in = (Bytef*)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = (Bytef*)&out[0];
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Bits in stream order: fields lowest bit first, Huffman codes first bit first.
struct BitWriter {
    std::string bytes;
    int used = 0;   // bits used in the last byte
    void Bits(uint32_t value, int n) {
        for (int i = 0; i < n; ++i) {
            if (used == 0) bytes += '\0';
            if ((value >> i) & 1) bytes.back() = (char)(bytes.back() | (1 << used));
            used = (used + 1) % 8;
        }
    }
    void Code(uint32_t code, int length) {   // code as RFC 1951 writes it, top bit first
        for (int i = length - 1; i >= 0; --i) Bits((code >> i) & 1, 1);
    }
    // Fixed literal/length code of symbol s (RFC 1951, 3.2.6).
    void Fixed(int s) {
        if (s < 144) Code(0x30 + s, 8);
        else if (s < 256) Code(0x190 + s - 144, 9);
        else if (s < 280) Code(s - 256, 7);
        else Code(0xC0 + s - 280, 8);
    }
    void Align() { used = 0; }
};

// Scratch folder, program state as start-up leaves it, and the input and
// output files of one entry.
class Pipeline : public ::testing::Test {
protected:
    std::string dir;
    std::string outPath;

    void SetUp() override {
        char pattern[] = "/tmp/unspool-inflate-XXXXXX";
        dir = mkdtemp(pattern);
        outPath = dir + "/out.bin";
        state = ProgramState();
        HostResetUi();
        HostResetAllocations();
        HostLimitWrites(-1);
        ASSERT_EQ(AllocateBuffers(), RC_OK);
        state.progressWindow = (HWND)0x500;
        state.archiveHandle = -1;
        state.outFile = -1;
    }
    void TearDown() override {
        CloseFiles();
        _ffree(state.inBuffer);
        _ffree(state.outBuffer);
        HostLimitWrites(-1);
        HostFailAllocation(0);
        std::string command = "rm -rf '" + dir + "'";
        if (system(command.c_str()) != 0) ADD_FAILURE() << "cannot remove " << dir;
    }
    void CloseFiles() {
        if (state.archiveHandle > 0) _close(state.archiveHandle);
        state.archiveHandle = -1;
    }

    // Puts stream at offset `at` of an archive file (the bytes before it are
    // filler) and primes the reader as entry set-up does: the 2048-byte block
    // that holds the first data byte is read, compressedLeft is the stream's
    // size (or `size` when given).
    void Prime(const std::string& stream, size_t at = 0, long size = -1,
               const std::string& after = "") {
        std::string path = dir + "/archive.bin";
        WriteAll(path, std::string(at, 'F') + stream + after);
        CloseFiles();
        state.archiveHandle = _open(path.c_str(), O_RDONLY | O_BINARY);
        ASSERT_GT(state.archiveHandle, 0);
        size_t blockStart = at & ~(size_t)(BLOCK_SIZE - 1);
        _lseek(state.archiveHandle, (long)blockStart, SEEK_SET);
        int count = _read(state.archiveHandle, state.inBuffer, BLOCK_SIZE);
        state.inPtr = state.inBuffer + (at - blockStart);
        state.inCount = count > 0 ? count - (int)(at - blockStart) : 0;
        state.compressedLeft = size >= 0 ? (int32_t)size : (int32_t)stream.size();
    }

    // Opens a fresh output file and resets the output state as DecodeEntry
    // does, with a declared size that any stream of the tests stays within.
    void OpenOutput() {
        state.outFile = _creat(outPath.c_str(), S_IREAD | S_IWRITE);
        ASSERT_GT(state.outFile, 0);
        state.outCount = 0;
        state.outPtr = state.outBuffer;
        state.crc = 0xFFFFFFFF;
        state.writeError = 0;
        state.percentShown = 0;
        state.bytesDone = 0;
        state.progressTotal = INT32_MAX;
    }
    std::string CloseOutput() {
        DrainOutputBuffer();
        _close(state.outFile);
        state.outFile = -1;
        return ReadAll(outPath);
    }

    // Decodes stream with InflateEntry; returns its result and leaves what
    // reached the file (every flushed window) in *out.
    InflateResult Inflate(const std::string& stream, std::string* out, long size = -1) {
        Prime(stream, 0, size);
        OpenOutput();
        InflateResult result = InflateEntry();
        *out = CloseOutput();
        return result;
    }
};

// The symbol loop's builds this processor runs: the plain one, and the
// BMI2 one where it has BMI2, each with the host's fast loop and with the
// 32-bit build's. The tests leave the setting as they found it.
struct SymbolLoop {
    bool bmi2, narrow;
};

inline std::vector<SymbolLoop> SymbolLoopBuilds() {
    std::vector<SymbolLoop> builds;
    for (bool narrow : {false, true}) {
        builds.push_back({false, narrow});
        if (symbolLoopUsesBmi2) builds.push_back({true, narrow});
    }
    return builds;
}

// Runs the symbol loop's build and names it for a trace.
inline std::string Use(SymbolLoop build) {
    symbolLoopUsesBmi2 = build.bmi2;
    symbolLoopNarrow = build.narrow;
    return std::string(build.bmi2 ? ", BMI2" : "") + (build.narrow ? ", 32-bit fast loop" : "");
}

class Builds : public Pipeline {
protected:
    bool found = symbolLoopUsesBmi2;
    void TearDown() override {
        symbolLoopUsesBmi2 = found;
        symbolLoopNarrow = false;
        Pipeline::TearDown();
    }
};

}  // namespace inflatefix
