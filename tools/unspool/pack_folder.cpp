// unspool pack from a folder: every file compressed with libdeflate on
// several threads, a large one in pieces joined into one stream, and written
// as it goes in the walk's order, so that the archive depends on the tree
// alone, never on the thread count or their timing.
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
    UNICODE_PATH_FIELD =
        0x7075,   // Info-ZIP's: version 1, the header's name's CRC-32, the UTF-8 name
    DOS_FIRST_DATE = 0 << 9 | 1 << 5 | 1,      // 1980-01-01
    DOS_LAST_DATE = 127 << 9 | 12 << 5 | 31,   // 2107-12-31
    DOS_LAST_TIME = 23 << 11 | 59 << 5 | 29,   // 23:59:58
};

// Memory stays within about 256 MiB whatever the files' sizes: at most
// PACK_MEMORY_BUDGET bytes of pieces are taken by the workers and not yet
// written (a piece and its compressed copy while it is compressed, the copy
// alone after), and there are no more workers than WORKER_MEMORY holds,
// each with its compressor (about 9 MiB at the best levels), its piece and
// the room for the piece compressed.
static const uint64_t PACK_MEMORY_BUDGET = 48u << 20;
static const uint64_t WORKER_MEMORY = 200u << 20;
static const uint64_t COMPRESSOR_MEMORY = 9u << 20;

// What a worker does: a piece of a file (the whole of a small one), or for
// a folder nothing.
struct PackTask {
    size_t entry;
    uint64_t offset;
    uint32_t size;
    bool last;                     // the file's last piece
};

// A piece as a worker made it, waiting to be written.
struct PackedPiece {
    Bytes data;                    // Deflate bytes when deflated, else the piece itself
    bool deflated;
    uint32_t crc32;                // of the piece itself
    std::string error;             // why the file could not be read
    bool done;
};

// The work shared between the writing thread and the compressing ones.
static struct {
    std::mutex lock;
    std::condition_variable changed;
    const std::vector<FolderEntry>* entries;
    std::vector<PackTask> tasks;   // in the order the archive holds them
    std::vector<PackedPiece> packed;
    size_t next;                   // the next task a worker takes
    uint64_t inFlight;             // piece bytes taken and not yet written
    bool stop;
    int level;
} work;

// Reads the bytes of task's piece into data, checking that the file still
// has the size the walk found. Returns "" or why it cannot.
static std::string ReadPiece(const PackTask& task, Bytes& data) {
    const FolderEntry& entry = (*work.entries)[task.entry];
    int fd = open(entry.path.c_str(), O_RDONLY);
    if (fd < 0) return strerror(errno);
    struct stat st;
    std::string error;
    if (fstat(fd, &st) != 0) error = strerror(errno);
    else if ((uint64_t)st.st_size != entry.size) error = "changed while it was being packed";
    data.resize(task.size);
    for (size_t done = 0; error.empty() && done < data.size();) {
        ssize_t got = pread(fd, &data[done], data.size() - done, (off_t)(task.offset + done));
        if (got < 0) error = strerror(errno);
        else if (got == 0) error = "changed while it was being packed";
        done += got > 0 ? (size_t)got : 0;
    }
    close(fd);
    return error;
}

// Reads and compresses one piece: Deflate when that makes it smaller (a
// piece before the last made joinable), else kept as it is.
// libdeflate's level 12 alone: zopfli as a second pass makes 100 MB of shared
// libraries at best 0.9% smaller (blocks unlimited, 15 iterations) for 67
// times the processor time, and 0.3% at 23 times (bench/pack-bench has the
// figures).
static void PackPiece(libdeflate_compressor* compressor, const PackTask& task,
                      PackedPiece& packed) {
    packed.deflated = false;
    packed.crc32 = 0;
    if ((*work.entries)[task.entry].directory) return;
    if (work.level > 0 && !compressor) {
        packed.error = "no memory for the compressor";
        return;
    }
    Bytes contents;
    packed.error = ReadPiece(task, contents);
    if (!packed.error.empty()) return;
    packed.crc32 = libdeflate_crc32(0, contents.data(), contents.size());
    if (work.level > 0 && contents.size() > 1) {
        packed.data.resize(contents.size() - 1);   // room for anything smaller than the piece
        size_t size = libdeflate_deflate_compress(compressor, contents.data(), contents.size(),
                                                  packed.data.data(), packed.data.size());
        packed.data.resize(size);
        if (size > 0 && (task.last || MakeJoinable(packed.data)) &&
            packed.data.size() < contents.size()) {
            packed.data.shrink_to_fit();
            packed.deflated = true;
            return;
        }
    }
    packed.data.swap(contents);
}

