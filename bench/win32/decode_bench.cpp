// The Win32 build's decoder, timed under Wine: decode_bench OUT FILE... takes
// raw Deflate files and appends to OUT one line per file with the MB/s of
// output for decoding alone and for the pipeline (CRC-32, 2048-byte writes).
// decode_bench --outputs plain|bmi2 FILE OUT... decodes each FILE once through
// the pipeline with that build of the symbol loop into its OUT, and prints
// "ok" or "error" per FILE: tests compare both builds' outputs (exit code 3:
// this processor has no BMI2).
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "extract/extract_internal.h"
#include "frame/state.h"
#include "inflate/inflate.h"
#include "inflate/inflate_internal.h"

enum { ROUNDS = 5 };   // the best of these is kept

static double Seconds() {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return (double)now.QuadPart / (double)frequency.QuadPart;
}

// Decodes the whole file as entry set-up would prime it; pipeline writes the
// output to outPath, else the output side stays in its after-a-failed-write
// state. Returns the bytes produced, or -1 when decoding fails.
static long Decode(const char* path, long size, bool pipeline, const char* outPath) {
    state.archiveHandle = _open(path, O_RDONLY | O_BINARY);
    state.inCount = 0;
    state.compressedLeft = (int32_t)size;
    state.percentShown = 0;
    state.bytesDone = 0;
    state.outCount = 0;
    state.outPtr = state.outBuffer;
    state.crc = 0xFFFFFFFF;
    state.writeError = pipeline ? 0 : 2;
    state.outFile = pipeline ? _creat(outPath, S_IREAD | S_IWRITE) : -1;
    if (pipeline) _setmode(state.outFile, O_BINARY);
    InflateResult result = InflateEntry();
    if (pipeline) {
        DrainOutputBuffer();
        _close(state.outFile);
    }
    _close(state.archiveHandle);
    return result == INFLATE_OK ? (long)state.bytesDone : -1;
}

static long FileSize(const char* path) {
    FILE* file = fopen(path, "rb");
    if (!file) return -1;
    fseek(file, 0, SEEK_END);
    long size = ftell(file);
    fclose(file);
    return size;
}

// The --outputs mode: each pair FILE OUT decoded once, under the largest size
// an entry can declare, with the symbol loop's build forced.
static int WriteOutputs(const char* build, int count, char** pairs) {
    bool bmi2 = strcmp(build, "bmi2") == 0;
    if (!bmi2 && strcmp(build, "plain") != 0) return 2;
    if (bmi2 && !symbolLoopUsesBmi2) return 3;
    symbolLoopUsesBmi2 = bmi2;
    for (int f = 0; f + 1 < count; f += 2) {
        long size = FileSize(pairs[f]);
        if (size < 0) return 1;
        state.progressTotal = 0x7FFFFFFF;
        printf("%s\n", Decode(pairs[f], size, true, pairs[f + 1]) < 0 ? "error" : "ok");
    }
    return 0;
}

int main(int argc, char** argv) {
    state.inBuffer = (uint8_t*)_fmalloc(IN_BUFFER_SIZE);
    state.outBuffer = (uint8_t*)_fmalloc(OUT_BUFFER_SIZE);
    if (argc >= 3 && strcmp(argv[1], "--outputs") == 0)
        return WriteOutputs(argv[2], argc - 3, argv + 3);
    if (argc < 3) {
        fprintf(stderr, "usage: decode_bench OUT FILE...\n");
        return 2;
    }
    FILE* report = fopen(argv[1], "a");
    if (!report) return 1;
    char outPath[MAX_PATH];
    GetTempPathA(MAX_PATH, outPath);
    lstrcatA(outPath, "decode_bench.out");
    for (int f = 2; f < argc; ++f) {
        long size = FileSize(argv[f]);
        if (size < 0) return 1;
        // A first run under the largest size an entry can declare finds the
        // size that the timed runs declare, as an entry's headers would.
        state.progressTotal = 0x7FFFFFFF;
        long declared = Decode(argv[f], size, false, outPath);
        if (declared < 0) return 1;
        double best[2] = {1e9, 1e9};
        long produced = 0;
        for (int round = 0; round < ROUNDS; ++round)
            for (int pipeline = 0; pipeline < 2; ++pipeline) {
                state.progressTotal = (int32_t)declared;
                double start = Seconds();
                produced = Decode(argv[f], size, pipeline != 0, outPath);
                double took = Seconds() - start;
                if (produced < 0) return 1;
                if (took < best[pipeline]) best[pipeline] = took;
            }
        double mb = (double)produced / 1e6;
        fprintf(report, "%s %.1f %.1f %.1f\n", argv[f], mb, mb / best[0], mb / best[1]);
    }
    DeleteFileA(outPath);
    fclose(report);
    return 0;
}
