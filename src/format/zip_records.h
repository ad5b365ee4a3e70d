// The three ZIP records as they lie in the file (packed, little-endian, read
// with one block read straight into the record), their signatures, and the
// method numbers and flag bits the program knows.
#pragma once
#include <cstdint>

#pragma pack(push, 1)
struct CentralDirHeader {
    uint32_t signature;           // 0x02014B50
    uint16_t versionMadeBy;
    uint16_t versionNeeded;
    uint16_t flags;
    uint16_t method;              // the local header must say the same
    uint16_t modTime;
    uint16_t modDate;
    uint32_t crc32;               // taken over the local one for bit-3 entries
    uint32_t compressedSize;
    uint32_t uncompressedSize;    // the size the contents list shows
    uint16_t nameLength;
    uint16_t extraLength;
    uint16_t commentLength;
    uint16_t diskNumberStart;
    uint16_t internalAttributes;
    uint32_t externalAttributes;
    uint32_t localHeaderOffset;   // absolute position in the program's own file
};

struct LocalFileHeader {
    uint32_t signature;           // 0x04034B50
    uint16_t versionNeeded;
    uint16_t flags;               // only bit 3 (data descriptor) is looked at
    uint16_t method;              // 0 stored, 8 deflated
    uint16_t modTime;             // DOS time, given to the extracted file
    uint16_t modDate;             // DOS date, given to the extracted file
    uint32_t crc32;
    uint32_t compressedSize;
    uint32_t uncompressedSize;
    uint16_t nameLength;
    uint16_t extraLength;
};

// The 18 bytes after the end-of-central-directory signature.
struct EndOfCentralDir {
    uint16_t diskNumber;
    uint16_t centralDirDisk;
    uint16_t diskEntries;
    uint16_t totalEntries;
    uint32_t centralDirSize;
    uint32_t centralDirOffset;
    uint16_t commentLength;
};
#pragma pack(pop)

static_assert(sizeof(CentralDirHeader) == 46, "central header is 46 bytes");
static_assert(sizeof(LocalFileHeader) == 30, "local header is 30 bytes");
static_assert(sizeof(EndOfCentralDir) == 18, "end record is 18 bytes");

enum : uint32_t {
    CENTRAL_HEADER_SIGNATURE = 0x02014B50,
    LOCAL_HEADER_SIGNATURE = 0x04034B50,
    END_RECORD_SIGNATURE = 0x06054B50,
};

// The two methods the program extracts, and the flag bits that matter to it:
// it cannot decrypt, it takes a data descriptor's values from the central
// header, and it reads a name marked UTF-8 as UTF-8.
enum : uint16_t {
    METHOD_STORED = 0,
    METHOD_DEFLATED = 8,
    FLAG_ENCRYPTED = 0x0001,
    FLAG_DATA_DESCRIPTOR = 0x0008,  // CRC-32 and sizes follow the data
    FLAG_UTF8_NAME = 0x0800,        // the name is UTF-8, not the ANSI code page
};
