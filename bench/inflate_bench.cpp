// Decoding speed against libdeflate and zlib, paired in one run:
// inflate_bench [--rounds N] [--ours-only] [--decode-alone] [--plain] FILE...
// inflate_bench [--plain] --count ours|libdeflate|none FILE
// takes raw Deflate files and prints MB/s of output for (a) decoding alone
// and (b) the whole output path, CRC-32 and writes to a file included, then
// the ratios to libdeflate, with what the output path adds to decoding and
// the CRC-32 alone beside them. --plain runs our symbol loop's plain build
// where the processor would have it take the BMI2 one; --decode-alone times
// (a) only, for profiles of the decoder. --count decodes FILE once, by ours or
// libdeflate as in (a), after the same set-up for all three choices, so that
// bench/decoder-counts can take the instructions and branch misses of each
// decoder alone from its run less the run of none.
// The contenders take turns within each round; the best round of each counts,
// and a `paired` row per file and mode gives the median of the rounds' own
// ratios, which moves less with the machine's load.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "extract/extract_internal.h"
#include "frame/host_ui.h"
#include "frame/state.h"
#include "inflate/inflate.h"
#include "inflate/inflate_internal.h"

// The output path's file is in memory where the machine has /dev/shm, so
// that the disk's write-back, which other programs share, stays out of it.
static const char* OutPath() {
    return access("/dev/shm", W_OK) == 0 ? "/dev/shm/unspool-inflate-bench.out"
                                         : "/tmp/unspool-inflate-bench.out";
}
static const char* const OUT_PATH = OutPath();

// Seconds on a steady clock, for differences.
static double Seconds() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count();
}

