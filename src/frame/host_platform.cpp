// Host implementation of the platform layer: DOS file calls over POSIX with
// drive C: as the root, and a headless window system that records what the
// program shows and answers its boxes from hostUi (host_ui.h).
#include "frame/host_ui.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

HostUi hostUi;

// ---- files ---------------------------------------------------------------

// DOS names are blind to case: a component that does not exist as spelled
// takes the spelling of an entry of its directory that matches without
// regard to case. Components after the first one that matches nothing are
// kept as they are (a file or directory about to be made).
static std::string MatchCase(const std::string& path) {
    struct stat st;
    if (path.empty() || lstat(path.c_str(), &st) == 0) return path;
    std::string done;
    size_t start = 0;
    if (path[0] == '/') { done = "/"; start = 1; }
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        std::string candidate = done + part;
        if (!part.empty() && lstat(candidate.c_str(), &st) != 0) {
            DIR* dir = opendir(done.empty() ? "." : done.c_str());
            bool found = false;
            for (struct dirent* e; dir && (e = readdir(dir));)
                if (strcasecmp(e->d_name, part.c_str()) == 0) { candidate = done + e->d_name; found = true; break; }
            if (dir) closedir(dir);
            if (!found) return candidate + path.substr(end);
        }
        done = candidate;
        if (end == path.size()) break;
        done += '/';
        start = end + 1;
    }
    return done;
}

std::string HostPath(const char* dosPath) {
    std::string path(dosPath);
    if (path.size() >= 2 && (path[0] == 'C' || path[0] == 'c') && path[1] == ':') {
        path.erase(0, 2);   // C:NAME stays relative to the current directory
        if (path.empty()) path = "/";
    }
    for (char& c : path) if (c == '\\') c = '/';
    return MatchCase(path);
}

// The program takes a handle below 1 as a failure; POSIX gives 0 to 2 to the
// standard streams, so a file's handle is 3 or more.
int _open(const char* path, int flags, ...) {
    return open(HostPath(path).c_str(), flags & ~O_BINARY);
}

int _creat(const char* path, int permission) {
    hostUi.createCalls.push_back(path);
    mode_t mode = 0444 | ((permission & S_IWRITE) ? 0222 : 0);
    return open(HostPath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode & ~0022);
}

int _setmode(int handle, int) { return fcntl(handle, F_GETFD) == -1 ? -1 : 0; }
long _lseek(int handle, long offset, int origin) { return (long)lseek(handle, offset, origin); }
int _read(int handle, void* buffer, unsigned count) { return (int)read(handle, buffer, count); }
int _close(int handle) { return close(handle); }

static long writeAllowance = -1;   // bytes still allowed before writes come up short

void HostLimitWrites(long bytes) { writeAllowance = bytes; }

int _write(int handle, const void* buffer, unsigned count) {
    unsigned take = count;
    if (writeAllowance >= 0 && (long)take > writeAllowance) take = (unsigned)writeAllowance;
    if (take == 0 && count != 0) return 0;
    int written = (int)write(handle, buffer, take);
    if (written > 0 && writeAllowance >= 0) writeAllowance -= written;
    return written;
}

// As the Windows C runtime's: a trailing separator is refused (DOCS\ is not
// found, DOCS is), except after a root (\, C:\).
int _stat(const char* path, struct _stat* status) {
    size_t length = strlen(path);
    bool root = length == 1 || (length == 3 && path[1] == ':');
    if (length > 0 && (path[length - 1] == '\\' || path[length - 1] == '/') && !root) return -1;
    struct stat st;
    if (stat(HostPath(path).c_str(), &st) != 0) return -1;
    status->st_size = (long)st.st_size;
    status->st_mode = st.st_mode;
    return 0;
}

int _mkdir(const char* path) {
    hostUi.mkdirCalls.push_back(path);
    return mkdir(HostPath(path).c_str(), 0777) == 0 ? 0 : -1;
}
int _chdir(const char* path) { return chdir(HostPath(path).c_str()) == 0 ? 0 : -1; }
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
    time_t when = mktime(&t);
    struct timespec times[2] = {{when, 0}, {when, 0}};
    return futimens(handle, times) == 0 ? 0 : -1;
}

