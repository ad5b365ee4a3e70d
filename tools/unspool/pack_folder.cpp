// unspool pack from a folder: every file compressed with libdeflate on
// several threads and written in the walk's order, so that the archive
// depends on the tree alone, never on the thread count or their timing.
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <libdeflate.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "format/zip_records.h"
#include "commands.h"
#include "pack.h"
#include "progress_line.h"

enum : uint32_t {
    DOS_ATTRIBUTE_READ_ONLY = 0x01,
    DOS_ATTRIBUTE_DIRECTORY = 0x10,
    DOS_ATTRIBUTE_ARCHIVE = 0x20,   // set on every entry, as a DOS archiver finds it
    DOS_FIRST_DATE = 0 << 9 | 1 << 5 | 1,                 // 1980-01-01
    DOS_LAST_DATE = 127 << 9 | 12 << 5 | 31,              // 2107-12-31
    DOS_LAST_TIME = 23 << 11 | 59 << 5 | 29,              // 23:59:58
};

static const uint64_t PACK_MEMORY_BUDGET = 512u << 20;   // file bytes held in flight

// One entry's data as compressed by a worker, waiting to be written.
struct PackedData {
    Bytes data;
    uint16_t method;
    uint32_t crc32;
    std::string error;             // why the file could not be read
    bool done;
};

// The work shared between the writing thread and the compressing ones.
static struct {
    std::mutex lock;
    std::condition_variable changed;
    const std::vector<FolderEntry>* entries;
    std::vector<PackedData> packed;
    size_t next;                   // the next entry a worker takes
    uint64_t inFlight;             // file bytes taken and not yet written
    bool stop;
    int level;
} work;

// Reads the whole of entry's file into data. Returns "" or why it cannot.
static std::string ReadEntryFile(const FolderEntry& entry, Bytes& data) {
    int fd = open(entry.path.c_str(), O_RDONLY);
    if (fd < 0) return strerror(errno);
    struct stat st;
    std::string error;
    if (fstat(fd, &st) != 0) error = strerror(errno);
    else if ((uint64_t)st.st_size != entry.size) error = "changed while it was being packed";
    data.resize(entry.size);
    for (size_t done = 0; error.empty() && done < data.size();) {
        ssize_t got = read(fd, &data[done], data.size() - done);
        if (got < 0) error = strerror(errno);
        else if (got == 0) error = "changed while it was being packed";
        done += got > 0 ? (size_t)got : 0;
    }
    close(fd);
    return error;
}

// Reads and compresses one file: Deflate when that makes it smaller, else
// stored as it is.
static void PackEntry(libdeflate_compressor* compressor, const FolderEntry& entry, PackedData& packed) {
    packed.method = METHOD_STORED;
    packed.crc32 = 0;
    if (entry.directory) return;
    if (work.level > 0 && !compressor) {
        packed.error = "no memory for the compressor";
        return;
    }
    Bytes contents;
    packed.error = ReadEntryFile(entry, contents);
    if (!packed.error.empty()) return;
    packed.crc32 = libdeflate_crc32(0, contents.data(), contents.size());
    if (work.level > 0 && contents.size() > 1) {
        packed.data.resize(contents.size() - 1);   // room for anything smaller than the file
        size_t size = libdeflate_deflate_compress(compressor, contents.data(), contents.size(),
                                                  packed.data.data(), packed.data.size());
        if (size > 0) {
            packed.data.resize(size);
            packed.data.shrink_to_fit();
            packed.method = METHOD_DEFLATED;
            return;
        }
    }
    packed.data.swap(contents);
}