// Primes our reader on the whole file as entry set-up would, the file
// opened as the program's own, which the host file layer reads ahead.
static void PrimeOurs(const char* path, long size) {
    lstrcpyn(state.archivePath, path, (int)sizeof state.archivePath);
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
// state, so that no CRC is taken and nothing is written. (b): the real
// output side into a file made and written through the host file layer.
// The input comes from the file through our reader, as in an extraction.
// Returns the bytes produced, or -1 when decoding fails; *crc gets the CRC-32.
static long RunOurs(const char* path, long size, bool pipeline, uint32_t* crc) {
    PrimeOurs(path, size);
    state.writeError = pipeline ? 0 : 2;
    state.outFile = pipeline ? CreateFileIn(OUT_PATH, TEXT_ANSI) : -1;
    InflateResult result = InflateEntry();
    if (pipeline) {
        DrainOutputBuffer();
        _close(state.outFile);
    }
    _close(state.archiveHandle);
    *crc = ~state.crc;
    return result == INFLATE_OK ? state.bytesDone : -1;
}

// libdeflate at its best: the whole stream in memory decoded into a buffer
// of the whole output; (b) adds its CRC-32 and one write of the result.
// Returns the bytes produced, or -1 when decoding fails.
static long RunLibdeflate(libdeflate_decompressor* decompressor, const std::vector<uint8_t>& in,
                          std::vector<uint8_t>& out, bool pipeline, uint32_t* crc) {
    size_t produced = 0;
    if (libdeflate_deflate_decompress(decompressor, in.data(), in.size(), out.data(), out.size(),
                                      &produced) != LIBDEFLATE_SUCCESS)
        return -1;
    if (pipeline) {
        *crc = libdeflate_crc32(0, out.data(), produced);
        int file = open(OUT_PATH, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        bool written = write(file, out.data(), produced) == (ssize_t)produced;
        close(file);
        if (!written) return -1;
    }
    return (long)produced;
}

// zlib doing our work: input read in 2048-byte blocks, output inflated into
// a 32 KiB window; (b) adds crc32 and 2048-byte writes to a file. Returns
// the bytes produced, or -1 when decoding fails; *crc gets the CRC-32.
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

enum Contender { OURS, LIBDEFLATE, ZLIB, CONTENDERS };
static const char* const contenderNames[CONTENDERS] = {"ours", "libdeflate", "zlib"};

// The best seconds of each contender in both modes, for one file.
struct FileTimes {
    std::string name;   // the file's name without folder and extension: its stream kind
    double mb;          // of output
    double best[2][CONTENDERS];
    double crcBest[2];   // the CRC-32 alone of the output: ours, libdeflate
    // Each round's own ratio ours/libdeflate, in both modes: the rounds'
    // median moves less with the machine's load than the ratio of the bests.
    std::vector<double> paired[2];
};

// The CRC-32 alone, of the output in memory: ours as the output side takes
// it, a window at a time, and libdeflate's over the whole of it. Keeps the
// better time of each in best; false when either differs from expected.
static bool TimeCrc(const std::vector<uint8_t>& out, uint32_t expected, double best[2]) {
    double start = Seconds();
    state.crc = 0xFFFFFFFF;
    for (size_t at = 0; at < out.size(); at += WINDOW_SIZE)
        AddToCrc(out.data() + at, (uint16_t)std::min<size_t>(WINDOW_SIZE, out.size() - at));
    double ours = Seconds() - start;
    start = Seconds();
    uint32_t theirs = libdeflate_crc32(0, out.data(), out.size());
    double took = Seconds() - start;
    best[0] = std::min(best[0], ours);
    best[1] = std::min(best[1], took);
    return ~state.crc == expected && theirs == expected;
}

static std::vector<uint8_t> ReadWhole(const char* path) {
    std::vector<uint8_t> data;
    FILE* file = fopen(path, "rb");
    if (!file) return data;
    uint8_t block[65536];
    size_t got;
    while ((got = fread(block, 1, sizeof block, file)) != 0)
        data.insert(data.end(), block, block + got);
    fclose(file);
    return data;
}

// Times every contender (ours alone with oursOnly) on path for `rounds`
// rounds, taking turns. Returns false, with a message, when the file cannot
// be read or a contender's output differs from zlib's.
static bool TimeFile(const char* path, int rounds, bool oursOnly, int modes,
                     libdeflate_decompressor* decompressor, FileTimes* times) {
    std::vector<uint8_t> in = ReadWhole(path);
    if (in.empty()) {
        fprintf(stderr, "%s: cannot read\n", path);
        return false;
    }
    uint32_t expectedCrc = 0, crc = 0;
    long expected = RunZlib(path, true, &expectedCrc);   // the size an entry would declare
    if (expected < 0) {
        fprintf(stderr, "%s: zlib cannot decode it\n", path);
        return false;
    }
    std::vector<uint8_t> out((size_t)expected);
    memset(out.data(), 0, out.size());   // the pages are there before the first round
    std::string name = path;
    name = name.substr(name.rfind('/') + 1);
    times->name = name.substr(0, name.find('.'));
    times->mb = (double)expected / 1e6;
    for (int mode = 0; mode < 2; ++mode)
        for (int c = 0; c < CONTENDERS; ++c) times->best[mode][c] = 1e9;
    times->crcBest[0] = times->crcBest[1] = 1e9;
    double ourTime = 0;   // of this round and mode
    for (int round = 0; round < rounds; ++round) {
        for (int mode = 0; mode < modes; ++mode)
            for (int c = 0; c < (oursOnly ? 1 : CONTENDERS); ++c) {
                state.progressTotal = (int32_t)expected;
                crc = expectedCrc;
                double start = Seconds();
                bool pipeline = mode == 1;
                long produced = c == OURS ? RunOurs(path, (long)in.size(), pipeline, &crc)
                                : c == LIBDEFLATE
                                    ? RunLibdeflate(decompressor, in, out, pipeline, &crc)
                                    : RunZlib(path, pipeline, &crc);
                double took = Seconds() - start;
                if (produced != expected || (mode == 1 && crc != expectedCrc)) {
                    fprintf(stderr, "%s: %s gives %ld bytes (CRC %08x), zlib %ld (CRC %08x)\n",
                            path, contenderNames[c], produced, crc, expected, expectedCrc);
                    return false;
                }
                if (took < times->best[mode][c]) times->best[mode][c] = took;
                if (c == OURS) ourTime = took;
                if (c == LIBDEFLATE) times->paired[mode].push_back(took / ourTime);
            }
        if (!oursOnly && modes == 2 && !TimeCrc(out, expectedCrc, times->crcBest)) {
            fprintf(stderr, "%s: a CRC-32 of the output is wrong\n", path);
            return false;
        }
    }
    return true;
}

// --count's run: the file read and its size learnt as TimeFile does, then
// one decoding by `which`, or none. Returns the exit status.
static int CountOne(const char* which, const char* path, libdeflate_decompressor* decompressor) {
    std::vector<uint8_t> in = ReadWhole(path);
    uint32_t crc = 0;
    long expected = RunZlib(path, false, &crc);
    if (in.empty() || expected < 0) {
        fprintf(stderr, "%s: cannot read or decode it\n", path);
        return 1;
    }
    std::vector<uint8_t> out((size_t)expected);
    memset(out.data(), 0, out.size());
    state.progressTotal = (int32_t)expected;
    long produced = expected;
    if (strcmp(which, "ours") == 0) produced = RunOurs(path, (long)in.size(), false, &crc);
    else if (strcmp(which, "libdeflate") == 0)
        produced = RunLibdeflate(decompressor, in, out, false, &crc);
    else if (strcmp(which, "none") != 0) produced = -1;
    if (produced != expected) fprintf(stderr, "%s: %s did not decode it\n", path, which);
    return produced == expected ? 0 : 1;
}

int main(int argc, char** argv) {
    int rounds = 11, first = 1;
    const char* count = nullptr;
    bool oursOnly = false;
    int modes = 2;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        if (strcmp(argv[first], "--rounds") == 0 && first + 1 < argc) rounds = atoi(argv[++first]);
        else if (strcmp(argv[first], "--ours-only") == 0) oursOnly = true;
        else if (strcmp(argv[first], "--decode-alone") == 0) modes = 1;
        else if (strcmp(argv[first], "--plain") == 0) symbolLoopUsesBmi2 = false;
        else if (strcmp(argv[first], "--count") == 0 && first + 1 < argc) count = argv[++first];
        else break;
    }
    if (first >= argc || rounds < 1) {
        fprintf(stderr, "usage: %s [--rounds N] [--ours-only] [--decode-alone] [--plain] FILE...\n",
                argv[0]);
        return 2;
    }
    state.inBuffer = (uint8_t*)_fmalloc(IN_BUFFER_SIZE);
    state.outBuffer = (uint8_t*)_fmalloc(OUT_BUFFER_SIZE);
    state.progressWindow = (HWND)0x500;
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    if (count) return first + 1 == argc ? CountOne(count, argv[first], decompressor) : 2;
    std::vector<FileTimes> all;
    for (int f = first; f < argc; ++f) {
        FileTimes times;
        if (!TimeFile(argv[f], rounds, oursOnly, modes, decompressor, &times)) return 1;
        all.push_back(times);
        for (int mode = 0; mode < modes; ++mode) {
            printf("%-48s (%s) %6.1f MB out:", argv[f], mode ? "b: output path" : "a: decode",
                   times.mb);
            for (int c = 0; c < (oursOnly ? 1 : CONTENDERS); ++c)
                printf(" %s %7.1f MB/s,", contenderNames[c], times.mb / times.best[mode][c]);
            printf(" best of %d\n", rounds);
        }
    }
    libdeflate_free_decompressor(decompressor);
    unlink(OUT_PATH);
    if (oursOnly) return 0;
    printf("\n");
    for (const FileTimes& t : all) {
        printf("ratio ours/libdeflate, %-12s decode alone %5.2f  goal >= 1.00\n", t.name.c_str(),
               t.best[0][LIBDEFLATE] / t.best[0][OURS]);
        if (modes == 2)
            printf("ratio ours/libdeflate, %-12s output path  %5.2f  goal >= 0.90\n",
                   t.name.c_str(), t.best[1][LIBDEFLATE] / t.best[1][OURS]);
    }
    for (const FileTimes& t : all)
        for (int mode = 0; mode < modes; ++mode) {
            std::vector<double> ratios = t.paired[mode];
            std::sort(ratios.begin(), ratios.end());
            printf("paired ours/libdeflate, %-11s %s %5.2f  median of %zu rounds (%.2f to %.2f)\n",
                   t.name.c_str(), mode ? "output path " : "decode alone",
                   ratios[ratios.size() / 2], ratios.size(), ratios.front(), ratios.back());
        }
    if (modes == 1) return 0;
    // What the output path adds to decoding alone, and the CRC-32 alone: where
    // the output path's rows stand apart from the decoding rows.
    for (const FileTimes& t : all) {
        printf(
            "ratio ours/libdeflate, %-12s output side  %5.2f  (its time beyond decoding)\n",
            t.name.c_str(),
            (t.best[1][LIBDEFLATE] - t.best[0][LIBDEFLATE]) / (t.best[1][OURS] - t.best[0][OURS]));
        printf("ratio ours/libdeflate, %-12s CRC-32 alone %5.2f\n", t.name.c_str(),
               t.crcBest[1] / t.crcBest[0]);
    }
    for (const FileTimes& t : all)
        printf("ratio ours/zlib,       %-12s output path  %5.2f\n", t.name.c_str(),
               t.best[1][ZLIB] / t.best[1][OURS]);
    return 0;
}
