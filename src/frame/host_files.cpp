// Host file layer: the DOS-flavoured C library over POSIX, with drive C: as
// the root and names blind to case, as DOS and Windows have them.
#include "frame/host_layer.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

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

// The spelling under which directory holds an entry named part without
// regard to case, or "" when it holds none or is no directory (*isDirectory,
// when given, tells which). The directory's names are read once and kept
// while it stays as it was, so that a walk of many names through one
// directory reads it once rather than once per name.
static std::string SpellingInDirectory(const std::string& directory, const std::string& part,
                                       bool* isDirectory = nullptr) {
    std::string folded = part;
    for (char& c : folded) c = (char)tolower((unsigned char)c);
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
        DIR* dir = opendir(path);
        for (struct dirent* e; dir && (e = readdir(dir));) {
            std::string name = e->d_name;
            for (char& c : name) c = (char)tolower((unsigned char)c);
            known.names.emplace(name, e->d_name);   // the first of equal names, as readdir gives them
        }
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
    std::string folded = name;
    for (char& c : folded) c = (char)tolower((unsigned char)c);
    known->second.names.emplace(folded, name);
}

void HostForgetDirectories() { hostLayer.directories.clear(); }

// DOS names are blind to case: a component that does not exist as spelled
// takes the spelling of an entry of its directory that matches without
// regard to case. Components after the first one that matches nothing are
// kept as they are (a file or directory about to be made). *found tells
// whether the path returned names something (as lstat sees it).
static std::string MatchCase(const std::string& path, bool* found) {
    struct stat st;
    *found = !path.empty() && lstat(path.c_str(), &st) == 0;
    if (path.empty() || *found) return path;
    // Most often only the last component is new or spelled otherwise; when
    // the directory above it is not there as spelled, every component is matched.
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && slash + 1 < path.size()) {
        std::string directory = path.substr(0, slash + 1);
        bool isDirectory;
        std::string spelling = SpellingInDirectory(directory, path.substr(slash + 1), &isDirectory);
        *found = !spelling.empty();
        if (isDirectory) return directory + (*found ? spelling : path.substr(slash + 1));
    }
    if (slash == std::string::npos) {
        std::string spelling = SpellingInDirectory("", path);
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
            std::string spelling = SpellingInDirectory(done, part);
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

// HostPath, with *found telling whether the path names something.
static std::string HostPathFound(const char* dosPath, bool* found) {
    return MatchCase(PosixSpelling(dosPath), found);
}

// HostPath into *host and stat of what it names into *st; false when it
// names nothing stat can see. A path that is there as spelled, as a file
// just written is, takes one look.
static bool StatHostPath(const char* dosPath, std::string* host, struct stat* st) {
    *host = PosixSpelling(dosPath);
    if (!host->empty() && stat(host->c_str(), st) == 0) return true;
    bool found;
    *host = MatchCase(*host, &found);
    return found && stat(host->c_str(), st) == 0;
}

std::string HostPath(const char* dosPath) {
    bool found;
    return HostPathFound(dosPath, &found);
}

// The program takes a handle below 1 as a failure; POSIX gives 0 to 2 to the
// standard streams, so a file's handle is 3 or more.
int _open(const char* path, int flags, ...) {
    return open(HostPath(path).c_str(), flags & ~O_BINARY);
}

// Creates path for writing, with O_TRUNC or O_EXCL as how says: an existing
// file of any spelling is truncated or, with O_EXCL, left alone (-1).
static int CreateHostFile(const char* path, int permission, int how) {
    if (hostLayer.recording) hostUi.createCalls.push_back(path);
    mode_t mode = 0444 | ((permission & S_IWRITE) ? 0222 : 0);
    bool existed;
    std::string host = HostPathFound(path, &existed);
    if (existed && how == O_EXCL) {
        errno = EEXIST;
        return -1;
    }
    int handle = open(host.c_str(), O_WRONLY | O_CREAT | how, mode & ~0022);
    if (handle >= 0 && !existed) NoteMade(host);
    if (handle >= 0 && hostLayer.recording) hostLayer.createdNames[handle] = path;
    return handle;
}

int _creat(const char* path, int permission) { return CreateHostFile(path, permission, O_TRUNC); }
int CreateNewFileIn(const char* path, TextCoding) { return CreateHostFile(path, S_IREAD | S_IWRITE, O_EXCL); }

int _setmode(int handle, int) { return fcntl(handle, F_GETFD) == -1 ? -1 : 0; }
long _lseek(int handle, long offset, int origin) { return (long)lseek(handle, offset, origin); }
int _read(int handle, void* buffer, unsigned count) { return (int)read(handle, buffer, count); }
int _close(int handle) {
    hostLayer.createdNames.erase(handle);
    return close(handle);
}

void HostLimitWrites(long bytes, bool whole) {
    hostLayer.writeAllowance = bytes;
    hostLayer.writesWhole = whole;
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
    int written = (int)write(handle, buffer, take);
    if (written > 0 && allowance >= 0) allowance -= written;
    return written;
}

// As the Windows C runtime's: a trailing separator is refused (DOCS\ is not
// found, DOCS is), except after a root (\, C:\).
int _stat(const char* path, struct _stat* status) {
    size_t length = strlen(path);
    bool root = length == 1 || (length == 3 && path[1] == ':');
    if (length > 0 && (path[length - 1] == '\\' || path[length - 1] == '/') && !root) return -1;
    bool found;
    std::string host = HostPathFound(path, &found);
    struct stat st;
    if (!found || stat(host.c_str(), &st) != 0) return -1;
    status->st_size = (long)st.st_size;
    status->st_mode = st.st_mode;
    return 0;
}

int _mkdir(const char* path) {
    if (hostLayer.recording) hostUi.mkdirCalls.push_back(path);
    bool found;
    std::string host = HostPathFound(path, &found);
    if (found) {   // as mkdir would say, without asking again
        errno = EEXIST;
        return -1;
    }
    if (mkdir(host.c_str(), 0777) != 0) return -1;
    NoteMade(host);
    return 0;
}

int _chdir(const char* path) {
    if (chdir(HostPath(path).c_str()) != 0) return -1;
    HostForgetDirectories();   // they were kept by paths relative to the old one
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
    if (!IsDosTimeValid(t)) return -1;
    // Files of one archive mostly share their times, and each mktime looks
    // at the time zone's file again: the last answer is kept.
    HostLayer::LocalTime& last = hostLayer.lastLocalTime;
    if (!last.known || last.date != date || last.time != time) last = {true, date, time, mktime(&t)};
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
// the write permission (0x01, read-only, clears it). Returns 0, or the DOS
// error code 2 (file not found) or 5 (access denied).
unsigned _dos_setfileattr(const char* path, unsigned attribute) {
    if (hostLayer.recording) hostUi.attributeCalls.push_back({path, attribute});
    std::string host;
    struct stat st;
    if (!StatHostPath(path, &host, &st)) return 2;
    mode_t wanted = ModeForAttribute(st.st_mode, attribute);
    if (wanted == (st.st_mode & 07777)) return 0;
    return chmod(host.c_str(), wanted) == 0 ? 0 : 5;
}

// As _dos_setfileattr, recorded under the path the file was created as
// (only files the program created are given attributes this way).
unsigned SetOpenFileAttribute(int handle, unsigned attribute) {
    auto created = hostLayer.createdNames.find(handle);
    if (hostLayer.recording && created != hostLayer.createdNames.end())
        hostUi.attributeCalls.push_back({created->second, attribute});
    struct stat st;
    if (fstat(handle, &st) != 0) return 6;   // DOS: invalid handle
    mode_t wanted = ModeForAttribute(st.st_mode, attribute);
    if (wanted == (st.st_mode & 07777)) return 0;
    return fchmod(handle, wanted) == 0 ? 0 : 5;
}
