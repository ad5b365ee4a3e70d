// The readers through which every directory and header byte is taken from
// a stream over the program's own file (archiveStream, or an extraction's
// directoryStream): one byte, an entry name, bytes to be skipped, and the
// central and local headers built on them.
#include <cstring>
#include "archive/archive.h"
#include "extract/extract_internal.h"
#include "format/entry_names.h"

// The Unicode Path extra field (Info-ZIP's): its tag, then a version byte
// and the CRC-32 of the header's own name before the UTF-8 name.
enum {
    EXTRA_HEADER_SIZE = 4,          // a field's tag and size
    EXTRA_UNICODE_PATH = 0x7075,
    UNICODE_PATH_VERSION = 1,
    UNICODE_PATH_HEADER_SIZE = 5,   // version and CRC-32
};

// Returns the next byte of stream (0 to 255), or -1 at end of file or on a
// read error.
int16_t ReadArchiveByte(FILE* stream) {
    return (int16_t)getc(stream);
}

// Consumes exactly count bytes of stream and leaves in name (of
// PATH_TEXT_SIZE bytes) the text they spell: a zero byte stands as
// NAME_ZERO_STAND_IN (a zero would end the text early and hide the bytes
// after it), a read past the end as 0xFF. Only the first 1025 characters
// are kept; the rest is read and dropped so that whatever follows the name
// is read from its own place. Returns the CRC-32 of the bytes as stored.
static uint32_t ReadName(FILE* stream, uint16_t count, char* name) {
    int length = 0;
    uint32_t crc = 0xFFFFFFFF;
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t byte = (uint8_t)ReadArchiveByte(stream);
        crc = crcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
        if (length < PATH_TEXT_LIMIT)
            name[length++] = byte == 0 ? (char)NAME_ZERO_STAND_IN : (char)byte;
    }
    name[length] = 0;
    return ~crc;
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

// Reads a little-endian value of `bytes` bytes (1, 2 or 4) of an extra
// field from stream; *left counts down the bytes of the field that remain.
static uint32_t ReadExtraValue(FILE* stream, int bytes, uint32_t* left) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= (uint32_t)(uint8_t)ReadArchiveByte(stream) << (8 * i);
    *left -= (uint32_t)bytes;
    return value;
}

// Consumes the extra field of count bytes after a name whose stored bytes
// have the CRC-32 nameCrc. When it holds a Unicode Path field (version 1)
// made for that very name, as every standard reader takes it, its UTF-8
// name replaces name and *coding becomes TEXT_UTF8; a field made for
// another name (the name was changed since) is passed by, as they pass it.
// Returns whether a field's name was taken.
static bool ReadExtraField(FILE* stream, uint16_t count, uint32_t nameCrc, char* name,
                           TextCoding* coding) {
    uint32_t left = count;
    bool taken = false;
    while (left >= EXTRA_HEADER_SIZE) {
        uint32_t tag = ReadExtraValue(stream, 2, &left);
        uint32_t size = ReadExtraValue(stream, 2, &left);
        if (size > left) break;   // a field running past the extra field: no field
        left -= size;
        if (tag != EXTRA_UNICODE_PATH || taken || size < UNICODE_PATH_HEADER_SIZE) {
            SkipBytes(stream, (uint16_t)size);
            continue;
        }
        uint32_t version = ReadExtraValue(stream, 1, &size);
        uint32_t crc = ReadExtraValue(stream, 4, &size);
        if (version != UNICODE_PATH_VERSION || crc != nameCrc) {
            SkipBytes(stream, (uint16_t)size);
            continue;
        }
        ReadName(stream, (uint16_t)size, name);
        *coding = TEXT_UTF8;
        taken = true;
    }
    SkipBytes(stream, (uint16_t)left);
    return taken;
}

// Reads the central header at the stream's position into centralHeader, its
// name as stored into storedName and as it is used into entryName (its
// coding, from flag bit 11 or a Unicode Path field, into entryNameCoding),
// and consumes its extra field and comment, so the stream stands where the
// next header is expected. The signature is looked at last: a bad header
// still moves the stream by the lengths it claims. Returns RC_OK, or
// RC_BAD_ARCHIVE for a short or wrongly signed header.
ResultCode ReadCentralHeader(FILE* stream) {
    if (fread(&state.centralHeader, sizeof state.centralHeader, 1, stream) != 1)
        return RC_BAD_ARCHIVE;
    state.entryNameCoding = (state.centralHeader.flags & FLAG_UTF8_NAME) ? TEXT_UTF8 : TEXT_ANSI;
    uint32_t nameCrc = ReadName(stream, state.centralHeader.nameLength, state.storedName);
    lstrcpy(state.entryName, state.storedName);
    ReadExtraField(stream, state.centralHeader.extraLength, nameCrc, state.entryName,
                   &state.entryNameCoding);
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
// ever used. Sets *agrees to whether the record agrees with centralHeader
// and the names (the same stored name, and when its own Unicode Path field
// names it, the same name as entryName; see LocalFieldsAgree for the
// rest), so that no reader of the local headers alone finds another
// archive than the listed one. A local Unicode Path field that is not for
// its name, or of another version, is passed by, as the central one would
// be. Returns RC_OK, or RC_BAD_ARCHIVE for a short record or a wrong
// signature (*agrees false).
ResultCode ReadLocalHeader(FILE* stream, bool* agrees) {
    *agrees = false;
    if (fread(&state.localHeader, sizeof state.localHeader, 1, stream) != 1 ||
        state.localHeader.signature != LOCAL_HEADER_SIGNATURE)
        return RC_BAD_ARCHIVE;
    char localName[PATH_TEXT_SIZE], unicodeName[PATH_TEXT_SIZE];
    TextCoding unicodeCoding = TEXT_UTF8;
    uint32_t nameCrc = ReadName(stream, state.localHeader.nameLength, localName);
    bool unicode =
        ReadExtraField(stream, state.localHeader.extraLength, nameCrc, unicodeName, &unicodeCoding);
    *agrees = state.localHeader.nameLength == state.centralHeader.nameLength &&
              strcmp(localName, state.storedName) == 0 &&
              (!unicode || strcmp(unicodeName, state.entryName) == 0) && LocalFieldsAgree();
    return RC_OK;
}
