// Host file layer: the DOS-flavoured C library over POSIX, with drive C: as
// the root and names blind to case, as DOS and Windows have them. Beneath the
// folder the program has entered, Windows' own rules hold: the characters a
// name cannot hold, the length of a path, the running program's file that
// cannot be written; and no symbolic link is ever followed there.
#include "frame/host_layer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include "format/windows_names.h"
#include "frame/state.h"

enum { CLOCK_TICK_NS = 20 * 1000 * 1000 };   // longer than the file system clock's step

static bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// True when the names kept for a directory that stat found as st still
// stand for it.
static bool StillKnown(const HostDirectory& known, const struct stat& st) {
    if (known.names.empty() || known.device != st.st_dev || known.inode != st.st_ino ||
        !SameTime(known.modified, st.st_mtim))
        return false;
    long long since = (long long)(known.read.tv_sec - st.st_mtim.tv_sec) * 1000000000LL +
                      (known.read.tv_nsec - st.st_mtim.tv_nsec);
    return known.madeHere || since > CLOCK_TICK_NS;
}

// The spelling under which directory holds an entry named part (a text in
// coding) without regard to case, as Windows compares names, or "" when it
// holds none or is no directory (*isDirectory, when given, tells which).
// The names found there are read as UTF-8 where they are valid UTF-8 and
// in the ANSI code page where not, as the program wrote them. The
// directory's names are read once and kept while it stays as it was, so
// that a walk of many names through one directory reads it once rather
// than once per name.
static std::string SpellingInDirectory(const std::string& directory, const std::string& part,
                                       TextCoding coding, bool* isDirectory = nullptr) {
    std::string folded = WindowsCaseKey(part, coding == TEXT_UTF8);
    const char* path = directory.empty() ? "." : directory.c_str();
    struct stat st;
    bool listed = stat(path, &st) == 0 && S_ISDIR(st.st_mode);
    if (isDirectory) *isDirectory = listed;
    if (!listed) return "";
    HostDirectory& known = hostLayer.directories[directory];
    if (!StillKnown(known, st)) {
        known.device = st.st_dev;
        known.inode = st.st_ino;
        known.modified = st.st_mtim;
        clock_gettime(CLOCK_REALTIME, &known.read);
        known.madeHere = false;
        known.names.clear();
        DIR* dir = opendir(path);   // of equal keys the first, as readdir gives them
        for (struct dirent* e; dir && (e = readdir(dir));)
            known.names.emplace(WindowsCaseKey(e->d_name, true), e->d_name);
        if (dir) closedir(dir);
    }
    auto found = known.names.find(folded);
    return found == known.names.end() ? "" : found->second;
}

// Tells the kept names of the directory that holds path that the program
// has just made path, which was not there before, so that the directory need not be read again. A
// change by another in the same tick of the file system's clock goes
// unseen until the directory changes again.
static void NoteMade(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    auto known = hostLayer.directories.find(directory);
    if (known == hostLayer.directories.end()) return;
    struct stat st;
    if (name.empty() || stat(directory.empty() ? "." : directory.c_str(), &st) != 0) {
        hostLayer.directories.erase(known);
        return;
    }
    // path is new, so the names were looked at just before it was made.
    known->second.modified = st.st_mtim;
    known->second.madeHere = true;
    known->second.names.emplace(WindowsCaseKey(name, true), name);
}

void HostForgetDirectories() { hostLayer.directories.clear(); }

