// The output side of an entry: the 2048-byte output buffer, the CRC-32 of
// each piece as it is written, and stamping and closing the finished file.
#include <cerrno>
#include <cstring>
#include "extract/decoder_io.h"
#include "extract/extract_internal.h"
#include "ui/ui.h"

// Entry n of a CRC-32 table: n after eight steps of the reflected polynomial.
static constexpr uint32_t CrcOfByte(uint32_t n) {
    for (int step = 0; step < 8; ++step) n = (n & 1) ? (n >> 1) ^ 0xEDB88320u : n >> 1;
    return n;
}

enum { CRC_SLICES = 16 };
struct CrcTables { uint32_t slice[CRC_SLICES][256]; };

// slice[0] is crcTable; slice[k][n] is the register after n followed by k
// zero bytes, so that sixteen bytes fold in one step with sixteen lookups.
static constexpr CrcTables MakeCrcTables() {
    CrcTables t = {};
    for (uint32_t n = 0; n < 256; ++n) t.slice[0][n] = CrcOfByte(n);
    for (int k = 1; k < CRC_SLICES; ++k)
        for (uint32_t n = 0; n < 256; ++n)
            t.slice[k][n] = t.slice[0][t.slice[k - 1][n] & 0xFF] ^ (t.slice[k - 1][n] >> 8);
    return t;
}

static constexpr CrcTables crcTables = MakeCrcTables();
// The table's rows keep the layout they were given by hand.
// clang-format off
const uint32_t crcTable[256] = {
#define CRC_ROW(n) crcTables.slice[0][(n)], crcTables.slice[0][(n) + 1],              \
    crcTables.slice[0][(n) + 2], crcTables.slice[0][(n) + 3], crcTables.slice[0][(n) + 4], \
    crcTables.slice[0][(n) + 5], crcTables.slice[0][(n) + 6], crcTables.slice[0][(n) + 7]
#define CRC_ROWS(n) CRC_ROW(n), CRC_ROW((n) + 8), CRC_ROW((n) + 16), CRC_ROW((n) + 24)
    CRC_ROWS(0), CRC_ROWS(32), CRC_ROWS(64), CRC_ROWS(96),
    CRC_ROWS(128), CRC_ROWS(160), CRC_ROWS(192), CRC_ROWS(224),
#undef CRC_ROWS
#undef CRC_ROW
};
// clang-format on

// The four bytes at data as a little-endian word, whatever the machine's order.
static inline uint32_t LittleWord(const uint8_t* data) {
    return (uint32_t)data[0] | (uint32_t)data[1] << 8 | (uint32_t)data[2] << 16 |
           (uint32_t)data[3] << 24;
}

// Folds count bytes at data into crc with sixteen table lookups per
// sixteen bytes, then one lookup per byte.
static uint32_t CrcByTables(uint32_t crc, const uint8_t* data, uint32_t count) {
    const uint32_t (*s)[256] = crcTables.slice;
    while (count >= 16) {
        uint32_t a = crc ^ LittleWord(data), b = LittleWord(data + 4);
        uint32_t c = LittleWord(data + 8), d = LittleWord(data + 12);
        crc = s[15][a & 0xFF] ^ s[14][(a >> 8) & 0xFF] ^ s[13][(a >> 16) & 0xFF] ^ s[12][a >> 24] ^
              s[11][b & 0xFF] ^ s[10][(b >> 8) & 0xFF] ^ s[9][(b >> 16) & 0xFF] ^ s[8][b >> 24] ^
              s[7][c & 0xFF] ^ s[6][(c >> 8) & 0xFF] ^ s[5][(c >> 16) & 0xFF] ^ s[4][c >> 24] ^
              s[3][d & 0xFF] ^ s[2][(d >> 8) & 0xFF] ^ s[1][(d >> 16) & 0xFF] ^ s[0][d >> 24];
        data += 16;
        count -= 16;
    }
    while (count--) crc = crcTable[(crc ^ *data++) & 0xFF] ^ (crc >> 8);
    return crc;
}

