// libFuzzer target: the Deflate decoder over any bytes, fed through the
// input reader from a real file and writing through the output side, held
// against zlib. The window starts full of an earlier entry's bytes, which
// no distance may reach, and the declared size is zlib's output. Where the
// processor has BMI2, the symbol loop's two builds take turns.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "extract/extract_internal.h"
#include "frame/host_ui.h"
#include "inflate/inflate.h"
#include "inflate/inflate_internal.h"
#include "fuzz_support.h"

// The window every run starts from: what an earlier entry could have left
// there.
static void FillWindow(uint8_t* window) {
    for (int i = 0; i < 32768; ++i) window[i] = (uint8_t)(i * 13 + (i >> 9));
}

// zlib's raw decoding of data; true when it reaches the end of the stream,
// with its output in *out.
static bool ZlibDecodes(const uint8_t* data, size_t size, std::string* out) {
    z_stream z = {};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    z.next_in = (Bytef*)data;
    z.avail_in = (uInt)size;
    uint8_t chunk[65536];
    int result = Z_OK;
    while (result == Z_OK) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        result = inflate(&z, Z_FINISH);
        out->append((const char*)chunk, sizeof chunk - z.avail_out);
        if (result == Z_BUF_ERROR && z.avail_out == 0) result = Z_OK;   // more output to come
    }
    inflateEnd(&z);
    return result == Z_STREAM_END;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static char inPath[64], outPath[64];
    static uint8_t window[32768];
    static const bool hasBmi2 = symbolLoopUsesBmi2;
    if (!inPath[0]) {
        snprintf(inPath, sizeof inPath, "/tmp/inflate_fuzz-%d.in", (int)getpid());
        snprintf(outPath, sizeof outPath, "/tmp/inflate_fuzz-%d.out", (int)getpid());
        FillWindow(window);
    }
    FILE* file = fopen(inPath, "wb");
    if (!file) return 0;
    const bool whole = fwrite(data, 1, size, file) == size;
    Require(fclose(file) == 0 && whole, "the scratch input was written short (disk full?)");

    // The two lowest bits of the input's size choose the symbol loop's build
    // (plain or BMI2) and its fast loop (the host's or the 32-bit build's).
    symbolLoopUsesBmi2 = hasBmi2 && size % 2 == 1;
    symbolLoopNarrow = size / 2 % 2 == 1;
    state = ProgramState();
    UseBuffers();   // before the reset, so that only the decoder's tables count
    HostResetUi();
    HostResetAllocations();
    state.outPtr = state.outBuffer;
    state.crc = 0xFFFFFFFF;
    state.progressWindow = (HWND)0x500;
    state.archiveHandle = _open(inPath, O_RDONLY | O_BINARY);
    state.outFile = _creat(outPath, S_IREAD | S_IWRITE);
    state.compressedLeft = (int32_t)size;
    Require(state.archiveHandle > 0 && state.outFile > 0, "cannot open the scratch files");
    memcpy(decodeWindow, window, sizeof window);
    std::string expected;
    bool zlibDecodes = ZlibDecodes(data, size, &expected);
    state.progressTotal = zlibDecodes ? (int32_t)expected.size() : INT32_MAX;

    InflateResult result = InflateEntry();
    DrainOutputBuffer();
    _close(state.outFile);
    // A write cut short (a full disk) would leave the file unlike the output.
    Require(state.writeError == 0, "the scratch output was written short (disk full?)");
    _close(state.archiveHandle);
    Require(HostAllocations().live == 0, "a decoding table outlived the entry");
    Require(result >= INFLATE_OK && result <= INFLATE_NO_MEMORY, "an unknown result");
    Require((double)state.bytesDone <= 258.0 * 8 * (double)size,
            "more output than the input can describe");

    if (zlibDecodes) {
        Require(result == INFLATE_OK, "zlib decodes the stream, ours fails");
        FILE* out = fopen(outPath, "rb");
        std::string ours;
        char chunk[65536];
        for (size_t got; out && (got = fread(chunk, 1, sizeof chunk, out)) > 0;)
            ours.append(chunk, got);
        if (out) fclose(out);
        Require(ours == expected, "not the bytes zlib decodes");
        Require(
            ~state.crc == (uint32_t)crc32(0, (const Bytef*)expected.data(), (uInt)expected.size()),
            "wrong CRC-32");
    }
    return 0;
}
