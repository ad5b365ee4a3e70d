// Entry decoding's endings: what each result leaves in the output file,
// whether the file is stamped, and that it is always closed and every
// decoding table freed; and the progress percentages ReportProgress sends.
#include <fcntl.h>
#include <sys/stat.h>
#include "inflate_fixture.h"
#include "ui/ui.h"

namespace {
using namespace inflatefix;

// An MS-DOS date keeps years since 1980 from bit 9, the month from bit 5 and the day below, so 10,
// 1 and 1 give 0x1421.
const uint16_t DATE_1990 = (10 << 9) | (1 << 5) | 1;   // 1990-01-01, 00:00

std::string Pattern(size_t size) {
    std::string s(size, '\0');
    // i * 29 alone repeats every 256 bytes, so all windows would look alike. The i / 300 term
    // breaks that: byte 0 is 0 but byte 32768 is 109, and a window written twice or out of order
    // changes the contents.
    for (size_t i = 0; i < size; ++i) s[i] = (char)(i * 29 + i / 300);
    return s;
}

// A stored block of data then a block of type 3.
std::string FailingAfter(const std::string& data) {
    // The zero byte is a block header (not final, type 0) with its padding. The length and its
    // complement follow, low byte first: 33268 is 0x81F4, stored as F4 81 0B 7E. Data must stay
    // under 65536 bytes to fit the two length bytes.
    std::string s(1, '\0');
    s += (char)(data.size() & 0xFF);
    s += (char)(data.size() >> 8);
    s += (char)(~data.size() & 0xFF);
    s += (char)((~data.size() >> 8) & 0xFF);
    // The low three bits of 0x07 are a set final bit and block type 3, which deflate reserves, so
    // decoding fails only after the stored data has been accepted.
    return s + data + "\x07";
}

struct EndingCase {
    const char* name;
    uint16_t method;
    std::string stored;     // the entry's compressed bytes
    std::string data;       // what they stand for, for the recorded CRC-32
    // XORed into the right CRC-32: 0 leaves it correct, and 0x10000 spoils only the upper 16 bits,
    // which a comparison of the lower half would miss.
    uint32_t crcFlip;
    long writeLimit;        // -1: no limit
    int failAllocation;     // 0: none
    ResultCode result;
    std::string file;       // what the file holds afterwards
    bool stamped;
    // Added to progressTotal alone; the stored bytes and the CRC stay those of the real data, so
    // only the size check can fail.
    uint32_t declaredMore = 0;   // the declared size exceeds data's by this
    uint16_t flags = 0;          // the local header's
};

class Endings : public Pipeline {
protected:
    // Sets up one entry from the case and decodes it. The file, result and stamp fields of the
    // case are not read here; the caller compares them.
    ResultCode Decode(const EndingCase& c) {
        Prime(c.stored);
        OpenOutput();
        lstrcpy(state.entryName, outPath.c_str());
        state.localHeader.method = c.method;
        state.localHeader.crc32 = Crc(c.data) ^ c.crcFlip;
        state.localHeader.modDate = DATE_1990;
        state.localHeader.modTime = 0;
        state.progressTotal = (int32_t)(c.data.size() + c.declaredMore);
        state.localHeader.flags = c.flags;
        state.centralHeader.flags = 0;
        // Cases share one fixture, so calls recorded for an earlier case would otherwise count
        // against this one.
        hostUi.attributeCalls.clear();
        HostLimitWrites(c.writeLimit);
        HostFailAllocation(c.failAllocation);
        ResultCode result = DecodeEntry();
        // Both faults are lifted before returning, so that neither reaches the caller's checks or
        // the next case.
        HostLimitWrites(-1);
        HostFailAllocation(0);
        return result;
    }
};

TEST_F(Endings, WhatEachResultLeavesBehind) {
    // 70000 bytes are two full 32768-byte windows and 4464 bytes more, so output is written both
    // at full windows and at the end.
    std::string text = Pattern(70000);
    // One full window and 500 bytes: when the next block fails, the window is already in the file
    // and the 500 bytes are still unwritten, hence the expected 32768.
    std::string window = Pattern(32768 + 500);
    const EndingCase cases[] = {
        {"stored", 0, "hello", "hello", 0, -1, 0, RC_OK, "hello", true},
        {"stored, bad CRC in the upper half", 0, "hello", "hello", 0x10000, -1, 0, RC_BAD_CRC,
         "hello", true},
        {"stored, empty", 0, "", "", 0, -1, 0, RC_OK, "", true},
        {"stored, 2049 bytes", 0, Pattern(2049), Pattern(2049), 0, -1, 0, RC_OK, Pattern(2049),
         true},
        {"deflated", 8, Deflate(text), text, 0, -1, 0, RC_OK, text, true},
        {"deflated, bad CRC", 8, Deflate(text), text, 1, -1, 0, RC_BAD_CRC, text, true},
        {"deflated, fails after a window", 8, FailingAfter(window), window, 0, -1, 0,
         RC_DECODE_ERROR, window.substr(0, 32768), true},
        {"deflated, no memory", 8, Deflate(text), text, 0, -1, 1, RC_DECODE_NO_MEMORY, "", true},
        {"stored, disk full", 0, text, text, 0, 5000, 0, RC_WRITE_FAILED, text.substr(0, 5000),
         false},
        {"deflated, disk full", 8, Deflate(text), text, 0, 4096, 0, RC_WRITE_FAILED,
         text.substr(0, 4096), false},
        {"stored after a full disk", 0, "again", "again", 0, -1, 0, RC_OK, "again", true},
        {"method 12", 12, "hello", "hello", 0, -1, 0, RC_BAD_METHOD, "", false},
        {"stored, shorter than declared with the CRC of what there is", 0, "hello", "hello", 0, -1,
         0, RC_DECODE_ERROR, "hello", true, 5},
        {"stored, shorter than declared, bad CRC too", 0, "hello", "hello", 1, -1, 0,
         RC_DECODE_ERROR, "hello", true, 5},
        {"deflated, the stream ends before the declared size", 8, Deflate(text), text, 0, -1, 0,
         RC_DECODE_ERROR, text, true, 1},
        {"stored, encrypted", 0, "hello", "hello", 0, -1, 0, RC_BAD_METHOD, "", false, 0, 1},
        {"stored, encrypted, 12 bytes more than its size", 0, Pattern(17), Pattern(5), 0, -1, 0,
         RC_BAD_METHOD, "", false, 0, 1},
        {"deflated, encrypted", 8, Deflate(text), text, 0, -1, 0, RC_BAD_METHOD, "", false, 0, 1},
    };
    for (const EndingCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decode(c), c.result);
        // fcntl gives -1 for a descriptor that is not open. This is asked before ReadAll opens
        // files, which could reuse the number.
        EXPECT_EQ(fcntl(state.outFile, F_GETFD), -1) << "the output file is closed";
        std::string file = ReadAll(outPath);
        EXPECT_EQ(file.size(), c.file.size());
        // Compared as a bool so that a mismatch does not print tens of thousands of bytes.
        EXPECT_TRUE(file == c.file);
        struct stat st;
        ASSERT_EQ(stat(outPath.c_str(), &st), 0);
        // 700000000 seconds falls in March 1992, between the 1990 stamp and the present time an
        // unstamped file gets from being written.
        EXPECT_EQ(st.st_mtime < 700000000, c.stamped) << "dated 1990 when stamped";
        std::vector<std::pair<std::string, unsigned>> attributes;
        if (c.stamped) attributes.push_back({outPath, 0x20});
        EXPECT_EQ(hostUi.attributeCalls, attributes) << "the archive attribute alone when stamped";
        // The two live blocks are older than the decode: the allocation test below resets the
        // counts before Decode and expects 0 after it.
        EXPECT_EQ(HostAllocations().live, 2) << "no decoding table left";
        if (c.result == RC_BAD_METHOD) {
            // Compressed bytes are still all outstanding, so the method and the encryption flag
            // must be judged before the first read.
            EXPECT_EQ(state.compressedLeft, (int32_t)c.stored.size()) << "nothing read";
        }
        if (c.result == RC_OK) {
            EXPECT_EQ(state.bytesDone, (int32_t)c.data.size());
        }
        unlink(outPath.c_str());
    }
}