// DOS names are blind to case: a component that does not exist as spelled
// takes the spelling of an entry of its directory that matches without
// regard to case. Components after the first one that matches nothing are
// kept as they are (a file or directory about to be made). *found tells
// whether the path returned names something (as lstat sees it).
static std::string MatchCase(const std::string& path, TextCoding coding, bool* found) {
    struct stat st;
    *found = !path.empty() && lstat(path.c_str(), &st) == 0;
    if (path.empty() || *found) return path;
    // Most often only the last component is new or spelled otherwise; when
    // the directory above it is not there as spelled, every component is matched.
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && slash + 1 < path.size()) {
        std::string directory = path.substr(0, slash + 1);
        bool isDirectory;
        std::string spelling =
            SpellingInDirectory(directory, path.substr(slash + 1), coding, &isDirectory);
        *found = !spelling.empty();
        if (isDirectory) return directory + (*found ? spelling : path.substr(slash + 1));
    }
    if (slash == std::string::npos) {
        std::string spelling = SpellingInDirectory("", path, coding);
        *found = !spelling.empty();
        return *found ? spelling : path;
    }
    std::string done;
    size_t start = 0;
    if (path[0] == '/') { done = "/"; start = 1; }
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        std::string candidate = done + part;
        if (!part.empty() && lstat(candidate.c_str(), &st) != 0) {
            std::string spelling = SpellingInDirectory(done, part, coding);
            if (spelling.empty()) return candidate + path.substr(end);
            candidate = done + spelling;
        }
        done = candidate;
        if (end == path.size()) break;
        done += '/';
        start = end + 1;
    }
    *found = true;
    return done;
}

// The POSIX spelling of a DOS path, before its case is matched.
static std::string PosixSpelling(const char* dosPath) {
    std::string path(dosPath);
    if (path.size() >= 2 && (path[0] == 'C' || path[0] == 'c') && path[1] == ':') {
        path.erase(0, 2);   // C:NAME stays relative to the current directory
        if (path.empty()) path = "/";
    }
    for (char& c : path) if (c == '\\') c = '/';
    return path;
}

// HostPath of a text in coding, with *found telling whether the path names
// something.
static std::string HostPathFound(const char* dosPath, TextCoding coding, bool* found) {
    return MatchCase(PosixSpelling(dosPath), coding, found);
}

std::string HostPath(const char* dosPath) {
    bool found;
    return HostPathFound(dosPath, TEXT_ANSI, &found);
}

// ---- beneath the folder entered ---------------------------------------------

// Notes why a call was refused by a rule of Windows or of the links, for
// HostRefusal, with errno set to match; returns -1 for the caller to return.
static int Refuse(const char* why, int error) {
    hostLayer.refusal = why;
    errno = error;
    return -1;
}

const char* HostRefusal() { return hostLayer.refusal; }

// True when host (a path as MatchCase gives it) lies beneath the folder the
// program entered with _chdir, with its part below that folder in
// *relative. Before the program enters a folder nothing lies beneath one,
// so that the folders of the destination itself are made as the user
// named them, links and all.
static bool BeneathEntered(const std::string& host, std::string* relative) {
    const std::string& entered = hostLayer.entered;
    if (entered.empty() || host.empty()) return false;
    if (host[0] != '/') {
        *relative = host;
        return true;
    }
    std::string prefix = entered == "/" ? entered : entered + "/";
    if (host.size() <= prefix.size() || host.compare(0, prefix.size(), prefix) != 0) return false;
    *relative = host.substr(prefix.size());
    return true;
}

// Applies Windows' rules to relative, a path in coding beneath the folder
// entered, of a file or, with folder, of a folder: no component holds a
// character that Windows names cannot hold, and the path fits a Windows
// path under the folder entered. Returns true, or false with the refusal
// noted.
static bool MeetsWindowsRules(const std::string& relative, TextCoding coding, bool folder) {
    if (WindowsNameFaultOf(relative) == WINDOWS_NAME_RESERVED) {
        Refuse("Windows file names cannot hold < > : \" | ? * or control characters", EINVAL);
        return false;
    }
    const std::string& entered = hostLayer.entered;
    bool utf8 = coding == TEXT_UTF8;
    size_t destination =
        2 + WindowsLength(entered, utf8) + (entered == "/" ? 0 : 1);   // "C:", its "\"
    if (!FitsWindowsPath(destination, folder ? relative + "/" : relative, utf8)) {
        Refuse("its path is longer than Windows allows (259 characters, 247 for a folder)",
               ENAMETOOLONG);
        return false;
    }
    return true;
}

