// The three readers through which every directory and header byte is taken
// from archiveStream: one byte, an entry name, and bytes to be skipped.
#include "archive/archive.h"

enum { ENTRY_NAME_LIMIT = PATH_TEXT_SIZE - 1 };   // characters entryName holds

// Returns the next byte of archiveStream (0 to 255), or -1 at end of file or
// on a read error. Expects archiveStream open.
int16_t ReadArchiveByte() {
    return (int16_t)getc(state.archiveStream);
}

// Consumes exactly count bytes of archiveStream and leaves in entryName the
// name they spell: zero bytes are dropped, a read past the end stands as
// 0xFF. Only the first 1025 characters are kept; the rest is read and
// dropped so that whatever follows the name is read from its own place.
void ReadEntryName(uint16_t count) {
    int length = 0;
    for (uint16_t i = 0; i < count; ++i) {
        int16_t byte = ReadArchiveByte();
        if (byte == 0) continue;                     // a zero would end the text early
        if (length < ENTRY_NAME_LIMIT) state.entryName[length++] = (char)(uint8_t)byte;
    }
    state.entryName[length] = 0;
}

// Consumes exactly count bytes of archiveStream, one at a time; reads past
// the end are counted like any other.
void SkipBytes(uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) ReadArchiveByte();
}