// A compressing thread: takes entries in their order while the bytes in
// flight stay within the budget (one file alone may pass it), until all are
// taken or the writer stops.
static void CompressWorker() {
    libdeflate_compressor* compressor = work.level > 0 ? libdeflate_alloc_compressor(work.level) : nullptr;
    std::unique_lock<std::mutex> hold(work.lock);
    for (;;) {
        work.changed.wait(hold, [] {
            if (work.stop || work.next >= work.entries->size()) return true;
            uint64_t size = (*work.entries)[work.next].size;
            return work.inFlight == 0 || work.inFlight + size <= PACK_MEMORY_BUDGET;
        });
        if (work.stop || work.next >= work.entries->size()) break;
        size_t index = work.next++;
        work.inFlight += (*work.entries)[index].size;
        hold.unlock();
        PackedData packed = {};
        PackEntry(compressor, (*work.entries)[index], packed);
        hold.lock();
        packed.done = true;
        work.packed[index] = std::move(packed);
        work.changed.notify_all();
    }
    if (compressor) libdeflate_free_compressor(compressor);
}

// The DOS date and time of modified, in local time: rounded up to the even
// second as DOS keeps them, no later than latestDate when dateLimited, and
// held within the years DOS dates can hold.
static void DosDateTime(time_t modified, const PackOptions& options, uint16_t& date, uint16_t& time) {
    time_t when = modified + (modified & 1);
    if (options.dateLimited && when > options.latestDate)
        when = options.latestDate - (options.latestDate & 1);
    struct tm local;
    if (!localtime_r(&when, &local) || local.tm_year < 80) {
        date = DOS_FIRST_DATE;
        time = 0;
    } else if (local.tm_year > 207) {
        date = DOS_LAST_DATE;
        time = DOS_LAST_TIME;
    } else {
        date = (uint16_t)((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
        time = (uint16_t)(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    }
}

// True when name needs more than ASCII: it is then written as UTF-8, with
// the flag that says so.
static bool IsUtf8Name(const std::string& name) {
    for (unsigned char c : name)
        if (c >= 0x80) return true;
    return false;
}

// The entry of the archive for a file or folder, without its sizes and
// position.
static ZipEntry EntryFor(const FolderEntry& entry, const PackOptions& options) {
    ZipEntry zip = {};
    zip.name = entry.name;
    zip.flags = IsUtf8Name(entry.name) ? FLAG_UTF8_NAME : 0;
    DosDateTime(entry.modified, options, zip.modDate, zip.modTime);
    zip.externalAttributes = DOS_ATTRIBUTE_ARCHIVE | (entry.directory ? (uint32_t)DOS_ATTRIBUTE_DIRECTORY : 0) |
                             (entry.readOnly ? (uint32_t)DOS_ATTRIBUTE_READ_ONLY : 0);
    return zip;
}

// Checks every entry against the rules of both ways of packing and warns
// of long names. Returns false, with the refusal on stderr, when one fails.
static bool CheckEntries(const char* folder, const std::vector<FolderEntry>& entries) {
    if (entries.empty()) {
        fprintf(stderr, "unspool pack: %s: holds no files or folders to pack\n", folder);
        return false;
    }
    if (entries.size() > PACK_ENTRY_LIMIT) {
        fprintf(stderr, "unspool pack: %s: holds %zu files and empty folders, more than the %u an archive "
                "without ZIP64 can hold\n", folder, entries.size(), (unsigned)PACK_ENTRY_LIMIT);
        return false;
    }
    std::vector<NamedEntry> names;
    for (const FolderEntry& entry : entries) {
        bool utf8 = IsUtf8Name(entry.name);
        std::string problem = EntryNameProblem(entry.name, utf8);
        if (problem.empty() && entry.size >= PACK_SIZE_LIMIT)
            problem = PACK_ENTRY_TOO_LARGE;
        if (!problem.empty()) {
            fprintf(stderr, "unspool pack: %s: entry \"%s\" %s\n", ShownName(entry.path.c_str(), TEXT_UTF8).c_str(),
                    ShownName(entry.name.c_str(), utf8 ? TEXT_UTF8 : TEXT_ANSI).c_str(), problem.c_str());
            return false;
        }
        WarnIfLong(entry.path.c_str(), entry.name, utf8);
        names.push_back({entry.name, entry.directory, utf8});
    }
    std::string clash = CaseClash(names);
    if (!clash.empty()) fprintf(stderr, "unspool pack: %s: %s\n", folder, clash.c_str());
    return clash.empty();
}

// Ends the progress line, so that the message starts a line of its own,
// then prints "unspool pack: where: what" and abandons the output. Returns
// false.
static bool FailWriting(PackOutput& out, const std::string& where, const std::string& what) {
    EndProgressLine();
    fprintf(stderr, "unspool pack: %s: %s\n", where.c_str(), what.c_str());
    AbandonPackOutput(out);
    return false;
}

// Writes every entry, taken in order from the workers, then the central
// directory. Returns false, with a message on stderr, when a file cannot be
// read, the archive would reach 2 GiB or the output cannot be written; the
// output is then abandoned.
static bool WriteEntries(PackOutput& out, const std::vector<FolderEntry>& entries, const PackOptions& options) {
    uint64_t bytes = 0;
    for (const FolderEntry& entry : entries) bytes += entry.size;
    StartByteProgress(stderr, "Packing", entries.size(), bytes);
    std::vector<ZipEntry> written;
    for (size_t i = 0; i < entries.size(); ++i) {
        PackedData packed;
        {
            std::unique_lock<std::mutex> hold(work.lock);
            work.changed.wait(hold, [i] { return work.packed[i].done; });
            packed = std::move(work.packed[i]);
        }
        if (!packed.error.empty()) return FailWriting(out, entries[i].path, packed.error);
        ZipEntry entry = EntryFor(entries[i], options);
        entry.method = packed.method;
        entry.crc32 = packed.crc32;
        entry.compressedSize = (uint32_t)packed.data.size();
        entry.uncompressedSize = (uint32_t)entries[i].size;
        entry.localHeaderOffset = (uint32_t)out.written;
        Bytes header = LocalHeaderBytes(entry);
        if (out.written + header.size() + packed.data.size() >= PACK_SIZE_LIMIT)
            return FailWriting(out, out.path, PACK_ARCHIVE_TOO_LARGE);
        if (!WritePackOutput(out, header.data(), header.size()) ||
            !WritePackOutput(out, packed.data.data(), packed.data.size()))
            return false;
        written.push_back(entry);
        {
            std::lock_guard<std::mutex> hold(work.lock);
            work.inFlight -= entries[i].size;
        }
        work.changed.notify_all();
        AddProgress(1, entries[i].size);
    }
    EndProgressLine();
    Bytes central = CentralDirectoryBytes(written, (uint32_t)out.written);
    if (out.written + central.size() >= PACK_SIZE_LIMIT) return FailWriting(out, out.path, PACK_ARCHIVE_TOO_LARGE);
    return WritePackOutput(out, central.data(), central.size());
}

// Packs every file and empty folder under folder behind stub into outPath
// (mode mode). Returns 0, or 1 with a message on stderr and outPath
// untouched.
int PackFolder(const Bytes& stub, const char* folder, const char* outPath, mode_t mode,
               const PackOptions& options) {
    std::vector<FolderEntry> entries;
    if (!WalkFolder(folder, outPath, entries) || !CheckEntries(folder, entries)) return 1;
    PackOutput out;
    if (!OpenPackOutput(out, outPath, mode) || !WritePackOutput(out, stub.data(), stub.size())) return 1;

    work.entries = &entries;
    work.packed.assign(entries.size(), PackedData());
    work.next = 0;
    work.inFlight = 0;
    work.stop = false;
    work.level = options.level;
    std::vector<std::thread> workers;
    for (int i = 0; i < options.threads && (size_t)i < entries.size(); ++i) workers.emplace_back(CompressWorker);
    bool ok = WriteEntries(out, entries, options);
    {
        std::lock_guard<std::mutex> hold(work.lock);
        work.stop = true;
    }
    work.changed.notify_all();
    for (std::thread& worker : workers) worker.join();
    work.packed.clear();
    return ok && FinishPackOutput(out) ? 0 : 1;
}
