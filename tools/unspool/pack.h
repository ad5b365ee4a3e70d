// The parts of unspool pack: the rules every packed entry must pass, the
// output file that appears whole or not at all, the ZIP records it writes,
// and the two ways to pack (an existing ZIP, a folder).
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <sys/types.h>
#include <vector>

typedef std::vector<uint8_t> Bytes;

enum : uint64_t {
    PACK_SIZE_LIMIT = 0x80000000u,   // 2 GiB: the stub holds sizes in signed 32 bits
};

// Why an entry of 2 GiB or more is refused, after its name, and an archive
// that would reach 2 GiB.
static const char* const PACK_ENTRY_TOO_LARGE = "is 2 GiB or larger, which the stub cannot extract";
static const char* const PACK_ARCHIVE_TOO_LARGE = "the archive would reach the 2 GiB an SFX can be";

enum : uint32_t {
    PACK_ENTRY_LIMIT = 0xFFFF,       // entries an end record counts without ZIP64
};

// What packing from a folder was asked for.
struct PackOptions {
    int level;                       // 0 (stored) to 12
    int threads;                     // compressing threads, at least 1
    bool dateLimited;                // SOURCE_DATE_EPOCH is set:
    time_t latestDate;               // no entry is dated after it
};

// A file or empty folder found in the folder being packed.
struct FolderEntry {
    std::string name;                // relative, "/" between components and after a folder
    std::string path;                // the folder's path joined with name, to open
    bool directory;
    uint64_t size;
    time_t modified;
    bool readOnly;                   // its owner may not write it
    bool executable;                 // its owner may run it
};

bool WalkFolder(const char* folder, const char* outPath, std::vector<FolderEntry>& entries);

// The output: a temporary file beside path, renamed to path once complete.
struct PackOutput {
    std::string path, temp;
    int fd;
    uint64_t written;                // bytes written so far: the next position
};

enum : uint32_t {
    END_RECORD_SIZE = 22,            // an end record without a comment, its signature counted
};

bool OpenPackOutput(PackOutput& out, const char* path, mode_t mode);
bool WritePackOutput(PackOutput& out, const void* data, size_t size);
bool RewritePackOutput(PackOutput& out, uint64_t at, const void* data, size_t size);
bool FinishPackOutput(PackOutput& out);
void AbandonPackOutput(PackOutput& out);

// Runs the stub's own end-record search and directory walk over the output
// written so far and returns true when they find the archive written: its
// end record at endRecordAt, the entries of names in order. Otherwise says
// what they would find on stderr and abandons the output.
bool CheckOutputReadsBack(PackOutput& out, uint64_t endRecordAt,
                          const std::vector<std::string>& names);

// The entry rules, shared by both ways of packing (name_rules.cpp).
struct NamedEntry {
    std::string name;
    bool directory;
    bool utf8;                       // the name is UTF-8 (flag bit 11)
};

std::string EntryNameProblem(const std::string& name, bool utf8);
void WarnIfLong(const char* input, const std::string& name, bool utf8);
std::string CaseClash(const std::vector<NamedEntry>& entries);

// One entry of an archive being written, as its two headers give it.
struct ZipEntry {
    std::string name;
    Bytes extra;                     // the extra field, in both headers
    uint16_t flags, method, modTime, modDate;
    uint32_t crc32, compressedSize, uncompressedSize;
    uint32_t externalAttributes;
    uint32_t localHeaderOffset;      // absolute, counting the stub
};

Bytes LocalHeaderBytes(const ZipEntry& entry);
Bytes CentralDirectoryBytes(const std::vector<ZipEntry>& entries, uint32_t centralDirOffset);

// A large file's pieces, compressed apart and joined into one Deflate
// stream (pack_pieces.cpp).
enum : uint32_t {
    PACK_PIECE_SIZE = 2u << 20,      // a larger file is compressed in pieces of this size
};

// Finds the last block of the Deflate stream in data: the bit position of
// its header and the bit just after it. False when data is not one whole
// stream that ends in its last byte.
bool FindFinalBlock(const uint8_t* data, size_t size, uint64_t& finalHeaderBit, uint64_t& endBit);

// Makes a whole Deflate stream one that another can follow: its last
// block no longer final, then an empty stored block that ends on a byte.
// False, with stream unchanged, when stream is not one FindFinalBlock reads.
bool MakeJoinable(Bytes& stream);

// Appends data as stored blocks, the last of them final when final.
void AppendStoredBlocks(Bytes& out, const uint8_t* data, size_t size, bool final);

// The CRC-32 of two byte runs one after the other, from the CRC-32 of each.
uint32_t CombineCrc32(uint32_t first, uint32_t second, uint64_t secondLength);

// Reads the stub at path into stub when it is a whole Unspool stub with
// nothing behind it and no signature. Returns false, with the refusal on
// stderr ("STUB path: ..."), when it is not (pack_stub.cpp).
bool ReadStub(const char* path, Bytes& stub);

int PackZip(const Bytes& stub, const char* zipPath, const char* outPath, mode_t mode);
int PackFolder(const Bytes& stub, const char* folder, const char* outPath, mode_t mode,
               const PackOptions& options);
