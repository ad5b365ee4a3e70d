// The output side and the input reader: window bytes in 2048-byte pieces
// with progress after each, short writes, CRC-32 values, and the reader's
// byte count against the entry and the file.
#include "inflate_fixture.h"

namespace {
using namespace inflatefix;

// The tests set up the global state by hand, call FlushWindow, FlushLastWindow, DrainOutputBuffer
// or AddToCrc directly, and compare the counters with the file on disk. outPtr must stay outCount
// bytes past the start of outBuffer, so whoever places bytes there moves both. A flush may leave a
// short piece waiting, so the file is complete only after a drain.
class OutputBuffer : public Pipeline {};

TEST_F(OutputBuffer, FlushWindowFillsPiecesUpTo2048) {
    OpenOutput();
    std::string waiting(100, 'w');
    // Leaves 100 bytes waiting, as an earlier flush would, so the first piece needs only 1948
    // bytes of the window.
    memcpy(state.outBuffer, waiting.data(), 100);
    state.outPtr += 100;
    state.outCount = 100;
    state.progressTotal = 5000;
    std::string window(5000, '\0');
    for (int i = 0; i < 5000; ++i) window[i] = (char)(i * 31 + 7);
    memcpy(decodeWindow, window.data(), 5000);

    FlushWindow(decodeWindow, 5000);
    HostFlushWrites();
    // 100 waiting and 5000 new bytes make 5100: two pieces take 4096, of which 3996 come from the
    // window, and 1004 stay in the buffer.
    EXPECT_EQ(ReadAll(outPath), waiting + window.substr(0, 3996)) << "two writes of 2048";
    EXPECT_EQ(state.outCount, 1004);
    EXPECT_EQ(state.outPtr, state.outBuffer + 1004);
    EXPECT_EQ(state.bytesDone, 5000);
    // Reports after 1948, 3996 and 5000 bytes: percentages 39, 80 and 100.
    std::vector<int> sent;
    for (const HostMessage& m : hostUi.messages) sent.push_back((int)m.wParam);
    // One message goes out for every second percent, however few the reports, so sent[i] holds 2 *
    // (i + 1).
    ASSERT_EQ(sent.size(), 50u);
    EXPECT_EQ(sent[19], 40);
    EXPECT_EQ(sent[39], 80);
    EXPECT_EQ(sent[49], 100);

    hostUi.messages.clear();
    // An empty window changes neither the waiting bytes nor the progress count.
    FlushWindow(decodeWindow, 0);
    EXPECT_EQ(state.outCount, 1004);
    EXPECT_EQ(state.bytesDone, 5000);
    EXPECT_EQ(DrainOutputBuffer(), 0);
    EXPECT_EQ(DrainOutputBuffer(), 0) << "nothing waiting: nothing written";
    _close(state.outFile);
    EXPECT_EQ(ReadAll(outPath), waiting + window);
}

TEST_F(OutputBuffer, ShortWriteDiscardsFromThenOn) {
    OpenOutput();
    memset(decodeWindow, 'x', 32768);
    // The first piece of 2048 fits; only 952 bytes of the second do, which makes it the short
    // write.
    HostLimitWrites(3000);
    FlushWindow(decodeWindow, 4096);
    EXPECT_EQ(state.writeError, WRITE_SHORT);
    // These bytes are placed after the failure, to show that a drain drops them and still returns
    // the error.
    memcpy(state.outPtr, "waiting", 7);
    state.outPtr += 7;
    state.outCount = 7;
    uint32_t crc = state.crc;
    EXPECT_EQ(DrainOutputBuffer(), RC_WRITE_FAILED);
    EXPECT_EQ(state.outCount, 0);
    EXPECT_EQ(state.crc, crc) << "discarded bytes are not in the CRC";
    FlushWindow(decodeWindow, 32768);
    EXPECT_EQ(state.bytesDone, 4096 + 32768) << "decoding goes on into a discarded buffer";
    EXPECT_EQ(DrainOutputBuffer(), RC_WRITE_FAILED);
    _close(state.outFile);
    EXPECT_EQ(ReadAll(outPath).size(), 3000u) << "what was written stays";
}

// Where the file system refuses a write that does not fit, the file still
// ends after the last 2048-byte piece that fits, wherever the window starts.
TEST_F(OutputBuffer, FullDiskThatRefusesWholeWritesKeepsEveryPieceThatFits) {
    for (int16_t waiting : {(int16_t)0, (int16_t)100}) {
        OpenOutput();
        state.outCount = waiting;
        state.outPtr = state.outBuffer + waiting;
        state.progressTotal = 32768;
        HostLimitWrites(5000, true);
        // 16384 bytes are eight pieces. Two end at 4096 and a third would end at 6144, past the
        // 5000 allowed. With 100 bytes waiting the first piece takes 1948 from the window, so
        // pieces still end at multiples of 2048 in the file.
        FlushWindow(decodeWindow, 16384);
        HostLimitWrites(-1);
        EXPECT_EQ(state.writeError, WRITE_SHORT) << waiting;
        EXPECT_EQ(state.bytesDone, 16384) << waiting;
        _close(state.outFile);
        EXPECT_EQ(ReadAll(outPath).size(), 4096u) << waiting;
    }
}

// The last window of an entry goes out with its short piece in the same
// write, leaving nothing waiting: the same file and the same reports as
// FlushWindow and a drain, and on a disk that refuses whole writes the same
// end after the last piece that fits.
TEST_F(OutputBuffer, LastWindowWritesItsTailAtOnce) {
    std::string window(6000, '\0');
    for (int i = 0; i < 6000; ++i) window[i] = (char)(i * 13 + 5);
    // An allowance of -1 sets no limit. The 700-byte case is less than one piece, so all of it is
    // tail; in the 6000-byte case two pieces fit into 5000, hence 4096.
    struct Case { int16_t waiting; uint16_t count; long allowance; size_t fileSize; };
    for (const Case& c : {Case{0, 5000, -1, 5000}, Case{100, 5000, -1, 5100}, Case{0, 700, -1, 700},
                          Case{0, 6000, 5000, 4096}}) {
        SCOPED_TRACE(std::to_string(c.waiting) + " waiting, " + std::to_string(c.count));
        std::vector<std::vector<int>> reports;
        // The first pass, FlushWindow and a drain, gives the reference that FlushLastWindow must
        // match in the second.
        for (bool last : {false, true}) {
            OpenOutput();
            memset(state.outBuffer, 'w', (size_t)c.waiting);
            state.outPtr += c.waiting;
            state.outCount = c.waiting;
            state.progressTotal = c.count;
            memcpy(decodeWindow, window.data(), c.count);
            hostUi.messages.clear();
            HostLimitWrites(c.allowance, true);
            if (last) {
                FlushLastWindow(decodeWindow, c.count);
                // Checked before the drain below, which would empty the buffer on either path.
                EXPECT_EQ(state.outCount, 0);
            } else {
                FlushWindow(decodeWindow, c.count);
            }
            DrainOutputBuffer();
            HostLimitWrites(-1);
            reports.emplace_back();
            for (const HostMessage& m : hostUi.messages) reports.back().push_back((int)m.wParam);
            _close(state.outFile);
            std::string file = ReadAll(outPath);
            EXPECT_EQ(file.size(), c.fileSize) << last;
            EXPECT_EQ(file, (std::string((size_t)c.waiting, 'w') + window.substr(0, c.count))
                                .substr(0, c.fileSize));
        }
        EXPECT_EQ(reports[0], reports[1]);
    }
}

TEST_F(OutputBuffer, CrcValues) {
    EXPECT_EQ(crcTable[1], 0x77073096u);
    EXPECT_EQ(crcTable[255], 0x2D02EF8Du);
    // The register starts with all bits set and holds the value not yet inverted, so its
    // complement is the usual CRC-32; 0xCBF43926 is the standard check value for these nine
    // digits.
    state.crc = 0xFFFFFFFF;
    AddToCrc((const uint8_t*)"123456789", 9);
    EXPECT_EQ(~state.crc, 0xCBF43926u);

    // The 13 spare bytes leave room for the longest length at the largest start, 5 + 32768.
    std::string data(32768 + 13, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = (char)(i * i + (i >> 3));
    for (size_t start : {0, 1, 5}) {
        // Most lengths sit at or beside multiples of 8 and 16, and the starts shift the alignment,
        // so a mistake in handling leftover bytes would show against zlib's crc32.
        for (size_t length :
             {0,   1,   7,   8,   9,   15,  16,  17,  63,  64,   65,   79,    80,
              127, 128, 143, 255, 256, 257, 271, 511, 512, 1000, 2048, 32767, 32768}) {
            const uint8_t* at = (const uint8_t*)data.data() + start;
            state.crc = 0xFFFFFFFF;
            AddToCrc(at, (uint16_t)length);
            uint32_t whole = state.crc;
            EXPECT_EQ(~whole, (uint32_t)crc32(0, at, (uInt)length)) << start << "+" << length;
            // The register carries over between calls: a length of 9 goes in as 4 and then 5
            // bytes, a length of 1 as none and then 1.
            state.crc = 0xFFFFFFFF;
            AddToCrc(at, (uint16_t)(length / 2));
            AddToCrc(at + length / 2, (uint16_t)(length - length / 2));
            EXPECT_EQ(state.crc, whole) << "in two halves";
        }
    }
}

class InputReader : public Pipeline {};

TEST_F(InputReader, CountsAgainstTheEntryAndReadsBlocksOnlyWhenDue) {
    std::string file(6000, '\0');
    // Every byte has its top bit set, so a sign-extended one would spoil the upper half of out.
    for (size_t i = 0; i < file.size(); ++i) file[i] = (char)(0x80 + i % 128);
    // The entry starts at offset 2000, so the block ending at 2048 holds 48 of its 100 bytes and
    // the other 52 come from the next block.
    Prime(file.substr(2000), 2000, 100);
    std::string bytes;
    uint16_t out = 0x5555;
    for (int i = 0; i < 48; ++i) {
        ASSERT_EQ(NextInputByte(&out), 8);
        bytes += (char)out;
        EXPECT_EQ(out >> 8, 0) << "zero-extended";
    }
    EXPECT_EQ(state.inCount, 0);
    EXPECT_EQ(_lseek(state.archiveHandle, 0, SEEK_CUR), 2048) << "the 49th byte is not yet read";
    for (int i = 48; i < 100; ++i) {
        ASSERT_EQ(NextInputByte(&out), 8);
        bytes += (char)out;
    }
    EXPECT_EQ(_lseek(state.archiveHandle, 0, SEEK_CUR), 4096);
    EXPECT_EQ(bytes, file.substr(2000, 100));
    out = 0x1234;
    EXPECT_EQ(NextInputByte(&out), 0);
    EXPECT_EQ(NextInputByte(&out), 0);
    EXPECT_EQ(out, 0x1234) << "left unchanged";
    EXPECT_EQ(state.compressedLeft, -2) << "every call counts";
}

// A long entry's blocks may come several at a time: the bytes are those of
// the file, then nothing once it ends before the entry does.
TEST_F(InputReader, LongEntryEndingWithTheFile) {
    std::string file(20000, '\0');
    // i * 7 alone repeats every 256 bytes; adding i / 256 makes a block that is repeated or out of
    // order visible.
    for (size_t i = 0; i < file.size(); ++i) file[i] = (char)(i * 7 + i / 256);
    Prime(file.substr(300), 300, 40000);
    std::string bytes;
    uint16_t out = 0;
    while (NextInputByte(&out) == 8) bytes += (char)out;
    EXPECT_EQ(bytes, file.substr(300));
    EXPECT_EQ(NextInputByte(&out), 0);
}

TEST_F(InputReader, SizeZeroAndFileEndingEarly) {
    Prime(std::string(5000, 'a'), 0, 0);
    uint16_t out = 0;
    // With no bytes left in the block, a reader that looked there before checking the entry's size
    // would fetch another one.
    state.inCount = 0;   // even with the block used up
    EXPECT_EQ(NextInputByte(&out), 0);
    EXPECT_EQ(_lseek(state.archiveHandle, 0, SEEK_CUR), 2048) << "only the priming read";

    Prime("abc", 0, 10);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(NextInputByte(&out), 8);
    EXPECT_EQ(NextInputByte(&out), 0) << "end of file";
    EXPECT_EQ(NextInputByte(&out), 0);
    EXPECT_EQ(out, 'c');
    // Five calls were made, three of them with a byte, and each took one from the 10.
    EXPECT_EQ(state.compressedLeft, 5);
}

}  // namespace
