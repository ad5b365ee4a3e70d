// unspool pack from a ZIP: appends the archive to the stub so that the result
// follows the appending rule (every stored position counts from the start of
// the stub), after checking that the stub can extract every entry of it.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "format/zip_records.h"
#include "commands.h"
#include "extract/extract.h"
#include "pack.h"

enum : uint32_t {
    ZIP64_LOCATOR_SIGNATURE = 0x07064B50,
    ZIP64_LOCATOR_LENGTH = 20,
    END_RECORD_LENGTH = 4 + sizeof(EndOfCentralDir),   // with its signature
    ZIP64_MARK = 0xFFFFFFFF,     // the real value stands in a ZIP64 extra field
    COMMENT_LIMIT = 0xFFFF,
};

// The record of type Record at byte position at of zip; the caller has
// checked that it lies inside.
template <typename Record>
static Record RecordAt(const Bytes& zip, size_t at) {
    Record record;
    memcpy(&record, &zip[at], sizeof record);
    return record;
}

static uint32_t SignatureAt(const Bytes& zip, size_t at) { return RecordAt<uint32_t>(zip, at); }

// Finds the end record where the format puts it: its comment reaches exactly
// to the end of the file. Returns its position, or -1.
static long FindZipEndRecord(const Bytes& zip) {
    if (zip.size() < END_RECORD_LENGTH) return -1;
    size_t last = zip.size() - END_RECORD_LENGTH;
    size_t lowest = last > COMMENT_LIMIT ? last - COMMENT_LIMIT : 0;
    for (size_t p = last + 1; p-- > lowest;)
        if (SignatureAt(zip, p) == END_RECORD_SIGNATURE &&
            p + END_RECORD_LENGTH + RecordAt<EndOfCentralDir>(zip, p + sizeof(uint32_t)).commentLength == zip.size())
            return (long)p;
    return -1;
}

// Why the stub cannot handle an entry of this method and flags, as a phrase
// after its name, or "" when it can; where says which header they are from.
static std::string MethodProblem(uint16_t method, uint16_t flags, const char* where) {
    if (flags & FLAG_ENCRYPTED) return "is encrypted";
    if (method != METHOD_STORED && method != METHOD_DEFLATED)
        return std::string("uses compression method ") + std::to_string(method) + where +
               ", which the stub does not support (only stored and deflated)";
    return "";
}

