// Host stand-ins for the Windows and DOS C-library services that the archive,
// extraction and progress code call. Files: DOS paths on drive C: map onto the
// POSIX tree (C:\X\Y is /X/Y; "\" and "/" both separate). Windows: a headless
// layer that records what would be shown and answers message boxes from a
// script, so tests can drive and read it (see host_ui.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

typedef struct HostWindow* HWND;
typedef struct HostInstance* HINSTANCE;
typedef struct HostModule* HMODULE;
typedef unsigned int UINT;
typedef int BOOL;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef intptr_t INT_PTR;
typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef struct HostDc* HDC;
typedef struct HostGdiObject* HGDIOBJ;
typedef HGDIOBJ HBRUSH;
typedef uint32_t COLORREF;
struct RECT { long left, top, right, bottom; };
#define RGB(r, g, b) ((COLORREF)((r) | ((g) << 8) | ((b) << 16)))

enum : UINT {
    MB_OK = 0x0000,
    MB_YESNO = 0x0004,
    MB_ICONQUESTION = 0x0020,
    MB_ICONEXCLAMATION = 0x0030,
    IDOK = 1,
    IDYES = 6,
    IDNO = 7,
    WM_DESTROY = 0x0002,
    WM_INITDIALOG = 0x0110,
    WM_COMMAND = 0x0111,
    WM_CTLCOLORSTATIC = 0x0138,
    WM_USER = 0x0400,
    LB_ADDSTRING = 0x0180,
    LB_SETTABSTOPS = 0x0192,
    SWP_SHOWWINDOW = 0x0040,
    OF_EXIST = 0x4000,
    GCLP_HICON = (UINT)-14,
    HINSTANCE_ERROR = 32,   // LoadLibrary's results below it are failures
};
#define HWND_TOP ((HWND)0)
#define WINAPI
#define CALLBACK
typedef char* LPSTR;
typedef struct HostIcon* HICON;
typedef int HFILE;
typedef intptr_t LONG_PTR;
typedef void (*FARPROC)();
struct OFSTRUCT { unsigned char cBytes; char szPathName[128]; };
#define MAKEINTRESOURCE(n) ((const char*)(uintptr_t)(n))
#define LOWORD(w) ((unsigned)((uintptr_t)(w) & 0xFFFF))
#define MakeProcInstance(proc, instance) (proc)
#define FreeProcInstance(proc) ((void)0)

int MessageBox(HWND owner, const char* text, const char* caption, UINT style);
BOOL SetDlgItemText(HWND dialog, int id, const char* text);
BOOL SetWindowText(HWND window, const char* text);
BOOL UpdateWindow(HWND window);
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
HWND CreateDialog(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc);
BOOL DestroyWindow(HWND window);
BOOL GetWindowRect(HWND window, RECT* rect);
HWND GetDesktopWindow();
BOOL SetWindowPos(HWND window, HWND after, int x, int y, int cx, int cy, UINT flags);
BOOL MapDialogRect(HWND dialog, RECT* rect);
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HBRUSH CreateSolidBrush(COLORREF colour);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL DeleteObject(HGDIOBJ object);
enum { WHITE_BRUSH = 0, BLACK_BRUSH = 4 };
enum : unsigned { PATCOPY = 0x00F00021, BLACKNESS = 0x00000042 };
BOOL PatBlt(HDC dc, int left, int top, int width, int height, unsigned operation);
HGDIOBJ GetStockObject(int object);
enum { COLOR_WINDOWTEXT = 8, COLOR_3DFACE = 15 };
COLORREF GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);
COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF SetBkColor(HDC dc, COLORREF colour);

INT_PTR DialogBox(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc);
BOOL EndDialog(HWND dialog, INT_PTR result);
HWND GetDlgItem(HWND dialog, int id);
UINT GetDlgItemText(HWND dialog, int id, char* text, int length);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
HICON LoadIcon(HINSTANCE instance, const char* name);
uintptr_t SetClassLongPtr(HWND window, int index, LONG_PTR value);
unsigned GetModuleFileName(HINSTANCE instance, char* path, unsigned size);
HFILE OpenFile(const char* name, OFSTRUCT* record, UINT style);
HMODULE LoadLibrary(const char* name);
FARPROC GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);

int wsprintf(char* out, const char* format, ...);
char* lstrcpy(char* to, const char* from);
char* lstrcpyn(char* to, const char* from, int count);
char* lstrcat(char* to, const char* from);
int lstrlen(const char* text);
unsigned AnsiUpperBuff(char* text, unsigned length);

// DOS-flavoured C library over POSIX.
#ifndef S_IREAD
#define S_IREAD 0400
#define S_IWRITE 0200
#endif
struct _stat { long st_size; unsigned st_mode; };
int _open(const char* path, int flags, ...);
int _creat(const char* path, int permission);
int _setmode(int handle, int mode);
long _lseek(int handle, long offset, int origin);
int _read(int handle, void* buffer, unsigned count);
int _write(int handle, const void* buffer, unsigned count);
int _close(int handle);
int _stat(const char* path, struct _stat* status);
int _mkdir(const char* path);
int _chdir(const char* path);
int _getdrive();
int _chdrive(int drive);
char* _getdcwd(int drive, char* buffer, int length);
// The full DOS path of path (C: resolved against the current directory),
// "." and ".." folded; null when it does not fit size bytes.
char* _fullpath(char* buffer, const char* path, size_t size);