// The attribute byte has no POSIX home: the host keeps only what it can,
// the write permission (0x01, read-only, clears it). Returns 0, or the DOS
// error code 2 (file not found) or 5 (access denied).
unsigned _dos_setfileattr(const char* path, unsigned attribute) {
    hostUi.attributeCalls.push_back({path, attribute});
    struct stat st;
    std::string host = HostPath(path);
    if (stat(host.c_str(), &st) != 0) return 2;
    mode_t mode = st.st_mode & 07777;
    mode = (attribute & 0x01) ? (mode & ~0222) : (mode | 0200);
    return chmod(host.c_str(), mode) == 0 ? 0 : 5;
}

// ---- far heap --------------------------------------------------------------

static int allocationCalls, allocationsLive, failAt;
static long bytesLive;
static std::vector<long> allocationSizes;

void HostFailAllocation(int nth) { failAt = nth > 0 ? allocationCalls + nth : 0; }
HostAllocationStats HostAllocations() { return {allocationCalls, allocationsLive, bytesLive}; }
const std::vector<long>& HostAllocationSizes() { return allocationSizes; }
void HostResetAllocations() {
    allocationCalls = allocationsLive = failAt = 0;
    bytesLive = 0;
    allocationSizes.clear();
}

void* _fmalloc(size_t size) {
    ++allocationCalls;
    allocationSizes.push_back((long)size);
    if (failAt != 0 && allocationCalls == failAt) return nullptr;
    if (size > 65535) return nullptr;   // far-heap blocks stay within one segment
    size_t* block = (size_t*)malloc(sizeof(size_t) * 2 + size);
    if (!block) return nullptr;
    block[0] = size;
    ++allocationsLive;
    bytesLive += (long)size;
    return block + 2;
}

void _ffree(void* p) {
    if (!p) return;
    size_t* block = (size_t*)p - 2;
    --allocationsLive;
    bytesLive -= (long)block[0];
    free(block);
}

// ---- texts -----------------------------------------------------------------

// Like the Windows original, output stops at 1024 bytes.
int wsprintf(char* out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vsnprintf(out, 1025, format, args);
    va_end(args);
    return n > 1024 ? 1024 : n;
}

char* lstrcpy(char* to, const char* from) { return strcpy(to, from); }
char* lstrcat(char* to, const char* from) { return strcat(to, from); }
int lstrlen(const char* text) { return text ? (int)strlen(text) : 0; }

char* lstrcpyn(char* to, const char* from, int count) {
    if (count <= 0) return to;
    int i = 0;
    for (; i < count - 1 && from[i]; ++i) to[i] = from[i];
    to[i] = 0;
    return to;
}

// Upper-cases in the ANSI (Windows-1252) sense: ASCII letters and the
// accented Latin-1 letters, leaving the multiplication sign and ÿ alone.
unsigned AnsiUpperBuff(char* text, unsigned length) {
    for (unsigned i = 0; i < length; ++i) {
        unsigned char c = (unsigned char)text[i];
        if (c >= 'a' && c <= 'z') c -= 32;
        else if (c >= 0xE0 && c <= 0xFE && c != 0xF7) c -= 32;
        else if (c == 0x9A || c == 0x9C || c == 0x9E) c -= 16;
        text[i] = (char)c;
    }
    return length;
}

// ---- windows ---------------------------------------------------------------

static uintptr_t nextWindow = 0x100;

// The procedure of each modeless dialog, so that messages sent to it reach it.
struct HostProc { HWND window; DLGPROC proc; };
static std::vector<HostProc> procs;

static HWND NewWindow() { nextWindow += 0x10; return (HWND)nextWindow; }

// Records that the dialog of that window has ended.
static void MarkEnded(HWND window) {
    for (HostDialog& d : hostUi.dialogs) if (d.window == window) d.ended = true;
}

int MessageBox(HWND owner, const char* text, const char* caption, UINT style) {
    int answer;
    if (hostUi.onMessageBox) {
        answer = hostUi.onMessageBox(text, style);
    } else if (!hostUi.answers.empty()) {
        answer = hostUi.answers.front();
        hostUi.answers.pop_front();
    } else {
        answer = (style & MB_YESNO) ? IDYES : IDOK;
    }
    hostUi.boxes.push_back({owner, text, caption, style, answer});
    return answer;
}

BOOL SetDlgItemText(HWND dialog, int id, const char* text) {
    if (hostUi.onLabel) hostUi.onLabel(id, text);
    hostUi.labels.push_back({dialog, id, text});
    return 1;
}

