// The bounds of each entry's bytes: the local header positions of the whole
// directory, sorted, against which an entry whose header or data run into
// another entry's bytes or into the central directory is found.
#include <cerrno>
#include <cstdlib>
#include "archive/archive.h"

// qsort's order for two local header positions.
static int CompareOffsets(const void* a, const void* b) {
    uint32_t x = *(const uint32_t*)a, y = *(const uint32_t*)b;
    return x < y ? -1 : x > y ? 1 : 0;
}

// Positions held in block b of headerOffsets.
static uint32_t BlockCount(int b) {
    uint32_t before = (uint32_t)b * OFFSETS_PER_BLOCK;
    if (state.headerOffsetCount <= before) return 0;
    uint32_t left = state.headerOffsetCount - before;
    return left < OFFSETS_PER_BLOCK ? left : (uint32_t)OFFSETS_PER_BLOCK;
}

// Reads the central directory that endRecord describes once and keeps the
// local header position of every entry in headerOffsets: blocks of up to
// OFFSETS_PER_BLOCK positions from the far heap (a block stays below
// 64 KiB), each sorted. A header that cannot be read ends the list there:
// the extraction stops at that entry anyway. Returns RC_OK, RC_NO_MEMORY,
// RC_OPEN_FAILED, or RC_BAD_ARCHIVE when every header was read and they do
// not fill the directory (DirectoryFilled); ReleaseEntryBounds frees what
// it took, in every case.
ResultCode GatherEntryBounds() {
    state.headerOffsetCount = 0;
    uint32_t total = state.endRecord.totalEntries;
    bool allocated = true;
    for (int b = 0; b < OFFSET_BLOCKS; ++b) {
        uint32_t before = (uint32_t)b * OFFSETS_PER_BLOCK;
        uint32_t size = total <= before ? 0 : total - before;
        if (size > OFFSETS_PER_BLOCK) size = OFFSETS_PER_BLOCK;
        state.headerOffsets[b] = size ? (uint32_t*)_fmalloc(size * sizeof(uint32_t)) : nullptr;
        if (size && !state.headerOffsets[b]) allocated = false;
    }
    if (!allocated) return RC_NO_MEMORY;
    if (total == 0) return RC_OK;
    state.archiveStream = fopen(state.archivePath, "rb");
    if (!state.archiveStream) {
        state.systemError = errno;
        return RC_OPEN_FAILED;
    }
    if (fseek(state.archiveStream, (long)(int32_t)state.endRecord.centralDirOffset, SEEK_SET) == 0)
        while (state.headerOffsetCount < total && ReadCentralHeader(state.archiveStream) == RC_OK) {
            uint16_t i = state.headerOffsetCount++;
            state.headerOffsets[i / OFFSETS_PER_BLOCK][i % OFFSETS_PER_BLOCK] =
                state.centralHeader.localHeaderOffset;
        }
    bool filled = state.headerOffsetCount < total || DirectoryFilled();
    fclose(state.archiveStream);
    state.archiveStream = nullptr;
    for (int b = 0; b < OFFSET_BLOCKS; ++b)
        if (BlockCount(b))
            qsort(state.headerOffsets[b], BlockCount(b), sizeof(uint32_t), CompareOffsets);
    return filled ? RC_OK : RC_BAD_ARCHIVE;
}

// How many of the count sorted positions at block lie below position.
static uint32_t CountBelow(const uint32_t* block, uint32_t count, uint32_t position) {
    uint32_t low = 0, high = count;
    while (low < high) {
        uint32_t middle = (low + high) / 2;
        if (block[middle] < position) low = middle + 1;
        else high = middle;
    }
    return low;
}

// True when the current entry (centralHeader, with localHeader read) shares
// its local header position with another entry, or when its local header,
// name, extra field and compressed data run past the next entry's local
// header or into the central directory. The counts are unsigned and never
// added, so no size can wrap round to a small one. One search per block:
// the positions equal to the entry's follow the first of them, and a second
// one is already the answer.
bool EntryOverlaps() {
    uint32_t offset = state.centralHeader.localHeaderOffset;
    uint32_t limit = state.endRecord.centralDirOffset, same = 0;
    for (int b = 0; b < OFFSET_BLOCKS; ++b) {
        const uint32_t* block = state.headerOffsets[b];
        uint32_t count = BlockCount(b);
        uint32_t above = CountBelow(block, count, offset);
        for (; above < count && block[above] == offset; ++above)
            if (++same > 1) return true;
        if (above < count && block[above] < limit) limit = block[above];
    }
    if (offset >= limit) return true;
    uint32_t room = limit - offset;
    uint32_t header = (uint32_t)sizeof(LocalFileHeader) + state.localHeader.nameLength +
                      state.localHeader.extraLength;
    return header > room || state.centralHeader.compressedSize > room - header;
}

// Frees the blocks of headerOffsets that GatherEntryBounds took.
void ReleaseEntryBounds() {
    for (int b = 0; b < OFFSET_BLOCKS; ++b) {
        if (state.headerOffsets[b]) _ffree(state.headerOffsets[b]);
        state.headerOffsets[b] = nullptr;
    }
    state.headerOffsetCount = 0;
}
