// The input reader over a file that fails part way: primed as entry set-up
// primes it, it delivers the file's bytes up to the failure, exactly, and
// nothing after it, whether it reads block by block, several blocks at once
// or whole blocks as a stored entry takes them. And its preconditions stop
// the host build, whose NDEBUG leaves the standard assert off.
#include "inflate_fixture.h"

namespace {

using namespace inflatefix;

// The entry's data fill two reads of several blocks, most of a third and
// part of a block, whatever the platform's length of such a read (RUN).
enum {
    BLOCK = BLOCK_SIZE,
    RUN = READ_AHEAD_BLOCKS * BLOCK,
    DATA_AT = 2000,
    DATA_SIZE = 5 * RUN / 2 - 960,
};

struct FailCase {
    const char* what;
    long failAt;   // the file position from which reads fail; -1: none
};

const FailCase FAILURES[] = {
    {"at block 1, the priming read", 0},
    {"in block 1, before the data begin", 1000},
    {"in block 1, just where the data begin", DATA_AT},
    {"in block 1, after the data's first bytes", DATA_AT + 40},
    {"at block 2, the first read of several blocks", BLOCK},
    {"at the last block of that read", RUN},
    {"in the middle of that read", RUN / 2 + BLOCK + 700},
    {"in a later read of several blocks", BLOCK + RUN + RUN / 2 + 700},
    {"in the entry's last block", DATA_AT + DATA_SIZE - 10},
    {"after the entry", DATA_AT + DATA_SIZE + 100},
    {"nowhere", -1},
};

class FailingReads : public Pipeline {};

// What the reader delivers of the entry at DATA_AT, taking whole blocks
// between blocks when wholeBlocks is set, until it gives no more; then
// that every further call gives nothing and leaves its byte alone.
std::string Deliver(bool wholeBlocks) {
    std::string got;
    std::vector<uint8_t> blocks(WINDOW_SIZE);
    uint16_t byte = 0;
    for (;;) {
        if (wholeBlocks) {
            int32_t count = ReadWholeBlocks(blocks.data(), WINDOW_SIZE);
            if (count > 0) {
                got.append((const char*)blocks.data(), (size_t)count);
                continue;
            }
        }
        if (NextInputByte(&byte) == 0) break;
        got += (char)byte;
    }
    byte = 0x1234;
    for (int again = 0; again < 3; ++again) {
        EXPECT_EQ(NextInputByte(&byte), 0);
        if (wholeBlocks) {
            EXPECT_EQ(ReadWholeBlocks(blocks.data(), WINDOW_SIZE), 0);
        }
    }
    EXPECT_EQ(byte, 0x1234);
    return got;
}

TEST_F(FailingReads, GiveTheBytesBeforeTheFailureAndNothingAfter) {
    std::string file(DATA_AT, 'F');
    for (int i = 0; i < DATA_SIZE; ++i) file += (char)(i * 7 + i / 251);
    file += std::string(5000, 'T');
    std::string path = dir + "/archive.bin";
    WriteAll(path, file);
    lstrcpy(state.archivePath, path.c_str());   // read as the program reads its own file

    for (const FailCase& c : FAILURES) {
        for (bool wholeBlocks : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (wholeBlocks ? ", whole blocks" : ", byte by byte"));
            CloseFiles();
            ASSERT_EQ(OpenArchiveHandle(path.c_str()), RC_OK);
            state.centralHeader = CentralDirHeader();
            state.centralHeader.localHeaderOffset = DATA_AT - (uint32_t)sizeof(LocalFileHeader);
            state.localHeader = LocalFileHeader();
            state.localHeader.compressedSize = state.localHeader.uncompressedSize = DATA_SIZE;
            HostFailReadsAt(c.failAt);

            ResultCode primed = PrepareEntryInput();
            if (c.failAt >= 0 && c.failAt < DATA_AT) {
                EXPECT_EQ(primed, RC_READ_FAILED) << "no byte of the entry could be read";
                continue;
            }
            ASSERT_EQ(primed, RC_OK);
            long end =
                c.failAt < 0 ? DATA_AT + DATA_SIZE : std::min<long>(c.failAt, DATA_AT + DATA_SIZE);
            std::string expected = file.substr(DATA_AT, (size_t)(end - DATA_AT));
            std::string got = Deliver(wholeBlocks);
            EXPECT_EQ(got.size(), expected.size());
            EXPECT_TRUE(got == expected) << "the file's own bytes, in order";
            HostFailReadsAt(-1);
        }
    }
}

// Taking more bytes than are ready, or none, breaks the reader's contract:
// the project's assert stops the program, naming the condition.
TEST_F(FailingReads, TakingBytesNotReadyStopsTheHostBuild) {
    Prime(std::string(100, 'x'), 0, 100);
    EXPECT_DEATH(InputBytesTaken(101), "count <= InputBytesReady\\(\\) does not hold");
    EXPECT_DEATH(InputBytesTaken(0), "does not hold");
    InputBytesTaken(100);
    EXPECT_EQ(InputBytesReady(), 0);
}

}   // namespace
