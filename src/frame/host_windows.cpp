// Host window layer: a headless window system that records what the program
// shows (while a test asks for it, HostRecord) and answers its message boxes
// from hostUi, with the ANSI text calls of USER beside it.
#include "frame/host_layer.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

enum { WSPRINTF_LIMIT = 1024 };   // like the Windows original, output stops here

int wsprintf(char* out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = vsnprintf(out, WSPRINTF_LIMIT + 1, format, args);
    va_end(args);
    return n > WSPRINTF_LIMIT ? WSPRINTF_LIMIT : n;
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
        if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) c -= 32;
        else if (c == 0x9A || c == 0x9C || c == 0x9E) c -= 16;
        text[i] = (char)c;
    }
    return length;
}

// A window's handle holds the dialog in its low 32 bits and, for a
// control, the control's id above them (GetDlgItem), so that a control's
// handle tells both apart however many windows a run makes.
static_assert(sizeof(uintptr_t) >= 8, "a control's handle holds a dialog and an id");
enum : uintptr_t { WINDOW_BITS = 32, WINDOW_MASK = 0xFFFFFFFFu, WINDOW_STEP = 0x10 };

// A handle no window has had: never one used before, and never one that
// runs into the control ids' bits (a run of 2^28 windows stops here
// rather than hand out a handle that decodes as another's).
static HWND NewWindow() {
    if (hostLayer.nextWindow >= WINDOW_MASK - WINDOW_STEP) {
        fputs("host window layer: out of window handles\n", stderr);
        abort();
    }
    hostLayer.nextWindow += WINDOW_STEP;
    return (HWND)hostLayer.nextWindow;
}

// Records that the dialog of that window has ended.
static void MarkEnded(HWND window) {
    for (HostDialog& d : hostUi.dialogs) if (d.window == window) d.ended = true;
}

// Records a dialog made, while recording.
static void RecordDialog(const HostDialog& dialog) {
    if (hostLayer.recording) hostUi.dialogs.push_back(dialog);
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
    if (hostLayer.recording) hostUi.boxes.push_back({owner, text, caption, style, answer});
    return answer;
}

BOOL SetDlgItemText(HWND dialog, int id, const char* text) {
    if (hostUi.onLabel) hostUi.onLabel(id, text);
    if (hostLayer.recording) hostUi.labels.push_back({dialog, id, text});
    return 1;
}

// Only controls get texts this way: the dialog and the id are read back from
// the handle that GetDlgItem made, and the text is recorded as a label.
BOOL SetWindowText(HWND window, const char* text) {
    uintptr_t handle = (uintptr_t)window;
    return SetDlgItemText((HWND)(handle & WINDOW_MASK), (int)(handle >> WINDOW_BITS), text);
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

HWND GetDlgItem(HWND dialog, int id) {
    return (HWND)((uintptr_t)dialog + ((uintptr_t)(unsigned)id << WINDOW_BITS));
}

BOOL UpdateWindow(HWND) {
    if (hostLayer.recording) ++hostUi.updates;
    return 1;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER && hostUi.onProgress) hostUi.onProgress((int)wParam);
    if (hostLayer.recording) {
        std::string text;
        if (message == LB_ADDSTRING && lParam) text = (const char*)lParam;
        hostUi.messages.push_back({window, message, wParam, text});
    }
    for (const HostProc& p : hostLayer.procs)
        if (p.window == window && p.proc) return p.proc(window, message, wParam, lParam);
    return 0;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessage(GetDlgItem(dialog, id), message, wParam, lParam);
}

HWND CreateDialog(HINSTANCE, const char* name, HWND owner, DLGPROC proc) {
    HWND window = NewWindow();
    RecordDialog({name, owner, window, false, false});
    hostLayer.procs.push_back({window, proc});
    if (proc) proc(window, WM_INITDIALOG, 0, 0);
    return window;
}

// The window's procedure gets WM_DESTROY and is then forgotten, so that a
// run that makes a window per warning keeps no list that grows with them.
BOOL DestroyWindow(HWND window) {
    for (const HostProc& p : hostLayer.procs)
        if (p.window == window && p.proc) p.proc(window, WM_DESTROY, 0, 0);
    for (auto p = hostLayer.procs.begin(); p != hostLayer.procs.end(); ++p)
        if (p->window == window) {
            hostLayer.procs.erase(p);
            break;
        }
    MarkEnded(window);
    return 1;
}

INT_PTR DialogBox(HINSTANCE, const char* name, HWND owner, DLGPROC proc) {
    HWND window = NewWindow();
    RecordDialog({name, owner, window, true, false});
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

// ---- the resets ------------------------------------------------------------

HostUi hostUi;
HostLayer hostLayer;

void HostResetUi() {
    hostUi = HostUi();
    hostLayer.procs.clear();
}

void HostReset() {
    HostReleaseFiles();   // a file still open keeps every byte written to it
    hostUi = HostUi();
    hostLayer = HostLayer();
}

void HostRecord(bool on) { hostLayer.recording = on; }