// Checks that the stub can walk and extract every entry of zip and collects
// the positions of the stored offsets that packing must move. Returns an
// empty text, or what the stub cannot handle. Long names are warned about
// on stderr, naming zipPath.
static std::string CheckZip(const char* zipPath, const Bytes& zip, std::vector<size_t>& offsetFields) {
    long found = FindZipEndRecord(zip);
    if (found < 0)
        return "no end-of-central-directory record at the end (not a ZIP archive, data after "
               "the archive, or a wrong comment length)";
    size_t endAt = (size_t)found, recordAt = endAt + sizeof(uint32_t);   // past its signature
    EndOfCentralDir end = RecordAt<EndOfCentralDir>(zip, recordAt);
    if ((endAt >= ZIP64_LOCATOR_LENGTH && SignatureAt(zip, endAt - ZIP64_LOCATOR_LENGTH) == ZIP64_LOCATOR_SIGNATURE) ||
        end.totalEntries == 0xFFFF || end.centralDirSize == ZIP64_MARK || end.centralDirOffset == ZIP64_MARK)
        return "is a ZIP64 archive, which the stub cannot read";
    if (end.diskNumber != 0 || end.centralDirDisk != 0 || end.diskEntries != end.totalEntries)
        return "spans more than one disk";
    if ((uint64_t)end.centralDirOffset + end.centralDirSize != endAt)
        return "its central directory does not end at the end-of-central-directory record "
               "(offsets already moved, data in front of the archive, or a wrong directory size)";
    offsetFields.push_back(recordAt + offsetof(EndOfCentralDir, centralDirOffset));

    std::vector<NamedEntry> names;
    size_t p = end.centralDirOffset;
    for (unsigned i = 0; i < end.totalEntries; ++i) {
        std::string where = "entry " + std::to_string(i + 1);
        if (p + sizeof(CentralDirHeader) > endAt || SignatureAt(zip, p) != CENTRAL_HEADER_SIGNATURE)
            return where + ": central directory header missing or damaged";
        CentralDirHeader central = RecordAt<CentralDirHeader>(zip, p);
        size_t nameAt = p + sizeof central;
        size_t next = nameAt + central.nameLength + central.extraLength + central.commentLength;
        if (next > endAt) return where + ": central directory header runs past the directory";
        std::string name((const char*)&zip[nameAt], central.nameLength);
        where = "entry \"" + ShownName(name.c_str(), central.flags & FLAG_UTF8_NAME ? TEXT_UTF8 : TEXT_ANSI) + "\"";
        if (central.compressedSize == ZIP64_MARK || central.uncompressedSize == ZIP64_MARK ||
            central.localHeaderOffset == ZIP64_MARK)
            return where + " has ZIP64 sizes, which the stub cannot read";
        if (central.diskNumberStart != 0) return where + " lies on another disk";
        std::string problem = MethodProblem(central.method, central.flags, "");
        if (problem.empty()) problem = EntryNameProblem(name, central.flags & FLAG_UTF8_NAME);
        if (!problem.empty()) return where + " " + problem;
        if (central.compressedSize >= PACK_SIZE_LIMIT || central.uncompressedSize >= PACK_SIZE_LIMIT)
            return where + " " + PACK_ENTRY_TOO_LARGE;

        // The extractor takes name, method and flags from the local header.
        size_t local = central.localHeaderOffset;
        if (local + sizeof(LocalFileHeader) > end.centralDirOffset || SignatureAt(zip, local) != LOCAL_HEADER_SIGNATURE)
            return where + ": local header missing or damaged";
        LocalFileHeader header = RecordAt<LocalFileHeader>(zip, local);
        size_t localNameAt = local + sizeof header;
        if (localNameAt + header.nameLength + header.extraLength > end.centralDirOffset)
            return where + ": local header runs into the central directory";
        problem = MethodProblem(header.method, header.flags, " in its local header");
        if (!problem.empty()) return where + " " + problem;
        bool sizesInDirectory = header.flags & FLAG_DATA_DESCRIPTOR;   // the stub then takes the central ones
        if (!sizesInDirectory && (header.compressedSize == ZIP64_MARK || header.uncompressedSize == ZIP64_MARK))
            return where + " has ZIP64 sizes, which the stub cannot read";
        if (!sizesInDirectory && (header.compressedSize >= PACK_SIZE_LIMIT || header.uncompressedSize >= PACK_SIZE_LIMIT))
            return where + " " + PACK_ENTRY_TOO_LARGE;
        std::string extractedName((const char*)&zip[localNameAt], header.nameLength);
        bool utf8 = header.flags & FLAG_UTF8_NAME;
        problem = EntryNameProblem(extractedName, utf8);
        if (!problem.empty())
            return "entry \"" + ShownName(extractedName.c_str(), utf8 ? TEXT_UTF8 : TEXT_ANSI) + "\" " + problem;
        WarnIfLong(zipPath, extractedName, utf8);
        names.push_back({extractedName, IsDirectoryName(extractedName.c_str()), utf8});
        offsetFields.push_back(p + offsetof(CentralDirHeader, localHeaderOffset));
        p = next;
    }
    if (p != endAt) return "central directory size does not match its entries";
    return CaseClash(names);
}

// Writes stub followed by the ZIP at zipPath to outPath with every stored
// position moved by the stub's size, once CheckZip has passed the archive.
// Returns 0, or 1 with a message on stderr (outPath is then untouched).
int PackZip(const Bytes& stub, const char* zipPath, const char* outPath, mode_t mode) {
    Bytes zip;
    if (!ReadWholeFile(zipPath, zip)) return 1;
    std::vector<size_t> offsetFields;
    std::string problem = CheckZip(zipPath, zip, offsetFields);
    if (!problem.empty()) {
        fprintf(stderr, "unspool pack: %s: %s\n", zipPath, problem.c_str());
        return 1;
    }
    if ((uint64_t)stub.size() + zip.size() >= PACK_SIZE_LIMIT) {
        fprintf(stderr, "unspool pack: %s: %s\n", outPath, PACK_ARCHIVE_TOO_LARGE);
        return 1;
    }
    for (size_t field : offsetFields) {
        uint32_t moved = RecordAt<uint32_t>(zip, field) + (uint32_t)stub.size();
        memcpy(&zip[field], &moved, sizeof moved);
    }
    PackOutput out;
    return OpenPackOutput(out, outPath, mode) && WritePackOutput(out, stub.data(), stub.size()) &&
                   WritePackOutput(out, zip.data(), zip.size()) && FinishPackOutput(out)
               ? 0
               : 1;
}
