// The entries' bounds over a directory large enough to need several
// far-heap blocks: where each entry may end, which entries overlap, and
// the blocks given back whatever happens.
#include <gtest/gtest.h>

#include "archive_fixture.h"

namespace {

const uint32_t SPACING = 100;        // between local headers, in file order
const uint32_t COUNT = 20000;        // more than one block holds
const uint32_t FIRST = 4096;         // the first local header
const uint32_t DIRECTORY = FIRST + COUNT * SPACING;

// A file whose central directory at DIRECTORY lists COUNT entries in the
// reverse of their file order, so that the first block holds the highest
// positions; one more entry at the end shares the position of the entry
// at FIRST + 7 * SPACING.
class EntryBounds : public ::testing::Test {
protected:
    std::string path = ScratchPath("bounds.exe");

    void SetUp() override {
        Bytes file = StubImage(DIRECTORY);
        for (uint32_t j = 0; j <= COUNT; ++j) {
            uint32_t offset = j < COUNT ? FIRST + (COUNT - 1 - j) * SPACING : FIRST + 7 * SPACING;
            Put32(file, CENTRAL_HEADER_SIGNATURE);
            Append(file, Bytes(38, 0));
            Put32(file, offset);
        }
        WriteFileBytes(path, file);
        state = ProgramState();
        HostResetAllocations();
        snprintf(state.archivePath, sizeof state.archivePath, "%s", path.c_str());
        state.endRecord.totalEntries = COUNT + 1;
        state.endRecord.centralDirOffset = DIRECTORY;
        state.endRecordPos = (int32_t)file.size();   // the directory fills the file
    }
    void TearDown() override {
        ReleaseEntryBounds();
        EXPECT_EQ(HostAllocations().live, 0) << "every block is given back";
        unlink(path.c_str());
    }
};

TEST_F(EntryBounds, AnEntryEndsAtTheNextLocalHeaderOrTheDirectory) {
    ASSERT_EQ(GatherEntryBounds(), RC_OK);
    EXPECT_EQ(state.headerOffsetCount, COUNT + 1);
    struct {
        const char* what;
        uint32_t offset, compressed;
        uint16_t name, extra;
        bool overlaps;
    } cases[] = {
        {"exactly up to the next header", FIRST, 60, 6, 4, false},
        {"one byte into it", FIRST, 61, 6, 4, true},
        {"an extra field into it", FIRST, 0, 6, 65, true},
        {"next header in another block", FIRST + 3616 * SPACING, 70, 0, 0, false},
        {"into it, in another block", FIRST + 3616 * SPACING, 71, 0, 0, true},
        {"the last entry up to the directory", DIRECTORY - SPACING, 70, 0, 0, false},
        {"the last entry into the directory", DIRECTORY - SPACING, 71, 0, 0, true},
        {"a size of 2^31", FIRST + 5 * SPACING, 0x80000000u, 0, 0, true},
        {"a size that wraps round past 2^32", FIRST + 5 * SPACING, 0xFFFFFFFFu, 0, 0, true},
        {"a position shared with another entry", FIRST + 7 * SPACING, 0, 0, 0, true},
        {"a header in the directory", DIRECTORY + 46, 0, 0, 0, true},
    };
    for (const auto& c : cases) {
        state.centralHeader.localHeaderOffset = c.offset;
        state.centralHeader.compressedSize = c.compressed;
        state.localHeader.nameLength = c.name;
        state.localHeader.extraLength = c.extra;
        EXPECT_EQ(EntryOverlaps(), c.overlaps) << c.what;
    }
}

// An end record that counts fewer entries than the directory holds leaves
// headers unread: the directory is not the one counted.
TEST_F(EntryBounds, HeadersThatDoNotFillTheDirectoryAreABadArchive) {
    state.endRecord.totalEntries = COUNT;
    EXPECT_EQ(GatherEntryBounds(), RC_BAD_ARCHIVE);
}

TEST_F(EntryBounds, NoRoomForABlockIsNoMemory) {
    HostFailAllocation(2);
    EXPECT_EQ(GatherEntryBounds(), RC_NO_MEMORY);
    HostFailAllocation(0);
}

}  // namespace
