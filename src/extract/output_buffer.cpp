// The output side of an entry: the 2048-byte output buffer, the CRC-32 of
// each piece as it is written, and stamping and closing the finished file.
#include <cstring>
#include "extract/decoder_io.h"
#include "extract/extract_internal.h"
#include "ui/ui.h"

// Entry n of a CRC-32 table: n after eight steps of the reflected polynomial.
static constexpr uint32_t CrcOfByte(uint32_t n) {
    for (int step = 0; step < 8; ++step) n = (n & 1) ? (n >> 1) ^ 0xEDB88320u : n >> 1;
    return n;
}

struct CrcTables { uint32_t slice[8][256]; };

// slice[0] is crcTable; slice[k][n] is the register after n followed by k
// zero bytes, so that eight bytes fold in one step with eight lookups.
static constexpr CrcTables MakeCrcTables() {
    CrcTables t = {};
    for (uint32_t n = 0; n < 256; ++n) t.slice[0][n] = CrcOfByte(n);
    for (int k = 1; k < 8; ++k)
        for (uint32_t n = 0; n < 256; ++n)
            t.slice[k][n] = t.slice[0][t.slice[k - 1][n] & 0xFF] ^ (t.slice[k - 1][n] >> 8);
    return t;
}

static constexpr CrcTables crcTables = MakeCrcTables();
const uint32_t crcTable[256] = {
#define CRC_ROW(n) crcTables.slice[0][n], crcTables.slice[0][n + 1], crcTables.slice[0][n + 2], \
    crcTables.slice[0][n + 3], crcTables.slice[0][n + 4], crcTables.slice[0][n + 5],            \
    crcTables.slice[0][n + 6], crcTables.slice[0][n + 7]
#define CRC_ROWS(n) CRC_ROW(n), CRC_ROW(n + 8), CRC_ROW(n + 16), CRC_ROW(n + 24)
    CRC_ROWS(0), CRC_ROWS(32), CRC_ROWS(64), CRC_ROWS(96),
    CRC_ROWS(128), CRC_ROWS(160), CRC_ROWS(192), CRC_ROWS(224),
#undef CRC_ROWS
#undef CRC_ROW
};

// Folds count bytes at data into crc, leaving the register exactly as one
// crcTable step per byte would; eight bytes at a time where it can.
void AddToCrc(const uint8_t* data, uint16_t count) {
    uint32_t crc = state.crc;
    const uint32_t (*s)[256] = crcTables.slice;
    while (count >= 8) {
        uint32_t low = crc ^ ((uint32_t)data[0] | (uint32_t)data[1] << 8 |
                              (uint32_t)data[2] << 16 | (uint32_t)data[3] << 24);
        crc = s[7][low & 0xFF] ^ s[6][(low >> 8) & 0xFF] ^ s[5][(low >> 16) & 0xFF] ^
              s[4][low >> 24] ^ s[3][data[4]] ^ s[2][data[5]] ^ s[1][data[6]] ^ s[0][data[7]];
        data += 8;
        count = (uint16_t)(count - 8);
    }
    while (count--) crc = crcTable[(crc ^ *data++) & 0xFF] ^ (crc >> 8);
    state.crc = crc;
}

// Writes the bytes waiting in outBuffer, with their CRC-32 taken first.
// Returns 0, or RC_WRITE_FAILED: on a short write (writeError becomes 2 and
// the bytes stay counted) and on every call after one, which discards them.
int16_t DrainOutputBuffer() {
    if (state.writeError != 0) {
        state.outCount = 0;
        state.outPtr = state.outBuffer;
        return RC_WRITE_FAILED;
    }
    if (state.outCount == 0) return 0;
    AddToCrc(state.outBuffer, (uint16_t)state.outCount);
    if (_write(state.outFile, state.outBuffer, (unsigned)state.outCount) != state.outCount) {
        state.writeError = 2;
        return RC_WRITE_FAILED;
    }
    state.outCount = 0;
    state.outPtr = state.outBuffer;
    return 0;
}

// Passes the first count bytes of decodeWindow to the output in pieces that
// fill outBuffer to 2048, writing each full buffer and reporting progress
// after each piece. A write failure is left in writeError for DecodeEntry.
void FlushWindow(uint16_t count) {
    const uint8_t* source = decodeWindow;
    while (count != 0) {
        uint16_t piece = (uint16_t)(BLOCK_SIZE - state.outCount);
        if (piece > count) piece = count;
        memcpy(state.outPtr, source, piece);
        state.outPtr += piece;
        state.outCount = (int16_t)(state.outCount + piece);
        if (state.outCount == BLOCK_SIZE) DrainOutputBuffer();
        source += piece;
        // Past 2 GiB the count wraps, as an unsigned count does, rather than overflow.
        state.bytesDone = (int32_t)((uint32_t)state.bytesDone + piece);
        ReportProgress(state.bytesDone);
        count = (uint16_t)(count - piece);
    }
}

// True when count more bytes keep the entry within the uncompressed size its
// headers declare (progressTotal, read unsigned, as bytesDone is). An entry
// whose data would produce more is bad data: its producer stops before
// those bytes are passed on.
bool OutputHasRoom(uint32_t count) {
    uint32_t total = (uint32_t)state.progressTotal, done = (uint32_t)state.bytesDone;
    return done <= total && count <= total - done;
}

// Gives outFile the entry's DOS date and time, closes it, and sets the
// file's attribute byte to the archive attribute alone. Results ignored.
void FinishOutputFile() {
    _dos_setftime(state.outFile, state.localHeader.modDate, state.localHeader.modTime);
    _close(state.outFile);
    SetFileAttributeIn(state.entryName, state.entryNameCoding, _A_ARCH);
}
