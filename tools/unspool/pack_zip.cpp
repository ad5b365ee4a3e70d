// unspool pack from a ZIP: appends the archive to the stub so that the result
// follows the appending rule (every stored position counts from the start of
// the stub), after checking that the stub can extract every entry of it.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/archive.h"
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

// The ZIP being packed: its file, and in memory only its last part, from
// the central directory (or the end record's longest comment) to the end.
struct ZipInput {
    int fd;
    uint64_t size;
    uint64_t tailStart;
    Bytes tail;
};

static const size_t COPY_CHUNK = 1u << 20;

// Reads size bytes at position at of the ZIP into out. False when it holds
// fewer.
static bool ReadZipAt(const ZipInput& zip, uint64_t at, void* out, size_t size) {
    uint8_t* p = (uint8_t*)out;
    for (size_t done = 0; done < size;) {
        ssize_t got = pread(zip.fd, p + done, size - done, (off_t)(at + done));
        if (got <= 0) return false;
        done += (size_t)got;
    }
    return true;
}

// Keeps the ZIP's bytes from start to its end in memory. False when they
// cannot be read.
static bool ReadTail(ZipInput& zip, uint64_t start) {
    zip.tailStart = start;
    zip.tail.resize((size_t)(zip.size - start));
    return ReadZipAt(zip, start, zip.tail.data(), zip.tail.size());
}

// The record of type Record at byte position at of the ZIP's tail; the
// caller has checked that it lies inside.
template <typename Record>
static Record RecordAt(const ZipInput& zip, uint64_t at) {
    Record record;
    memcpy(&record, &zip.tail[(size_t)(at - zip.tailStart)], sizeof record);
    return record;
}

static uint32_t SignatureAt(const ZipInput& zip, uint64_t at) {
    return RecordAt<uint32_t>(zip, at);
}