// A compressing thread: takes tasks in their order while the bytes in
// flight stay within the budget (one piece alone may pass it), until all
// are taken or the writer stops.
static void CompressWorker() {
    libdeflate_compressor* compressor =
        work.level > 0 ? libdeflate_alloc_compressor(work.level) : nullptr;
    std::unique_lock<std::mutex> hold(work.lock);
    for (;;) {
        work.changed.wait(hold, [] {
            if (work.stop || work.next >= work.tasks.size()) return true;
            return work.inFlight == 0 ||
                   work.inFlight + work.tasks[work.next].size <= PACK_MEMORY_BUDGET;
        });
        if (work.stop || work.next >= work.tasks.size()) break;
        size_t index = work.next++;
        work.inFlight += work.tasks[index].size;
        hold.unlock();
        PackedPiece packed = {};
        PackPiece(compressor, work.tasks[index], packed);
        hold.lock();
        packed.done = true;
        work.packed[index] = std::move(packed);
        work.changed.notify_all();
    }
    if (compressor) libdeflate_free_compressor(compressor);
}

// The tasks of entries: one for each folder and each piece of each file.
// A mid-sized file is in pieces too: whole files up to 8 MiB made 100 MB of
// shared libraries only 0.04% smaller, and their packing 1.5 times as long
// with one thread on each large file.
static std::vector<PackTask> TasksOf(const std::vector<FolderEntry>& entries) {
    std::vector<PackTask> tasks;
    for (size_t i = 0; i < entries.size(); ++i) {
        uint64_t size = entries[i].size, offset = 0;
        do {
            uint64_t limit = PACK_PIECE_SIZE;
            uint32_t piece = (uint32_t)(size - offset < limit ? size - offset : limit);
            bool last = offset + piece == size;
            tasks.push_back({i, offset, piece, last});
            offset += piece;
        } while (offset < size);
    }
    return tasks;
}