// A stored entry's data read a window of blocks at a time: from any offset
// in a block, never past the entry's size into what follows, and an archive
// that ends inside the data gives what it holds, not a good file.
TEST_F(Endings, StoredDataAcrossWindowsStopAtTheirSize) {
    std::string data = Pattern(3 * 32768 + 777);
    const struct {
        const char* name;
        size_t at;
        std::string inFile;
        ResultCode result;
        std::string file;
    } cases[] = {
        {"from offset 1000, a header after", 1000, data + "PK\3\4 next entry", RC_OK, data},
        {"from a block's start", 2048, data, RC_OK, data},
        {"the archive ends inside", 1000, data.substr(0, 40000), RC_DECODE_ERROR,
         data.substr(0, 40000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The third argument is the entry's compressed size, given apart from the bytes in the
        // file: inFile runs past it in the first case and stops at 40000 of 99081 in the last.
        Prime(c.inFile, c.at, (long)data.size());
        OpenOutput();
        lstrcpy(state.entryName, outPath.c_str());
        state.localHeader.method = 0;
        state.localHeader.crc32 = Crc(data);
        state.progressTotal = (int32_t)data.size();
        EXPECT_EQ(DecodeEntry(), c.result);
        std::string file = ReadAll(outPath);
        EXPECT_EQ(file.size(), c.file.size());
        EXPECT_TRUE(file == c.file);
        EXPECT_EQ(state.bytesDone, (int32_t)c.file.size());
        unlink(outPath.c_str());
    }
}

// Fixed blocks for the first half, a stored flush, dynamic blocks after.
std::string MixedBlocks(const std::string& data) {
    // Zeroed because deflateInit2 reads the allocator fields; null ones select zlib's own
    // allocator.
    z_stream z = {};
    // Window bits of -15 give raw deflate data without zlib header or trailer, and Z_FIXED rules
    // out dynamic codes.
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_FIXED);
    // Room for the whole result, since each deflate call runs once and its return value is not
    // looked at.
    std::string out(data.size() * 2 + 100, '\0');
    z.next_out = (Bytef*)&out[0];
    z.avail_out = (uInt)out.size();
    z.next_in = (Bytef*)data.data();
    z.avail_in = (uInt)data.size() / 2;
    deflate(&z, Z_FULL_FLUSH);
    // The strategy changes only after the flush, when the first half is fully written, so no
    // fixed-code data is pending. next_in has already moved on, and only avail_in needs setting
    // for the second half.
    deflateParams(&z, 9, Z_DEFAULT_STRATEGY);
    z.avail_in = (uInt)(data.size() - data.size() / 2);
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

TEST_F(Endings, EveryFailedAllocationIsReportedAndFreed) {
    std::string text = Pattern(50000);
    std::string stream = MixedBlocks(text);
    int n = 1;
    // Refuses the first allocation, then the second, and so on, until n exceeds the number the
    // stream needs and decoding succeeds. Each round must leave nothing allocated.
    for (;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        HostResetAllocations();
        // Only the fields that Decode reads matter here; the expected result, file and stamp just
        // fill their places.
        ResultCode result = Decode({"", 8, stream, text, 0, -1, n, RC_OK, "", true});
        EXPECT_EQ(HostAllocations().live, 0);
        if (result == RC_OK) break;
        ASSERT_EQ(result, RC_DECODE_NO_MEMORY);
        // Ends the test if success never comes.
        ASSERT_LT(n, 10000);
    }
    // n = 1 to 5 each refuse one table; n = 6 is the first round in which nothing is refused.
    EXPECT_EQ(n, 2 + 3 + 1) << "the fixed block's two tables, then the dynamic block's three";
}

// Percentages sent to the progress window for a given total and counts.
std::vector<int> Sent(int32_t total, std::vector<int32_t> counts) {
    // Clears earlier messages, so the returned list belongs to this run alone.
    HostResetUi();
    state.progressWindow = (HWND)0x500;
    state.progressTotal = total;
    state.percentShown = 0;
    for (int32_t count : counts) ReportProgress(count);
    std::vector<int> sent;
    for (const HostMessage& m : hostUi.messages) {
        EXPECT_EQ(m.message, (UINT)WM_USER);
        EXPECT_EQ(m.window, (HWND)0x500);
        sent.push_back((int)m.wParam);
    }
    return sent;
}

// Both ends are included when they are even; from equal to to gives one value.
std::vector<int> Evens(int from, int to) {
    std::vector<int> v;
    for (int p = from; p <= to; p += 2) v.push_back(p);
    return v;
}

// The expected lists fit a percentage of count * 100 / total + 1, reached in steps of two and
// capped at 100: 4 of 200 gives 3, so 4 is sent, and 36 of 100 gives 37, so sending runs to 38.
TEST(Progress, PercentagesSent) {
    state = ProgramState();
    EXPECT_EQ(Sent(1, {0}), Evens(2, 2));
    EXPECT_EQ(Sent(1, {0, 1}).size(), 50u) << "a 1-byte entry: 2, then 4 to 100";
    EXPECT_EQ(Sent(200, {0, 1, 2, 3}), Evens(2, 2)) << "percent 1, 2, 2 send nothing";
    EXPECT_EQ(Sent(200, {0, 1, 2, 3, 4}), Evens(2, 4));
    EXPECT_EQ(Sent(100, {0, 36}), Evens(2, 38)) << "odd 37 ends with 38";
    // Fits in int32_t, but a hundred times it does not.
    const int32_t big = 2000000000;
    EXPECT_EQ(Sent(big, {0, big / 2, big}), Evens(2, 100));
    EXPECT_EQ(Sent(big, {big / 4}), Evens(2, 26)) << "past 21,474,836 the product still fits";
    EXPECT_EQ(Sent(0, {0}), Evens(2, 100)) << "an empty entry: done at once, no division";
}

}  // namespace