// On x86-64 processors that multiply without carries (PCLMULQDQ), long
// runs fold 64 bytes a step instead. The test is about the instruction
// set, not the platform: x86-64 always has the SSE registers this needs,
// saved by every system that runs it, where a 32-bit system may not save
// them, so the 32-bit build keeps the tables.
#if defined(__x86_64__)
#include <immintrin.h>

// x^n modulo the CRC-32 polynomial, with the coefficient of x^d in bit d.
static constexpr uint64_t PowerOfX(int n) {
    uint64_t r = 1;
    for (int i = 0; i < n; ++i) {
        r <<= 1;
        if (r >> 32) r ^= 0x104C11DB7u;
    }
    return r;
}

// x^n modulo the polynomial as the multiplier of a folding step: bit j
// holds the coefficient of x^(63 - j), the order the data's bits have.
static constexpr uint64_t FoldFactor(int n) {
    uint64_t k = PowerOfX(n), reversed = 0;
    for (int j = 0; j < 64; ++j) reversed |= ((k >> (63 - j)) & 1) << j;
    return reversed;
}

// The 16 bytes at data, their first bit the highest coefficient, stand for
// a polynomial H * x^64 + L, H in the low half. Moving it F bits further
// on keeps its remainder when it becomes H * (x^(F+64) mod P) + L * (x^F
// mod P): two products of 64 by 32 bits, each carrying one bit of shift
// that the factors x^(F+63) and x^(F-1) make good.
__attribute__((target("pclmul"))) static inline __m128i FoldBy(__m128i chunk, __m128i factors) {
    return _mm_xor_si128(_mm_clmulepi64_si128(chunk, factors, 0x00),
                         _mm_clmulepi64_si128(chunk, factors, 0x11));
}

// FoldBy for four 16-byte lanes at once, with the 512-bit carry-less
// multiply (VPCLMULQDQ).
__attribute__((target("pclmul,avx512f,vpclmulqdq"))) static inline __m512i FoldWideBy(
    __m512i chunks, __m512i factors) {
    return _mm512_xor_si512(_mm512_clmulepi64_epi128(chunks, factors, 0x00),
                            _mm512_clmulepi64_epi128(chunks, factors, 0x11));
}

// The first steps of CrcByFolding where the processor has VPCLMULQDQ:
// sixteen 16-byte lanes in four registers move on 256 bytes at a time,
// then fold into one, 16 bytes at a time, which is returned. Expects
// *count of at least 256; *at and *count move past the bytes taken.
__attribute__((target("pclmul,avx512f,vpclmulqdq"))) static __m128i FoldWide(
    uint32_t crc, const __m128i** at, uint32_t* count) {
    const long long high = (long long)FoldFactor(2048 - 1), low = (long long)FoldFactor(2048 + 63);
    const __m512i by256 = _mm512_set_epi64(high, low, high, low, high, low, high, low);
    const __m128i by16 =
        _mm_set_epi64x((long long)FoldFactor(128 - 1), (long long)FoldFactor(128 + 63));
    const __m512i* wide = (const __m512i*)*at;
    __m512i lanes[4];
    for (int k = 0; k < 4; ++k) lanes[k] = _mm512_loadu_si512(wide + k);
    lanes[0] = _mm512_xor_si512(lanes[0], _mm512_zextsi128_si512(_mm_cvtsi32_si128((int)crc)));
    uint32_t left = *count - 256;
    for (wide += 4; left >= 256; left -= 256, wide += 4)
        for (int k = 0; k < 4; ++k)
            lanes[k] = _mm512_xor_si512(FoldWideBy(lanes[k], by256), _mm512_loadu_si512(wide + k));
    __m128i chunks[16];
    for (int k = 0; k < 4; ++k) _mm512_storeu_si512(chunks + 4 * k, lanes[k]);
    __m128i last = chunks[0];
    for (int k = 1; k < 16; ++k) last = _mm_xor_si128(FoldBy(last, by16), chunks[k]);
    *at = (const __m128i*)wide;
    *count = left;
    return last;
}

// True when this processor has the 512-bit carry-less multiply, and the
// system saves the registers it works in.
static bool CanFoldWide() {
    static const bool wide =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq");
    return wide;
}

