// The readers through which every directory and header byte is taken from
// a stream over the program's own file (archiveStream, or an extraction's
// directoryStream): one byte, an entry name, bytes to be skipped, and the
// central and local headers built on them.
#include <cstring>
#include "archive/archive.h"


// Returns the next byte of stream (0 to 255), or -1 at end of file or on a
// read error.
int16_t ReadArchiveByte(FILE* stream) {
    return (int16_t)getc(stream);
}

// Consumes exactly count bytes of stream and leaves in name (of
// PATH_TEXT_SIZE bytes) the text they spell: zero bytes are dropped, a read
// past the end stands as 0xFF. Only the first 1025 characters are kept; the
// rest is read and dropped so that whatever follows the name is read from
// its own place.
static void ReadName(FILE* stream, uint16_t count, char* name) {
    int length = 0;
    for (uint16_t i = 0; i < count; ++i) {
        int16_t byte = ReadArchiveByte(stream);
        if (byte == 0) continue;                     // a zero would end the text early
        if (length < PATH_TEXT_LIMIT) name[length++] = (char)(uint8_t)byte;
    }
    name[length] = 0;
}

// ReadName into entryName.
void ReadEntryName(FILE* stream, uint16_t count) {
    ReadName(stream, count, state.entryName);
}

// Consumes exactly count bytes of stream, one at a time; reads past the end
// are counted like any other.
void SkipBytes(FILE* stream, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) ReadArchiveByte(stream);
}

// Reads the central header at the stream's position into centralHeader and
// its name into entryName (its coding, from flag bit 11, into
// entryNameCoding), and consumes its extra field and comment, so the
// stream stands where the next header is expected. The signature is looked
// at last: a bad header still moves the stream by the lengths it claims.
// Returns RC_OK, or RC_BAD_ARCHIVE for a short or wrongly signed header.
ResultCode ReadCentralHeader(FILE* stream) {
    if (fread(&state.centralHeader, sizeof state.centralHeader, 1, stream) != 1)
        return RC_BAD_ARCHIVE;
    state.entryNameCoding = (state.centralHeader.flags & FLAG_UTF8_NAME) ? TEXT_UTF8 : TEXT_ANSI;
    ReadEntryName(stream, state.centralHeader.nameLength);
    SkipBytes(stream, state.centralHeader.extraLength);
    SkipBytes(stream, state.centralHeader.commentLength);
    if (state.centralHeader.signature != CENTRAL_HEADER_SIGNATURE) return RC_BAD_ARCHIVE;
    return RC_OK;
}

// True when localHeader says what centralHeader says: the same method and,
// unless bit 3 leaves them to the central header, the same CRC-32 and sizes.
static bool LocalFieldsAgree() {
    const LocalFileHeader& local = state.localHeader;
    const CentralDirHeader& central = state.centralHeader;
    if (local.method != central.method) return false;
    if (local.flags & FLAG_DATA_DESCRIPTOR) return true;
    return local.crc32 == central.crc32 && local.compressedSize == central.compressedSize &&
           local.uncompressedSize == central.uncompressedSize;
}

// Reads the local header at the stream's position into localHeader and,
// when it is signed right, consumes its name and extra field. entryName
// keeps the central name, the one the Contents list shows and the only one
// ever used. Sets *agrees to
// whether the record agrees with centralHeader and entryName (the same name,
// see LocalFieldsAgree for the rest), so that no reader of the local headers
// alone finds another archive than the listed one. Returns RC_OK, or
// RC_BAD_ARCHIVE for a short record or a wrong signature (*agrees false).
ResultCode ReadLocalHeader(FILE* stream, bool* agrees) {
    *agrees = false;
    if (fread(&state.localHeader, sizeof state.localHeader, 1, stream) != 1 ||
        state.localHeader.signature != LOCAL_HEADER_SIGNATURE)
        return RC_BAD_ARCHIVE;
    char localName[PATH_TEXT_SIZE];
    ReadName(stream, state.localHeader.nameLength, localName);
    SkipBytes(stream, state.localHeader.extraLength);
    *agrees = state.localHeader.nameLength == state.centralHeader.nameLength &&
              strcmp(localName, state.entryName) == 0 && LocalFieldsAgree();
    return RC_OK;
}
