// Decoding speed against zlib, in the same run: inflate_bench FILE... takes
// raw Deflate files and prints MB/s of output for (a) decoding alone and (b)
// the whole pipeline with CRC-32 and 2048-byte writes, then the ratio for (b).
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "extract/extract_internal.h"
#include "frame/host_ui.h"
#include "frame/state.h"
#include "inflate/inflate.h"

static const char* const OUT_PATH = "/tmp/unspool-inflate-bench.out";
enum { ROUNDS = 7 };   // the best of these is kept

// Seconds on a steady clock, for differences.
static double Seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Primes our reader on the whole file as entry set-up would.
static void PrimeOurs(const char* path, long size) {
    state.archiveHandle = _open(path, O_RDONLY | O_BINARY);
    state.inCount = 0;
    state.compressedLeft = (int32_t)size;
    state.percentShown = 0;
    state.outCount = 0;
    state.outPtr = state.outBuffer;
    state.crc = 0xFFFFFFFF;
    HostResetUi();
}

// Ours, (a): the decoder with the output side in its after-a-failed-write
// state, so each window is copied through the output buffer but no CRC is
// taken and nothing is written. (b): the real output side into a file.
// Returns the bytes produced, or -1 when decoding fails; *crc gets the CRC-32.
static long RunOurs(const char* path, long size, bool pipeline, uint32_t* crc) {
    PrimeOurs(path, size);
    state.writeError = pipeline ? 0 : 2;
    state.outFile = pipeline ? open(OUT_PATH, O_WRONLY | O_CREAT | O_TRUNC, 0644) : -1;
    InflateResult result = InflateEntry();
    if (pipeline) {
        DrainOutputBuffer();
        close(state.outFile);
    }
    _close(state.archiveHandle);
    *crc = ~state.crc;
    return result == INFLATE_OK ? state.bytesDone : -1;
}

// zlib doing the same work: input read in 2048-byte blocks, output inflated
// into a 32 KiB window; (b) adds crc32 and 2048-byte writes to a file.
// Returns the bytes produced, or -1 when decoding fails; *crc gets the CRC-32.
static long RunZlib(const char* path, bool pipeline, uint32_t* crc) {
    int in = open(path, O_RDONLY);
    int out = pipeline ? open(OUT_PATH, O_WRONLY | O_CREAT | O_TRUNC, 0644) : -1;
    z_stream z = {};
    inflateInit2(&z, -15);
    unsigned char input[2048], window[32768];
    long total = 0;
    uLong sum = crc32(0, nullptr, 0);
    int status = Z_OK;
    while (status == Z_OK) {
        if (z.avail_in == 0) {
            ssize_t got = read(in, input, sizeof input);
            if (got <= 0) break;
            z.next_in = input;
            z.avail_in = (uInt)got;
        }
        z.next_out = window;
        z.avail_out = sizeof window;
        status = inflate(&z, Z_NO_FLUSH);
        size_t produced = sizeof window - z.avail_out;
        total += (long)produced;
        if (pipeline)
            for (size_t at = 0; at < produced; at += 2048) {
                size_t piece = produced - at < 2048 ? produced - at : 2048;
                sum = crc32(sum, window + at, (uInt)piece);
                if (write(out, window + at, piece) != (ssize_t)piece) status = Z_ERRNO;
            }
    }
    inflateEnd(&z);
    close(in);
    if (out >= 0) close(out);
    *crc = (uint32_t)sum;
    return status == Z_STREAM_END ? total : -1;
}

// Times both decoders on each file, best of ROUNDS, in both modes. Returns 0,
// 1 when a file cannot be read or the two outputs differ, 2 without files.
int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    state.inBuffer = (uint8_t*)_fmalloc(IN_BUFFER_SIZE);
    state.outBuffer = (uint8_t*)_fmalloc(OUT_BUFFER_SIZE);
    state.progressWindow = (HWND)0x500;
    double oursTotal = 0, zlibTotal = 0, bytesTotal = 0;
    for (int f = 1; f < argc; ++f) {
        FILE* file = fopen(argv[f], "rb");
        if (!file) { fprintf(stderr, "%s: cannot open\n", argv[f]); return 1; }
        fseek(file, 0, SEEK_END);
        long size = ftell(file);
        fclose(file);
        uint32_t crcUnused = 0;
        long declared = RunZlib(argv[f], false, &crcUnused);   // the size an entry would declare
        for (int pipeline = 0; pipeline < 2; ++pipeline) {
            double bestOurs = 1e9, bestZlib = 1e9;
            long outOurs = 0, outZlib = 0;
            uint32_t crcOurs = 0, crcZlib = 0;
            for (int round = 0; round < ROUNDS; ++round) {
                state.progressTotal = (int32_t)declared;
                double start = Seconds();
                outOurs = RunOurs(argv[f], size, pipeline, &crcOurs);
                double middle = Seconds();
                outZlib = RunZlib(argv[f], pipeline, &crcZlib);
                double end = Seconds();
                if (middle - start < bestOurs) bestOurs = middle - start;
                if (end - middle < bestZlib) bestZlib = end - middle;
            }
            if (outOurs != outZlib || outZlib < 0 || (pipeline && crcOurs != crcZlib)) {
                fprintf(stderr, "%s: ours %ld bytes, zlib %ld bytes: not the same output\n", argv[f],
                        outOurs, outZlib);
                return 1;
            }
            double mb = (double)outZlib / 1e6;
            printf("%-40s (%s) %8.1f MB out: ours %7.1f MB/s, zlib %7.1f MB/s, ratio %.2f\n", argv[f],
                   pipeline ? "b: pipeline" : "a: decode", mb, mb / bestOurs, mb / bestZlib,
                   bestZlib / bestOurs);
            if (pipeline) {
                oursTotal += bestOurs;
                zlibTotal += bestZlib;
                bytesTotal += mb;
            }
        }
    }
    unlink(OUT_PATH);
    printf("ratio ours/zlib: %.2f\n", zlibTotal / oursTotal);
    return 0;
}