// Finds the end record where the format puts it: its comment reaches exactly
// to the end of the file. Returns its position, or -1.
static long FindZipEndRecord(const ZipInput& zip) {
    if (zip.size < END_RECORD_LENGTH) return -1;
    uint64_t last = zip.size - END_RECORD_LENGTH;
    uint64_t lowest = last > COMMENT_LIMIT ? last - COMMENT_LIMIT : 0;
    for (uint64_t p = last + 1; p-- > lowest;)
        if (SignatureAt(zip, p) == END_RECORD_SIGNATURE &&
            p + END_RECORD_LENGTH +
                    RecordAt<EndOfCentralDir>(zip, p + sizeof(uint32_t)).commentLength ==
                zip.size)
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
// The name the stub reads for the central header of length bytes at `at`
// in the directory held in memory, in its *coding: the stored name, or the
// name of a Unicode Path field made for it (ReadCentralHeader itself, run
// over those bytes).
static std::string NameAsStubReads(const ZipInput& zip, uint64_t at, uint64_t length,
                                   TextCoding* coding) {
    FILE* header = fmemopen((void*)&zip.tail[(size_t)(at - zip.tailStart)], (size_t)length, "rb");
    if (!header) return "";
    ReadCentralHeader(header);
    fclose(header);
    *coding = state.entryNameCoding;
    return state.entryName;
}

static std::string CheckZip(const char* zipPath, ZipInput& zip, std::vector<uint64_t>& offsetFields,
                            std::vector<std::string>& centralNames) {
    uint64_t searched = END_RECORD_LENGTH + COMMENT_LIMIT;
    if (!ReadTail(zip, zip.size > searched ? zip.size - searched : 0)) return "cannot be read";
    long found = FindZipEndRecord(zip);
    if (found < 0)
        return "no end-of-central-directory record at the end (not a ZIP archive, data after "
               "the archive, or a wrong comment length)";
    uint64_t endAt = (uint64_t)found, recordAt = endAt + sizeof(uint32_t);   // past its signature
    EndOfCentralDir end = RecordAt<EndOfCentralDir>(zip, recordAt);
    // The directory and the bytes a ZIP64 locator would take, into memory.
    uint64_t locatorAt = endAt >= ZIP64_LOCATOR_LENGTH ? endAt - ZIP64_LOCATOR_LENGTH : 0;
    uint64_t first = end.centralDirOffset < locatorAt ? end.centralDirOffset : locatorAt;
    if (first < zip.tailStart && !ReadTail(zip, first)) return "cannot be read";
    if ((endAt >= ZIP64_LOCATOR_LENGTH &&
         SignatureAt(zip, endAt - ZIP64_LOCATOR_LENGTH) == ZIP64_LOCATOR_SIGNATURE) ||
        end.totalEntries == 0xFFFF || end.centralDirSize == ZIP64_MARK ||
        end.centralDirOffset == ZIP64_MARK)
        return "is a ZIP64 archive, which the stub cannot read";
    if (end.diskNumber != 0 || end.centralDirDisk != 0 || end.diskEntries != end.totalEntries)
        return "spans more than one disk";
    if ((uint64_t)end.centralDirOffset + end.centralDirSize != endAt)
        return "its central directory does not end at the end-of-central-directory record "
               "(offsets already moved, data in front of the archive, or a wrong directory size)";
    offsetFields.push_back(recordAt + offsetof(EndOfCentralDir, centralDirOffset));

    std::vector<NamedEntry> names;
    uint64_t p = end.centralDirOffset;
    for (unsigned i = 0; i < end.totalEntries; ++i) {
        std::string where = "entry " + std::to_string(i + 1);
        if (p + sizeof(CentralDirHeader) > endAt || SignatureAt(zip, p) != CENTRAL_HEADER_SIGNATURE)
            return where + ": central directory header missing or damaged";
        CentralDirHeader central = RecordAt<CentralDirHeader>(zip, p);
        uint64_t nameAt = p + sizeof central;
        uint64_t next = nameAt + central.nameLength + central.extraLength + central.commentLength;
        if (next > endAt) return where + ": central directory header runs past the directory";
        std::string name((const char*)&zip.tail[(size_t)(nameAt - zip.tailStart)],
                         central.nameLength);
        where = "entry \"" +
                ShownName(name.c_str(), central.flags & FLAG_UTF8_NAME ? TEXT_UTF8 : TEXT_ANSI) +
                "\"";
        if (central.compressedSize == ZIP64_MARK || central.uncompressedSize == ZIP64_MARK ||
            central.localHeaderOffset == ZIP64_MARK)
            return where + " has ZIP64 sizes, which the stub cannot read";
        if (central.diskNumberStart != 0) return where + " lies on another disk";
        TextCoding coding = TEXT_ANSI;
        std::string used = NameAsStubReads(zip, p, next - p, &coding);   // what the stub writes
        std::string problem = MethodProblem(central.method, central.flags, "");
        if (problem.empty()) problem = EntryNameProblem(name, central.flags & FLAG_UTF8_NAME);
        if (problem.empty() && used != name) {
            where = "entry \"" + ShownName(used.c_str(), coding) + "\"";
            problem = EntryNameProblem(used, coding == TEXT_UTF8);
        }
        if (!problem.empty()) return where + " " + problem;
        if (central.compressedSize >= PACK_SIZE_LIMIT ||
            central.uncompressedSize >= PACK_SIZE_LIMIT)
            return where + " " + PACK_ENTRY_TOO_LARGE;

        // The extractor takes name, method and flags from the local header.
        uint64_t local = central.localHeaderOffset;
        LocalFileHeader header;
        if (local + sizeof header > end.centralDirOffset ||
            !ReadZipAt(zip, local, &header, sizeof header) ||
            header.signature != LOCAL_HEADER_SIGNATURE)
            return where + ": local header missing or damaged";
        uint64_t localNameAt = local + sizeof header;
        if (localNameAt + header.nameLength + header.extraLength > end.centralDirOffset)
            return where + ": local header runs into the central directory";
        problem = MethodProblem(header.method, header.flags, " in its local header");
        if (!problem.empty()) return where + " " + problem;
        bool sizesInDirectory =
            header.flags & FLAG_DATA_DESCRIPTOR;   // the stub then takes the central ones
        if (!sizesInDirectory &&
            (header.compressedSize == ZIP64_MARK || header.uncompressedSize == ZIP64_MARK))
            return where + " has ZIP64 sizes, which the stub cannot read";
        if (!sizesInDirectory && (header.compressedSize >= PACK_SIZE_LIMIT ||
                                  header.uncompressedSize >= PACK_SIZE_LIMIT))
            return where + " " + PACK_ENTRY_TOO_LARGE;
        std::string extractedName(header.nameLength, '\0');
        if (!ReadZipAt(zip, localNameAt, &extractedName[0], extractedName.size()))
            return where + ": local header missing or damaged";
        bool utf8 = header.flags & FLAG_UTF8_NAME;
        problem = EntryNameProblem(extractedName, utf8);
        if (!problem.empty())
            return "entry \"" + ShownName(extractedName.c_str(), utf8 ? TEXT_UTF8 : TEXT_ANSI) +
                   "\" " + problem;
        WarnIfLong(zipPath, used, coding == TEXT_UTF8);
        names.push_back({used, IsDirectoryName(used.c_str()), coding == TEXT_UTF8});
        offsetFields.push_back(p + offsetof(CentralDirHeader, localHeaderOffset));
        centralNames.push_back(used);
        p = next;
    }
    if (p != endAt) return "central directory size does not match its entries";
    return CaseClash(names);
}

// Writes stub followed by the ZIP at zipPath to outPath with every stored
// position moved by the stub's size, once CheckZip has passed the archive:
// the entries are copied in chunks, the directory from memory. Returns 0,
// 2 when the ZIP is refused, or 1 when it cannot be read or the output
// cannot be made, each with a message on stderr (outPath is then untouched).
int PackZip(const Bytes& stub, const char* zipPath, const char* outPath, mode_t mode) {
    ZipInput zip = {open(zipPath, O_RDONLY), 0, 0, Bytes()};
    struct stat st;
    if (zip.fd < 0 || fstat(zip.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        fprintf(
            stderr, "unspool pack: INPUT %s: %s\n", zipPath,
            zip.fd < 0 || !S_ISREG(st.st_mode) ? "not a ZIP file or a folder" : strerror(errno));
        if (zip.fd >= 0) close(zip.fd);
        return 1;
    }
    zip.size = (uint64_t)st.st_size;
    std::vector<uint64_t> offsetFields;
    std::vector<std::string> names;
    std::string problem = CheckZip(zipPath, zip, offsetFields, names);
    int code = problem.empty() ? 0 : 2;
    if (problem.empty() && stub.size() + zip.size >= PACK_SIZE_LIMIT) {
        problem = PACK_ARCHIVE_TOO_LARGE;
        code = 1;
    }
    if (!problem.empty()) {
        fprintf(stderr, "unspool pack: %s: %s\n", code == 1 ? outPath : zipPath, problem.c_str());
        close(zip.fd);
        return code;
    }
    uint64_t endAt = (uint64_t)FindZipEndRecord(zip);
    for (uint64_t field : offsetFields) {
        uint32_t moved = RecordAt<uint32_t>(zip, field) + (uint32_t)stub.size();
        memcpy(&zip.tail[(size_t)(field - zip.tailStart)], &moved, sizeof moved);
    }
    PackOutput out;
    bool ok = OpenPackOutput(out, outPath, mode) && WritePackOutput(out, stub.data(), stub.size());
    Bytes chunk(COPY_CHUNK);
    for (uint64_t at = 0; ok && at < zip.tailStart; at += chunk.size()) {
        if (zip.tailStart - at < chunk.size()) chunk.resize((size_t)(zip.tailStart - at));
        if (!ReadZipAt(zip, at, chunk.data(), chunk.size())) {
            fprintf(stderr, "unspool pack: %s: changed or cut short while it was being packed\n",
                    zipPath);
            AbandonPackOutput(out);
            ok = false;
        }
        ok = ok && WritePackOutput(out, chunk.data(), chunk.size());
    }
    close(zip.fd);
    ok = ok && WritePackOutput(out, zip.tail.data(), zip.tail.size());
    if (ok && !CheckOutputReadsBack(out, stub.size() + endAt, names)) return 2;
    return ok && FinishPackOutput(out) ? 0 : 1;
}