// Folds count bytes at data (a multiple of 16, at least 64) into crc: the
// register is XORed into the first four bytes, four 16-byte lanes move on
// 64 bytes at a time (sixteen lanes 256 bytes at a time, where FoldWide
// can), then fold into one, which moves on 16 bytes at a time; the last
// one's remainder, which the tables take from a zero register, is the new
// register.
__attribute__((target("pclmul"))) static uint32_t CrcByFolding(uint32_t crc, const uint8_t* data,
                                                               uint32_t count) {
    const __m128i by64 =
        _mm_set_epi64x((long long)FoldFactor(512 - 1), (long long)FoldFactor(512 + 63));
    const __m128i by16 =
        _mm_set_epi64x((long long)FoldFactor(128 - 1), (long long)FoldFactor(128 + 63));
    const __m128i* at = (const __m128i*)data;
    __m128i last;
    if (count >= 256 && CanFoldWide()) {
        last = FoldWide(crc, &at, &count);
    } else {
        __m128i lane0 = _mm_xor_si128(_mm_loadu_si128(at), _mm_cvtsi32_si128((int)crc));
        __m128i lane1 = _mm_loadu_si128(at + 1), lane2 = _mm_loadu_si128(at + 2);
        __m128i lane3 = _mm_loadu_si128(at + 3);
        at += 4;
        for (count -= 64; count >= 64; count -= 64, at += 4) {
            lane0 = _mm_xor_si128(FoldBy(lane0, by64), _mm_loadu_si128(at));
            lane1 = _mm_xor_si128(FoldBy(lane1, by64), _mm_loadu_si128(at + 1));
            lane2 = _mm_xor_si128(FoldBy(lane2, by64), _mm_loadu_si128(at + 2));
            lane3 = _mm_xor_si128(FoldBy(lane3, by64), _mm_loadu_si128(at + 3));
        }
        last = _mm_xor_si128(FoldBy(lane0, by16), lane1);
        last = _mm_xor_si128(FoldBy(last, by16), lane2);
        last = _mm_xor_si128(FoldBy(last, by16), lane3);
    }
    for (; count >= 16; count -= 16, ++at)
        last = _mm_xor_si128(FoldBy(last, by16), _mm_loadu_si128(at));
    uint8_t bytes[16];
    _mm_storeu_si128((__m128i*)bytes, last);
    return CrcByTables(0, bytes, 16);
}

// True when this processor has the carry-less multiply.
static bool CanFold() {
    return __builtin_cpu_supports("pclmul");
}
#else
static bool CanFold() {
    return false;
}
static uint32_t CrcByFolding(uint32_t crc, const uint8_t*, uint32_t) {   // never called
    return crc;
}
#endif

// Folds count bytes at data into crc, leaving the register exactly as one
// crcTable step per byte would.
void AddToCrc(const uint8_t* data, uint16_t count) {
    uint32_t crc = state.crc;
    if (count >= 64 && CanFold()) {
        uint32_t folded = count & ~15u;
        crc = CrcByFolding(crc, data, folded);
        data += folded;
        count = (uint16_t)(count - folded);
    }
    state.crc = CrcByTables(crc, data, count);
}

// Notes in systemError why a write that gave written failed: the system's
// error when the call failed, 0 when it came up short. Returns false.
static bool WriteFailed(int written) {
    state.systemError = written < 0 ? errno : 0;
    return false;
}

// Writes count bytes at data to outFile, their CRC-32 taken first, and
// returns true when all of them were written. Past 2048, count is made of
// 2048-byte pieces, the last one maybe shorter: a file system may refuse
// such a write whole where it would have taken some of its pieces written
// one by one, so when it takes none the pieces go again one by one up to
// the first short write, and the file ends where it would have.
static bool WriteOutput(const uint8_t* data, uint16_t count) {
    AddToCrc(data, count);
    int written = _write(state.outFile, data, count);
    if (written == count) return true;
    if (written > 0 || count <= BLOCK_SIZE) return WriteFailed(written);
    for (uint16_t at = 0; at < count; at = (uint16_t)(at + BLOCK_SIZE)) {
        unsigned piece = count - at < BLOCK_SIZE ? (unsigned)(count - at) : (unsigned)BLOCK_SIZE;
        written = _write(state.outFile, data + at, piece);
        if (written != (int)piece) return WriteFailed(written);
    }
    return true;
}