UINT GetDlgItemText(HWND, int, char* text, int length) {
    std::string typed;
    if (!hostUi.editTexts.empty()) {
        typed = hostUi.editTexts.front();
        hostUi.editTexts.erase(hostUi.editTexts.begin());
    }
    if (length <= 0) return 0;
    lstrcpyn(text, typed.c_str(), length);
    return (UINT)strlen(text);
}

HWND GetDlgItem(HWND dialog, int id) { return (HWND)((uintptr_t)dialog + (uintptr_t)id * 0x10000); }

BOOL UpdateWindow(HWND) { ++hostUi.updates; return 1; }

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::string text;
    if (message == LB_ADDSTRING && lParam) text = (const char*)lParam;
    if (message == WM_USER && hostUi.onProgress) hostUi.onProgress((int)wParam);
    hostUi.messages.push_back({window, message, wParam, text});
    for (const HostProc& p : procs)
        if (p.window == window && p.proc) return p.proc(window, message, wParam, lParam);
    return 0;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessage(GetDlgItem(dialog, id), message, wParam, lParam);
}

HWND CreateDialog(HINSTANCE, const char* name, HWND owner, DLGPROC proc) {
    HWND window = NewWindow();
    hostUi.dialogs.push_back({name, owner, window, false, false});
    procs.push_back({window, proc});
    if (proc) proc(window, WM_INITDIALOG, 0, 0);
    return window;
}

BOOL DestroyWindow(HWND window) {
    MarkEnded(window);
    return 1;
}

INT_PTR DialogBox(HINSTANCE, const char* name, HWND owner, DLGPROC proc) {
    HWND window = NewWindow();
    hostUi.dialogs.push_back({name, owner, window, true, false});
    if (proc) proc(window, WM_INITDIALOG, 0, 0);
    if (hostUi.onDialog) hostUi.onDialog(name, window, proc);
    return 1;
}

BOOL EndDialog(HWND dialog, INT_PTR) {
    MarkEnded(dialog);
    return 1;
}

// A 640 x 480 screen on which every window is 200 x 100 pixels.
BOOL GetWindowRect(HWND window, RECT* rect) {
    if (window == GetDesktopWindow()) *rect = {0, 0, 640, 480};
    else *rect = {0, 0, 200, 100};
    return 1;
}
HWND GetDesktopWindow() { return (HWND)0x10; }
BOOL SetWindowPos(HWND, HWND, int, int, int, int, UINT) { return 1; }

// One dialog unit is one pixel on the host, so drawn rectangles read back in
// dialog units.
BOOL MapDialogRect(HWND, RECT*) { return 1; }
HDC GetDC(HWND) { return (HDC)0x20; }
int ReleaseDC(HWND, HDC) { return 1; }

static COLORREF selectedBrush;
HBRUSH CreateSolidBrush(COLORREF colour) { return (HBRUSH)(uintptr_t)(colour | 0x1000000u); }
HGDIOBJ SelectObject(HDC, HGDIOBJ object) {
    HGDIOBJ previous = (HGDIOBJ)(uintptr_t)(selectedBrush | 0x1000000u);
    selectedBrush = (COLORREF)((uintptr_t)object & 0xFFFFFF);
    return previous;
}
BOOL Rectangle(HDC, int left, int top, int right, int bottom) {
    hostUi.drawn.push_back({selectedBrush, {left, top, right, bottom}});
    return 1;
}
BOOL DeleteObject(HGDIOBJ) { return 1; }

HICON LoadIcon(HINSTANCE, const char*) { return (HICON)0x30; }
uintptr_t SetClassLongPtr(HWND, int, LONG_PTR) { return 0; }

unsigned GetModuleFileName(HINSTANCE, char* path, unsigned size) {
    lstrcpyn(path, hostUi.moduleFileName.c_str(), (int)size);
    return (unsigned)strlen(path);
}

HFILE OpenFile(const char*, OFSTRUCT*, UINT) { return hostUi.ctl3dPresent ? 5 : -1; }
HMODULE LoadLibrary(const char*) { return (HMODULE)0; }
FARPROC GetProcAddress(HMODULE, const char*) { return nullptr; }
BOOL FreeLibrary(HMODULE) { return 1; }

void HostResetUi() { hostUi = HostUi(); procs.clear(); }