static const char* const LINK_ON_PATH = "a symbolic link stands where one of its folders goes";

// Forgets the folder OpenParentBeneath keeps open.
static void ForgetParent() {
    if (hostLayer.parent.handle >= 0) close(hostLayer.parent.handle);
    hostLayer.parent = HostLayer::Parent();
}

// Opens, one by one and following no link, the folders of relative above
// its last component, which goes to *leaf. Returns the descriptor of the
// last folder (AT_FDCWD when there is none), or -1 with the refusal noted
// when a link or anything but a folder stands in the way. The last folder
// opened stays open, for the layer to close, so that the entries of one
// folder, which mostly come together, walk the path once between them.
static int OpenParentBeneath(const std::string& relative, std::string* leaf) {
    size_t slash = relative.find_last_of('/');
    *leaf = slash == std::string::npos ? relative : relative.substr(slash + 1);
    if (slash == std::string::npos) return AT_FDCWD;
    std::string folder = relative.substr(0, slash);
    HostLayer::Parent& kept = hostLayer.parent;
    if (kept.handle >= 0 && kept.path == folder) return kept.handle;
    int directory = AT_FDCWD;
    size_t start = 0;
    if (kept.handle >= 0 && folder.compare(0, kept.path.size() + 1, kept.path + "/") == 0) {
        directory = kept.handle;   // a folder below the one kept: the walk goes on from it
        start = kept.path.size() + 1;
        kept = HostLayer::Parent();
    }
    ForgetParent();
    for (size_t end; start <= folder.size(); start = end + 1) {
        end = folder.find('/', start);
        if (end == std::string::npos) end = folder.size();
        std::string part = folder.substr(start, end - start);
        if (part.empty() || part == ".") continue;
        int next = openat(directory, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int error = errno;
        if (directory != AT_FDCWD) close(directory);
        if (next < 0) {
            struct stat st;
            if ((error == ELOOP || error == ENOTDIR) &&
                lstat(folder.substr(0, end).c_str(), &st) == 0 && S_ISLNK(st.st_mode))
                return Refuse(LINK_ON_PATH, ENOTDIR);
            errno = error;
            return -1;
        }
        directory = next;
    }
    if (directory != AT_FDCWD) hostLayer.parent = {folder, directory};
    return directory;
}

// True when st is the program's own file, which it runs from and reads.
static bool IsProgramFile(const struct stat& st) {
    const HostLayer::FileIdentity& own = hostLayer.programFile;
    return own.known && own.device == st.st_dev && own.inode == st.st_ino;
}

static const char* const PROGRAM_FILE =
    "it is the SFX being extracted, which cannot be written while it runs";

// ---- gathered writes --------------------------------------------------------

// Writes what waits for the file being written. Returns true, or false (with
// errno) when the file takes less, the rest then dropped.
static bool FlushGathered() {
    HostLayer::Gathered& g = hostLayer.gathered;
    size_t done = 0;
    while (done < g.count) {
        ssize_t written = write(g.handle, g.bytes.data() + done, g.count - done);
        if (written <= 0) {
            if (written == 0) errno = ENOSPC;
            break;
        }
        done += (size_t)written;
    }
    bool whole = done == g.count;
    g.count = 0;
    return whole;
}

void HostFlushWrites() { FlushGathered(); }

void HostReleaseFiles() {
    FlushGathered();
    ForgetParent();
}

// Flushes what waits when handle is the file being written, before a call
// that looks at or changes the file.
static void FlushIfGathered(int handle) {
    if (handle == hostLayer.gathered.handle) FlushGathered();
}

// ---- files ------------------------------------------------------------------

// The program takes a handle below 1 as a failure; POSIX gives 0 to 2 to the
// standard streams, so a file's handle is 3 or more. The program's own file
// is known by its device and inode from here on.
int _open(const char* path, int flags, ...) {
    int handle = open(HostPath(path).c_str(), flags & ~O_BINARY);
    struct stat st;
    if (handle >= 0 && strcmp(path, state.archivePath) == 0 && fstat(handle, &st) == 0) {
        hostLayer.programFile = {true, st.st_dev, st.st_ino};
        hostLayer.readAhead = HostLayer::ReadAhead();
        hostLayer.readAhead.handle = handle;
    }
    return handle;
}

// Fails as open with O_EXCL fails on a name that is taken.
static int Exists() {
    errno = EEXIST;
    return -1;
}

// Makes leaf in directory a new file (O_EXCL) or truncates it (O_TRUNC),
// following no link: a link in its place is replaced by the file, never
// written through. The program's own file is not touched.
static int CreateInDirectory(int directory, const std::string& leaf, int how, mode_t mode) {
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    struct stat st;
    if (how == O_TRUNC && fstatat(directory, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (IsProgramFile(st)) return Refuse(PROGRAM_FILE, ETXTBSY);
        if (S_ISLNK(st.st_mode)) {
            if (unlinkat(directory, leaf.c_str(), 0) != 0) return -1;
            how = O_EXCL;   // what takes its place meanwhile is left alone
        }
    }
    return openat(directory, leaf.c_str(), flags | how, mode);
}

// Creates path, a text in coding, for writing, with O_TRUNC or O_EXCL as how
// says: an existing file of any spelling is truncated or, with O_EXCL, left
// alone (-1). Beneath the folder entered, Windows' rules and the rules on
// links hold (see CreateInDirectory).
static int CreateHostFile(const char* path, TextCoding coding, int permission, int how) {
    if (hostLayer.recording) hostUi.createCalls.push_back(path);
    FlushGathered();
    hostLayer.refusal = nullptr;
    mode_t mode = (0444 | ((permission & S_IWRITE) ? 0222 : 0)) & ~0022;
    bool existed;
    std::string host = HostPathFound(path, coding, &existed);
    std::string relative, leaf;
    int handle;
    if (BeneathEntered(host, &relative)) {
        if (!MeetsWindowsRules(relative, coding, false)) return -1;
        if (existed && how == O_EXCL) return Exists();
        int directory = OpenParentBeneath(relative, &leaf);
        if (directory == -1) return -1;
        handle = CreateInDirectory(directory, leaf, how, mode);
    } else {
        if (existed && how == O_EXCL) return Exists();
        struct stat st;
        if (how == O_TRUNC && stat(host.c_str(), &st) == 0 && IsProgramFile(st))
            return Refuse(PROGRAM_FILE, ETXTBSY);
        handle = open(host.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | how, mode);
    }
    if (handle < 0) return -1;
    if (!existed) NoteMade(host);
    if (hostLayer.recording) hostLayer.createdNames[handle] = path;
    hostLayer.gathered.handle = handle;   // a new or emptied file: written from its start
    hostLayer.gathered.position = 0;
    return handle;
}

int _creat(const char* path, int permission) {
    return CreateHostFile(path, TEXT_ANSI, permission, O_TRUNC);
}
int CreateFileIn(const char* path, TextCoding coding) {
    return CreateHostFile(path, coding, S_IREAD | S_IWRITE, O_TRUNC);
}
int CreateNewFileIn(const char* path, TextCoding coding) {
    return CreateHostFile(path, coding, S_IREAD | S_IWRITE, O_EXCL);
}

int _setmode(int handle, int) {
    FlushIfGathered(handle);
    return fcntl(handle, F_GETFD) == -1 ? -1 : 0;
}

// The program reads its own file in blocks of 2 KiB and in longer runs of
// them, each a system call; the host reads it ahead in runs of
// READ_AHEAD_SIZE while the reads follow on from each other, and hands out
// the same bytes. A read after a seek outside the run goes to the file as
// asked, so that entries reached out of order read no more than before, and
// so does a read of DIRECT_READ_SIZE or more (a stored entry's window, a
// long entry's run of blocks), which costs less as one system call than as
// a copy out of the run.
enum { READ_AHEAD_SIZE = 256 * 1024, DIRECT_READ_SIZE = 32 * 1024 };

// Where the program's reads of its own file have got to.
static int64_t ReadAheadPosition() {
    const HostLayer::ReadAhead& r = hostLayer.readAhead;
    return r.end - (int64_t)(r.count - r.at);
}

long _lseek(int handle, long offset, int origin) {
    FlushIfGathered(handle);
    HostLayer::ReadAhead& r = hostLayer.readAhead;
    if (handle == r.handle && origin != SEEK_END) {
        int64_t target = origin == SEEK_SET ? offset : ReadAheadPosition() + offset;
        if (target >= r.end - (int64_t)r.count && target <= r.end) {   // within the run read
            r.at = (size_t)(target - (r.end - (int64_t)r.count));
            return (long)target;
        }
        r.at = r.count = 0;
        r.following = false;
        off_t position = lseek(handle, (off_t)target, SEEK_SET);
        if (position >= 0) r.end = position;   // else the file stays where the run ended
        return (long)position;
    }
    if (handle == r.handle) r.at = r.count = 0, r.following = false;
    long position = (long)lseek(handle, offset, origin);
    if (handle == r.handle) r.end = position;
    if (handle == hostLayer.gathered.handle && position >= 0)
        hostLayer.gathered.position = (uint64_t)position;
    return position;
}

// read(2), but for the bytes from hostLayer.readFailure on (HostFailReadsAt).
static ssize_t ReadFile(int handle, void* buffer, size_t count) {
    long failure = hostLayer.readFailure;
    if (failure < 0) return read(handle, buffer, count);
    off_t position = lseek(handle, 0, SEEK_CUR);
    if (position >= failure) {
        errno = EIO;
        return -1;
    }
    return read(handle, buffer, std::min(count, (size_t)(failure - position)));
}

void HostFailReadsAt(long position) { hostLayer.readFailure = position; }

// Reads count bytes of the program's own file from the run read ahead,
// reading on as needed; returns the bytes delivered, or what read gave
// when it gave none.
static int ReadAhead(uint8_t* buffer, unsigned count) {
    HostLayer::ReadAhead& r = hostLayer.readAhead;
    if (r.bytes.size() != READ_AHEAD_SIZE) r.bytes.resize(READ_AHEAD_SIZE);
    size_t done = 0;
    ssize_t got = 0;
    while (done < count) {
        if (r.at < r.count) {
            size_t take = std::min((size_t)count - done, r.count - r.at);
            memcpy(buffer + done, r.bytes.data() + r.at, take);
            r.at += take;
            done += take;
            continue;
        }
        bool direct = !r.following || count - done >= DIRECT_READ_SIZE;
        got = direct ? ReadFile(r.handle, buffer + done, count - done)
                     : ReadFile(r.handle, r.bytes.data(), READ_AHEAD_SIZE);
        if (got <= 0) break;
        r.end += got;
        r.following = true;
        if (direct) {
            done += (size_t)got;
        } else {
            r.at = 0;
            r.count = (size_t)got;
        }
    }
    return done > 0 ? (int)done : (int)got;
}

int _read(int handle, void* buffer, unsigned count) {
    FlushIfGathered(handle);
    if (handle == hostLayer.readAhead.handle) return ReadAhead((uint8_t*)buffer, count);
    return (int)ReadFile(handle, buffer, count);
}

int _close(int handle) {
    hostLayer.createdNames.erase(handle);
    if (handle == hostLayer.readAhead.handle) {   // the extraction is over
        hostLayer.readAhead = HostLayer::ReadAhead();
        ForgetParent();
    }
    if (handle == hostLayer.gathered.handle) {
        FlushGathered();
        hostLayer.gathered.handle = -1;
    }
    return close(handle);
}

void HostLimitWrites(long bytes, bool whole) {
    hostLayer.writeAllowance = bytes;
    hostLayer.writesWhole = whole;
}

// The program writes an entry in pieces of 2 KiB to 32 KiB, which the host's
// file systems take far more slowly than long runs: the file being written
// gets its bytes gathered into runs of GATHER_SIZE. So that a failure is
// still seen by a write of the entry, as on Windows, the run goes out at
// once when the file reaches the entry's declared size; any other call on
// the file writes what waits first.
static int GatherWrite(const void* buffer, unsigned count) {
    enum { GATHER_SIZE = 256 * 1024 };   // longer runs gain nothing but cache misses
    HostLayer::Gathered& g = hostLayer.gathered;
    if (g.bytes.size() != GATHER_SIZE) g.bytes.resize(GATHER_SIZE);
    if (g.count + count > GATHER_SIZE && !FlushGathered()) return -1;
    int written;
    if (count >= GATHER_SIZE) {
        written = (int)write(g.handle, buffer, count);
    } else {
        memcpy(g.bytes.data() + g.count, buffer, count);
        g.count += count;
        written = (int)count;
    }
    if (written > 0) g.position += (uint64_t)written;
    bool entryDone = g.handle == state.outFile && g.position == (uint32_t)state.progressTotal;
    if ((g.count == GATHER_SIZE || entryDone) && !FlushGathered()) return -1;
    return written;
}

int _write(int handle, const void* buffer, unsigned count) {
    if (handle == HOST_SINK_HANDLE) return (int)count;
    long& allowance = hostLayer.writeAllowance;
    unsigned take = count;
    if (allowance >= 0 && (long)take > allowance) {
        if (hostLayer.writesWhole) {
            errno = ENOSPC;   // the full disk that the limit stands for
            return -1;
        }
        take = (unsigned)allowance;
    }
    if (take == 0 && count != 0) return 0;
    int written = handle == hostLayer.gathered.handle ? GatherWrite(buffer, take)
                                                      : (int)write(handle, buffer, take);
    if (written > 0 && allowance >= 0) allowance -= written;
    return written;
}

// The DOS status of what st describes, where a link counts as a file.
static void StatusOf(const struct stat& st, struct _stat* status) {
    status->st_size = (long)st.st_size;
    status->st_mode = S_ISLNK(st.st_mode) ? (S_IFREG | (st.st_mode & 07777)) : st.st_mode;
}

// As the Windows C runtime's: a trailing separator is refused (DOCS\ is not
// found, DOCS is), except after a root (\, C:\). Beneath the folder entered
// a link is not followed: it is a file there, whatever it points at.
static int StatHostFile(const char* path, TextCoding coding, struct _stat* status) {
    hostLayer.refusal = nullptr;
    size_t length = strlen(path);
    bool root = length == 1 || (length == 3 && path[1] == ':');
    if (length > 0 && (path[length - 1] == '\\' || path[length - 1] == '/') && !root) return -1;
    bool found;
    std::string host = HostPathFound(path, coding, &found);
    std::string relative, leaf;
    struct stat st;
    if (!BeneathEntered(host, &relative)) {
        if (!found || stat(host.c_str(), &st) != 0) return -1;
        StatusOf(st, status);
        return 0;
    }
    if (!MeetsWindowsRules(relative, coding, false) || !found) return -1;
    int directory = OpenParentBeneath(relative, &leaf);
    if (directory == -1) return -1;
    int result = fstatat(directory, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW);
    if (result != 0) return -1;
    if (S_ISLNK(st.st_mode))
        Refuse("a symbolic link stands in its place", ENOTDIR);   // for a folder's
    StatusOf(st, status);
    return 0;
}

int _stat(const char* path, struct _stat* status) { return StatHostFile(path, TEXT_ANSI, status); }
int StatIn(const char* path, TextCoding coding, struct _stat* status) {
    return StatHostFile(path, coding, status);
}

// Makes the folder path, a text in coding; beneath the folder entered, by
// Windows' rules and through no link.
static int MakeHostDirectory(const char* path, TextCoding coding) {
    if (hostLayer.recording) hostUi.mkdirCalls.push_back(path);
    hostLayer.refusal = nullptr;
    bool found;
    std::string host = HostPathFound(path, coding, &found);
    if (found) return Exists();   // as mkdir would say, without asking again
    std::string relative, leaf;
    if (BeneathEntered(host, &relative)) {
        if (!MeetsWindowsRules(relative, coding, true)) return -1;
        int directory = OpenParentBeneath(relative, &leaf);
        if (directory == -1) return -1;
        int result = mkdirat(directory, leaf.c_str(), 0777);
        if (result != 0) return -1;
    } else if (mkdir(host.c_str(), 0777) != 0) {
        return -1;
    }
    NoteMade(host);
    return 0;
}

int _mkdir(const char* path) { return MakeHostDirectory(path, TEXT_ANSI); }
int MakeDirectoryIn(const char* path, TextCoding coding) { return MakeHostDirectory(path, coding); }

// Enters path; the folder entered is the one that Windows' rules and the
// rules on links hold beneath.
int _chdir(const char* path) {
    std::string host = HostPath(path);
    if (chdir(host.c_str()) != 0) return -1;
    char cwd[4096];
    hostLayer.entered = host[0] == '/' ? host : getcwd(cwd, sizeof cwd) ? cwd : "";
    while (hostLayer.entered.size() > 1 && hostLayer.entered.back() == '/')
        hostLayer.entered.pop_back();
    HostForgetDirectories();   // they were kept by paths relative to the old one
    ForgetParent();
    return 0;
}

int _getdrive() { return 3; }
int _chdrive(int drive) { return drive == 3 ? 0 : -1; }

char* _getdcwd(int drive, char* buffer, int length) {
    char cwd[4096];
    if (drive != 0 && drive != 3) return nullptr;
    if (!getcwd(cwd, sizeof cwd)) return nullptr;
    std::string dos = std::string("C:") + cwd;
    for (char& c : dos) if (c == '/') c = '\\';
    if ((int)dos.size() + 1 > length) return nullptr;
    memcpy(buffer, dos.c_str(), dos.size() + 1);
    return buffer;
}

char* _fullpath(char* buffer, const char* path, size_t size) {
    std::string text(path);
    char drive = 'C';
    if (text.size() >= 2 && isalpha((unsigned char)text[0]) && text[1] == ':') {
        drive = (char)toupper((unsigned char)text[0]);
        text.erase(0, 2);
    }
    bool rooted = !text.empty() && (text[0] == '\\' || text[0] == '/');
    char cwd[4096] = "";   // other drives stand at their root
    if (!rooted && drive == 'C' && !getcwd(cwd, sizeof cwd)) return nullptr;
    std::vector<std::string> parts;
    std::string all = std::string(cwd) + "/" + text, part;
    for (size_t i = 0; i <= all.size(); ++i) {
        if (i < all.size() && all[i] != '/' && all[i] != '\\') { part += all[i]; continue; }
        if (part == "..") { if (!parts.empty()) parts.pop_back(); }
        else if (!part.empty() && part != ".") parts.push_back(part);
        part.clear();
    }
    std::string full = std::string(1, drive) + ":";
    for (const std::string& p : parts) full += "\\" + p;
    bool trailing = !text.empty() && (text.back() == '\\' || text.back() == '/');
    if (parts.empty() || trailing) full += "\\";
    if (full.size() + 1 > size) return nullptr;
    memcpy(buffer, full.c_str(), full.size() + 1);
    return buffer;
}

// True when t, read from a DOS date and time, is one that Windows'
// DosDateTimeToFileTime takes: months 1 to 12, days within the month (a 29th
// of February in any year, March 1st in a common one), hours up to 23,
// minutes and seconds up to 59.
static bool IsDosTimeValid(const struct tm& t) {
    static const int MONTH_DAYS[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return t.tm_mon >= 0 && t.tm_mon < 12 && t.tm_mday >= 1 && t.tm_mday <= MONTH_DAYS[t.tm_mon] &&
           t.tm_hour <= 23 && t.tm_min <= 59 && t.tm_sec <= 59;
}

// The DOS date and time become the file's modification time, read as local
// time as DOS would. Returns 0, or -1 when the time cannot be set: a date or
// time that names no moment (a zero date, say) leaves the file's time as
// it is, as on Windows.
int _dos_setftime(int handle, unsigned date, unsigned time) {
    struct tm t = {};
    t.tm_year = (int)((date >> 9) & 0x7F) + 80;
    t.tm_mon = (int)((date >> 5) & 0x0F) - 1;
    t.tm_mday = (int)(date & 0x1F);
    t.tm_hour = (int)((time >> 11) & 0x1F);
    t.tm_min = (int)((time >> 5) & 0x3F);
    t.tm_sec = (int)(time & 0x1F) * 2;
    t.tm_isdst = -1;
    FlushIfGathered(handle);   // the time is the one the last write leaves
    if (!IsDosTimeValid(t)) return -1;
    // Files of one archive mostly share their times, and each mktime looks
    // at the time zone's file again: the last answer is kept.
    HostLayer::LocalTime& last = hostLayer.lastLocalTime;
    if (!last.known || last.date != date || last.time != time)
        last = {true, date, time, mktime(&t)};
    time_t when = last.when;
    struct timespec times[2] = {{when, 0}, {when, 0}};
    return futimens(handle, times) == 0 ? 0 : -1;
}

// The file mode that the attribute byte leaves to a file of mode st_mode.
static mode_t ModeForAttribute(mode_t mode, unsigned attribute) {
    mode &= 07777;
    return (attribute & 0x01) ? (mode & ~0222) : (mode | 0200);
}

// The attribute byte has no POSIX home: the host keeps only what it can,
// the write permission (0x01, read-only, clears it), of path, a text in
// coding; beneath the folder entered, through no link (a link is refused).
// Returns 0, or the DOS error code 2 (file not found) or 5 (access denied).
static unsigned SetHostFileAttribute(const char* path, TextCoding coding, unsigned attribute) {
    if (hostLayer.recording) hostUi.attributeCalls.push_back({path, attribute});
    bool found;
    std::string host = HostPathFound(path, coding, &found);
    if (!found) return 2;
    std::string relative, leaf = host;
    bool beneath = BeneathEntered(host, &relative);
    int directory = beneath ? OpenParentBeneath(relative, &leaf) : AT_FDCWD;
    if (directory == -1) return 2;
    struct stat st;
    unsigned result = 2;
    if (fstatat(directory, leaf.c_str(), &st, beneath ? AT_SYMLINK_NOFOLLOW : 0) == 0) {
        mode_t wanted = ModeForAttribute(st.st_mode, attribute);
        if (S_ISLNK(st.st_mode)) result = 5;
        else if (wanted == (st.st_mode & 07777)) result = 0;
        else result = fchmodat(directory, leaf.c_str(), wanted, 0) == 0 ? 0 : 5;
    }
    return result;
}

unsigned _dos_setfileattr(const char* path, unsigned attribute) {
    return SetHostFileAttribute(path, TEXT_ANSI, attribute);
}
unsigned SetFileAttributeIn(const char* path, TextCoding coding, unsigned attribute) {
    return SetHostFileAttribute(path, coding, attribute);
}

// As _dos_setfileattr, recorded under the path the file was created as
// (only files the program created are given attributes this way).
unsigned SetOpenFileAttribute(int handle, unsigned attribute) {
    auto created = hostLayer.createdNames.find(handle);
    if (hostLayer.recording && created != hostLayer.createdNames.end())
        hostUi.attributeCalls.push_back({created->second, attribute});
    FlushIfGathered(handle);
    struct stat st;
    if (fstat(handle, &st) != 0) return 6;   // DOS: invalid handle
    mode_t wanted = ModeForAttribute(st.st_mode, attribute);
    if (wanted == (st.st_mode & 07777)) return 0;
    return fchmod(handle, wanted) == 0 ? 0 : 5;
}