// Writes the bytes waiting in outBuffer. Returns 0, or RC_WRITE_FAILED: on a
// short write (writeError becomes WRITE_SHORT and the bytes stay counted)
// and on every call after one, which discards them.
int16_t DrainOutputBuffer() {
    if (state.writeError != 0) {
        state.outCount = 0;
        state.outPtr = state.outBuffer;
        return RC_WRITE_FAILED;
    }
    if (state.outCount == 0) return 0;
    if (!WriteOutput(state.outBuffer, (uint16_t)state.outCount)) {
        state.writeError = WRITE_SHORT;
        return RC_WRITE_FAILED;
    }
    state.outCount = 0;
    state.outPtr = state.outBuffer;
    return 0;
}

// Passes the first count bytes of window to the output in pieces that
// fill outBuffer to 2048, writing each full buffer and reporting progress
// after each piece. Once outBuffer is empty, the whole 2048-byte pieces
// still waiting are written straight from the window in one call instead
// (the same bytes, and progress still after each piece). With withTail
// (the entry's last window) the shorter piece after them goes in the same
// call, and outBuffer is left empty. A write failure is left in writeError
// for DecodeEntry.
static void PassOnWindow(const uint8_t* window, uint16_t count, bool withTail) {
    UNSPOOL_ASSERT(window >= decodeWindow && window + count <= decodeWindow + DECODE_RING_SIZE);
    UNSPOOL_ASSERT(count <= WINDOW_SIZE && state.outCount >= 0 && state.outCount < BLOCK_SIZE);
    const uint8_t* source = window;
    uint16_t direct = 0;   // bytes of the run written in one call, still to report
    while (count != 0) {
        uint16_t piece = (uint16_t)(BLOCK_SIZE - state.outCount);
        if (piece > count) piece = count;
        if (state.outCount == 0 && direct == 0 && (count >= BLOCK_SIZE || withTail)) {
            direct = withTail ? count : (uint16_t)(count - count % BLOCK_SIZE);
            if (state.writeError == 0 && !WriteOutput(source, direct))
                state.writeError = WRITE_SHORT;
        }
        if (direct != 0) {
            direct = (uint16_t)(direct - piece);
        } else {
            memcpy(state.outPtr, source, piece);
            state.outPtr += piece;
            state.outCount = (int16_t)(state.outCount + piece);
            if (state.outCount == BLOCK_SIZE) DrainOutputBuffer();
        }
        source += piece;
        // Past 2 GiB the count wraps, as an unsigned count does, rather than overflow.
        state.bytesDone = (int32_t)((uint32_t)state.bytesDone + piece);
        ReportProgress(state.bytesDone);
        count = (uint16_t)(count - piece);
    }
}

void FlushWindow(const uint8_t* window, uint16_t count) { PassOnWindow(window, count, false); }

// FlushWindow for the window that ends the entry: a small file then takes one
// write where it took two.
void FlushLastWindow(const uint8_t* window, uint16_t count) {
    PassOnWindow(window, count, true);
}

// True when count more bytes keep the entry within the uncompressed size its
// headers declare (progressTotal, read unsigned, as bytesDone is). An entry
// whose data would produce more is bad data: its producer stops before
// those bytes are passed on.
bool OutputHasRoom(uint32_t count) {
    uint32_t total = (uint32_t)state.progressTotal, done = (uint32_t)state.bytesDone;
    return done <= total && count <= total - done;
}

// Gives outFile the entry's DOS date and time, sets its attribute byte to
// the archive attribute alone and closes it. The attribute goes through
// the open file, which under Wine spares three round trips to its server
// that opening the file again by name costs; where that cannot be done it
// is set by name once the file is closed. Results ignored.
void FinishOutputFile() {
    _dos_setftime(state.outFile, state.localHeader.modDate, state.localHeader.modTime);
    bool set = SetOpenFileAttribute(state.outFile, _A_ARCH) == 0;
    _close(state.outFile);
    if (!set) SetFileAttributeIn(state.entryName, state.entryNameCoding, _A_ARCH);
}
