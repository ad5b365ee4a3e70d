// What unspool pack writes: the output file, made beside its final name and
// renamed into place only when complete, and the ZIP records of the
// archives it builds from a folder.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "format/zip_records.h"
#include "pack.h"
#include "progress_line.h"

enum : uint16_t {
    ZIP_VERSION = 20,        // 2.0 needed: Deflate and folders
    MADE_BY = 3 << 8 | 30,   // made on Unix by a 3.0 writer, as Info-ZIP's zip says: readers then
                             // take the names as they are, not from a DOS code page
};

// Creates a temporary file beside path with the given mode. Returns false,
// with a message on stderr, when it cannot.
bool OpenPackOutput(PackOutput& out, const char* path, mode_t mode) {
    out.path = path;
    out.temp = out.path + ".XXXXXX";
    out.written = 0;
    out.fd = mkstemp(&out.temp[0]);
    if (out.fd < 0 || fchmod(out.fd, mode) != 0) {
        fprintf(stderr, "unspool pack: %s: %s\n", path, strerror(errno));
        AbandonPackOutput(out);
        return false;
    }
    return true;
}

// Appends size bytes to the output. Returns false, with a message on stderr
// and the output abandoned, when it cannot.
bool WritePackOutput(PackOutput& out, const void* data, size_t size) {
    const char* p = (const char*)data;
    for (size_t left = size; left > 0;) {
        ssize_t done = write(out.fd, p, left);
        if (done <= 0) {
            EndProgressLine();
            fprintf(stderr, "unspool pack: %s: %s\n", out.path.c_str(),
                    strerror(done < 0 ? errno : ENOSPC));
            AbandonPackOutput(out);
            return false;
        }
        p += done;
        left -= (size_t)done;
    }
    out.written += size;
    return true;
}

// Writes size bytes over the output's bytes at at, which were written
// before. Returns false, with a message on stderr and the output abandoned,
// when it cannot.
bool RewritePackOutput(PackOutput& out, uint64_t at, const void* data, size_t size) {
    if (pwrite(out.fd, data, size, (off_t)at) == (ssize_t)size) return true;
    fprintf(stderr, "unspool pack: %s: %s\n", out.path.c_str(), strerror(errno));
    AbandonPackOutput(out);
    return false;
}

// Makes the output complete on disk and gives it its final name. Returns
// false, with a message on stderr and nothing left behind, when it cannot.
bool FinishPackOutput(PackOutput& out) {
    bool ok = fsync(out.fd) == 0;
    int error = errno;
    if (close(out.fd) != 0 && ok) { ok = false; error = errno; }
    out.fd = -1;
    if (ok && rename(out.temp.c_str(), out.path.c_str()) != 0) { ok = false; error = errno; }
    if (!ok) {
        fprintf(stderr, "unspool pack: %s: %s\n", out.path.c_str(), strerror(error));
        AbandonPackOutput(out);
    }
    return ok;
}

// Closes and removes the temporary file, leaving the final name untouched.
void AbandonPackOutput(PackOutput& out) {
    if (out.fd >= 0) close(out.fd);
    out.fd = -1;
    if (!out.temp.empty()) unlink(out.temp.c_str());
    out.temp.clear();
}

// A packed record followed by a name and an extra field, as bytes.
template <typename Record>
static void AppendRecord(Bytes& bytes, const Record& record, const std::string& name,
                         const Bytes& extra = Bytes()) {
    const uint8_t* p = (const uint8_t*)&record;
    bytes.insert(bytes.end(), p, p + sizeof record);
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.insert(bytes.end(), extra.begin(), extra.end());
}

// Fills the fields that the local and the central header share.
template <typename Header>
static void FillShared(Header& header, const ZipEntry& entry) {
    header.versionNeeded = ZIP_VERSION;
    header.flags = entry.flags;
    header.method = entry.method;
    header.modTime = entry.modTime;
    header.modDate = entry.modDate;
    header.crc32 = entry.crc32;
    header.compressedSize = entry.compressedSize;
    header.uncompressedSize = entry.uncompressedSize;
    header.nameLength = (uint16_t)entry.name.size();
    header.extraLength = (uint16_t)entry.extra.size();
}

// The local header of entry with its name; the data follows it.
Bytes LocalHeaderBytes(const ZipEntry& entry) {
    LocalFileHeader header = {};
    header.signature = LOCAL_HEADER_SIGNATURE;
    FillShared(header, entry);
    Bytes bytes;
    AppendRecord(bytes, header, entry.name, entry.extra);
    return bytes;
}

// The central directory of entries and the end record after it, for a
// directory that starts at the absolute position centralDirOffset.
Bytes CentralDirectoryBytes(const std::vector<ZipEntry>& entries, uint32_t centralDirOffset) {
    Bytes bytes;
    for (const ZipEntry& entry : entries) {
        CentralDirHeader header = {};
        header.signature = CENTRAL_HEADER_SIGNATURE;
        header.versionMadeBy = MADE_BY;
        FillShared(header, entry);
        header.externalAttributes = entry.externalAttributes;
        header.localHeaderOffset = entry.localHeaderOffset;
        AppendRecord(bytes, header, entry.name, entry.extra);
    }
    EndOfCentralDir end = {};
    end.diskEntries = end.totalEntries = (uint16_t)entries.size();
    end.centralDirSize = (uint32_t)bytes.size();
    end.centralDirOffset = centralDirOffset;
    uint32_t signature = END_RECORD_SIGNATURE;
    AppendRecord(bytes, signature, "");
    AppendRecord(bytes, end, "");
    return bytes;
}