// The DOS date and time of modified, in local time, or in UTC when
// SOURCE_DATE_EPOCH is set (so that the archive does not depend on the time
// zone): rounded up to the even second as DOS keeps them, no later than
// latestDate when dateLimited, and held within the years DOS dates can hold.
static void DosDateTime(time_t modified, const PackOptions& options, uint16_t& date,
                        uint16_t& time) {
    time_t when = modified + (modified & 1);
    if (options.dateLimited && when > options.latestDate)
        when = options.latestDate - (options.latestDate & 1);
    struct tm local;
    bool known = options.dateLimited ? gmtime_r(&when, &local) != nullptr
                                     : localtime_r(&when, &local) != nullptr;
    if (!known || local.tm_year < 80) {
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

// The Unix mode the archive gives an entry, as Info-ZIP's zip records it:
// the kind, and permissions made from what the tree says of its owner
// alone, so that the archive does not depend on the umask.
static uint32_t UnixMode(const FolderEntry& entry) {
    if (entry.directory) return S_IFDIR | 0755;
    return S_IFREG | (entry.readOnly ? 0444 : 0644) | (entry.executable ? 0111 : 0);
}

// The entry of the archive for a file or folder, without its sizes and
// position. A UTF-8 name also goes into a Unicode Path field, for readers
// that do not look at flag bit 11.
static ZipEntry EntryFor(const FolderEntry& entry, const PackOptions& options) {
    ZipEntry zip = {};
    zip.name = entry.name;
    DosDateTime(entry.modified, options, zip.modDate, zip.modTime);
    zip.externalAttributes = UnixMode(entry) << 16 |
                             (entry.directory ? (uint32_t)DOS_ATTRIBUTE_DIRECTORY : 0) |
                             (entry.readOnly ? (uint32_t)DOS_ATTRIBUTE_READ_ONLY : 0);
    if (!IsUtf8Name(entry.name)) return zip;
    zip.flags = FLAG_UTF8_NAME;
    uint32_t crc = libdeflate_crc32(0, entry.name.data(), entry.name.size());
    size_t size = 5 + entry.name.size();
    uint8_t head[9] = {(uint8_t)UNICODE_PATH_FIELD,
                       (uint8_t)(UNICODE_PATH_FIELD >> 8),
                       (uint8_t)size,
                       (uint8_t)(size >> 8),
                       1,
                       (uint8_t)crc,
                       (uint8_t)(crc >> 8),
                       (uint8_t)(crc >> 16),
                       (uint8_t)(crc >> 24)};
    zip.extra.assign(head, head + sizeof head);
    zip.extra.insert(zip.extra.end(), entry.name.begin(), entry.name.end());
    return zip;
}

// Checks every entry against the rules of both ways of packing and warns
// of long names. Returns false, with every refusal on stderr, when one fails.
static bool CheckEntries(const char* folder, const std::vector<FolderEntry>& entries) {
    if (entries.empty()) {
        fprintf(stderr, "unspool pack: %s: holds no files or folders to pack\n", folder);
        return false;
    }
    bool passed = true;
    if (entries.size() > PACK_ENTRY_LIMIT) {
        fprintf(stderr,
                "unspool pack: %s: holds %zu files and empty folders, more than the %u an archive "
                "without ZIP64 can hold\n",
                folder, entries.size(), (unsigned)PACK_ENTRY_LIMIT);
        passed = false;
    }
    std::vector<NamedEntry> names;
    for (const FolderEntry& entry : entries) {
        bool utf8 = IsUtf8Name(entry.name);
        std::string problem = EntryNameProblem(entry.name, utf8);
        if (problem.empty() && entry.size >= PACK_SIZE_LIMIT)
            problem = PACK_ENTRY_TOO_LARGE;
        if (!problem.empty()) {
            fprintf(stderr, "unspool pack: %s: entry \"%s\" %s\n",
                    ShownName(entry.path.c_str(), TEXT_UTF8).c_str(),
                    ShownName(entry.name.c_str(), utf8 ? TEXT_UTF8 : TEXT_ANSI).c_str(),
                    problem.c_str());
            passed = false;
            continue;
        }
        WarnIfLong(entry.path.c_str(), entry.name, utf8);
        names.push_back({entry.name, entry.directory, utf8});
    }
    std::string clash = CaseClash(names);
    if (!clash.empty()) fprintf(stderr, "unspool pack: %s: %s\n", folder, clash.c_str());
    return passed && clash.empty();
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

// Waits for task index to be packed and takes it.
static PackedPiece TakePacked(size_t index) {
    std::unique_lock<std::mutex> hold(work.lock);
    work.changed.wait(hold, [index] { return work.packed[index].done; });
    return std::move(work.packed[index]);
}

// Gives the budget back for a task that is written.
static void ReleaseTask(size_t index) {
    {
        std::lock_guard<std::mutex> hold(work.lock);
        work.inFlight -= work.tasks[index].size;
    }
    work.changed.notify_all();
}

// The bytes that stand for a packed piece in an entry of method: its
// Deflate bytes, or the piece itself, as stored blocks in a deflated entry.
// An entry is stored when its first piece does not shrink; a later piece
// that did is then read again. Returns "" or why the file cannot be read.
static std::string PieceBytes(const PackTask& task, uint16_t method, PackedPiece& packed,
                              Bytes& bytes) {
    if (method == METHOD_DEFLATED && packed.deflated) {
        bytes.swap(packed.data);
    } else if (method == METHOD_DEFLATED) {
        AppendStoredBlocks(bytes, packed.data.data(), packed.data.size(), task.last);
    } else if (packed.deflated) {
        std::string error = ReadPiece(task, bytes);
        if (error.empty() && libdeflate_crc32(0, bytes.data(), bytes.size()) != packed.crc32)
            error = "changed while it was being packed";
        return error;
    } else {
        bytes.swap(packed.data);
    }
    return "";
}

// Writes every entry, its pieces taken in order from the workers, then the
// central directory, into entries (as written). Returns false, with a
// message on stderr, when a file cannot be read, the archive would reach
// 2 GiB or the output cannot be written; the output is then abandoned.
static bool WriteEntries(PackOutput& out, const std::vector<FolderEntry>& entries,
                         const PackOptions& options, std::vector<ZipEntry>& written) {
    uint64_t total = 0;
    for (const FolderEntry& entry : entries) total += entry.size;
    StartByteProgress(stderr, "Packing", entries.size(), total);
    for (size_t t = 0; t < work.tasks.size();) {
        size_t index = work.tasks[t].entry;
        ZipEntry entry = EntryFor(entries[index], options);
        entry.uncompressedSize = (uint32_t)entries[index].size;
        entry.localHeaderOffset = (uint32_t)out.written;
        Bytes header = LocalHeaderBytes(entry);   // again once the sizes are known
        if (!WritePackOutput(out, header.data(), header.size())) return false;
        for (bool first = true; t < work.tasks.size() && work.tasks[t].entry == index;
             ++t, first = false) {
            const PackTask& task = work.tasks[t];
            PackedPiece packed = TakePacked(t);
            if (!packed.error.empty()) return FailWriting(out, entries[index].path, packed.error);
            if (first) entry.method = packed.deflated ? METHOD_DEFLATED : METHOD_STORED;
            entry.crc32 = first ? packed.crc32 : CombineCrc32(entry.crc32, packed.crc32, task.size);
            Bytes bytes;
            std::string error = PieceBytes(task, entry.method, packed, bytes);
            if (!error.empty()) return FailWriting(out, entries[index].path, error);
            if (out.written + bytes.size() >= PACK_SIZE_LIMIT)
                return FailWriting(out, out.path, PACK_ARCHIVE_TOO_LARGE);
            if (!WritePackOutput(out, bytes.data(), bytes.size())) return false;
            entry.compressedSize += (uint32_t)bytes.size();
            ReleaseTask(t);
            AddProgress(task.last ? 1 : 0, task.size);
        }
        header = LocalHeaderBytes(entry);
        if (!RewritePackOutput(out, entry.localHeaderOffset, header.data(), header.size()))
            return false;
        written.push_back(entry);
    }
    EndProgressLine();
    Bytes central = CentralDirectoryBytes(written, (uint32_t)out.written);
    if (out.written + central.size() >= PACK_SIZE_LIMIT)
        return FailWriting(out, out.path, PACK_ARCHIVE_TOO_LARGE);
    return WritePackOutput(out, central.data(), central.size());
}

// Packs every file and empty folder under folder behind stub into outPath
// (mode mode). Returns 0, 2 when an entry is refused, or 1 when the output
// cannot be made, each with a message on stderr and outPath untouched.
int PackFolder(const Bytes& stub, const char* folder, const char* outPath, mode_t mode,
               const PackOptions& options) {
    std::vector<FolderEntry> entries;
    bool walked = WalkFolder(folder, outPath, entries);
    bool passed = (walked || !entries.empty()) && CheckEntries(folder, entries);
    if (!walked || !passed) return 2;
    PackOutput out;
    if (!OpenPackOutput(out, outPath, mode) || !WritePackOutput(out, stub.data(), stub.size()))
        return 1;

    work.entries = &entries;
    work.tasks = TasksOf(entries);
    work.packed.assign(work.tasks.size(), PackedPiece());
    work.next = 0;
    work.inFlight = 0;
    work.stop = false;
    work.level = options.level;
    std::vector<std::thread> workers;
    uint64_t most = WORKER_MEMORY / (COMPRESSOR_MEMORY + 2 * PACK_PIECE_SIZE);
    for (uint64_t i = 0; i < (uint64_t)options.threads && i < most && i < work.tasks.size(); ++i)
        workers.emplace_back(CompressWorker);
    std::vector<ZipEntry> written;
    bool ok = WriteEntries(out, entries, options, written);
    {
        std::lock_guard<std::mutex> hold(work.lock);
        work.stop = true;
    }
    work.changed.notify_all();
    for (std::thread& worker : workers) worker.join();
    work.packed.clear();
    work.tasks.clear();
    std::vector<std::string> names;
    for (const ZipEntry& entry : written) names.push_back(entry.name);
    if (ok) ok = CheckOutputReadsBack(out, out.written - END_RECORD_SIZE, names);
    return ok && FinishPackOutput(out) ? 0 : 1;
}
