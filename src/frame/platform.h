// The services the program takes from its platform: the Windows API and the C
// library's DOS-flavoured file calls. On Win32 they are the real ones (plus the
// few the C runtime lacks); on the host they are a small layer of our own that
// presents the POSIX file system as drive C: and a headless window system.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#ifdef _WIN32

#include <windows.h>
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

// The 2048-byte blocks a long entry's data is read in at once. Each read is
// a system call (under Wine, more) whatever its length; 16 KiB is the
// program's own step.
enum { PLATFORM_READ_BLOCKS = 8 };

#else  // host

#include <fcntl.h>
#include <cstdarg>
#include "frame/host_windows.h"

// The host file layer reads the program's file ahead in runs of 256 KiB and
// copies shorter reads out of them: reads of that length go to the file as
// they are, without the copy.
enum { PLATFORM_READ_BLOCKS = 128 };

#endif

// How a text's bytes are read: in the ANSI code page, as names always were,
// or as UTF-8, for an entry whose header marks its name so. A text built
// from a name (a message, a label, a path under destDir) shares its coding.
typedef int16_t TextCoding;
enum : TextCoding { TEXT_ANSI = 0, TEXT_UTF8 = 1 };

// The file and window calls that take a text in either coding, as _creat
// (with S_IREAD | S_IWRITE), _stat, _mkdir, _dos_setfileattr, MessageBox,
// SetWindowText and LB_ADDSTRING take an ANSI one, with their results. On
// Win32 a UTF-8 text goes to the wide calls, so that its characters reach
// the system whatever the code page; on the host, where names are bytes,
// the file calls take the same bytes and use the coding to compare names
// as Windows does and to count a path's characters.
int CreateFileIn(const char* path, TextCoding coding);
// Makes path a new file, as _open does with O_CREAT | O_EXCL | O_RDWR |
// O_BINARY and S_IREAD | S_IWRITE: -1, and nothing touched, when something
// of that name is there already or the file cannot be made.
int CreateNewFileIn(const char* path, TextCoding coding);
int StatIn(const char* path, TextCoding coding, struct _stat* status);
int MakeDirectoryIn(const char* path, TextCoding coding);
unsigned SetFileAttributeIn(const char* path, TextCoding coding, unsigned attribute);
int MessageBoxIn(HWND owner, const char* text, TextCoding coding, const char* caption, UINT style);
BOOL SetWindowTextIn(HWND window, const char* text, TextCoding coding);
LRESULT AddListStringIn(HWND list, const char* text, TextCoding coding);
// Copies ansi (the destination as typed) into out as UTF-8. False, out
// unusable, when it does not fit size bytes or cannot be converted.
bool AnsiToUtf8(const char* ansi, char* out, int size);

// The C runtime has no calls for a file's DOS date, time and attribute, and
// our far heap is the ordinary one; these fill the gap on both platforms.
int _dos_setftime(int handle, unsigned date, unsigned time);
unsigned _dos_setfileattr(const char* path, unsigned attribute);
// Sets the attribute byte of the file open as handle (for writing), as
// _dos_setfileattr would set it by name, without opening the file again.
// Returns 0, or an error code when the system cannot set it so; the file
// is then left as it was.
unsigned SetOpenFileAttribute(int handle, unsigned attribute);
void* _fmalloc(size_t size);
void _ffree(void* block);

#ifndef O_BINARY
#define O_BINARY 0
#endif
#ifndef _A_ARCH
#define _A_ARCH 0x20   // the DOS attribute byte's archive bit
#endif

#ifndef _WIN32
inline int MessageBoxIn(HWND owner, const char* text, TextCoding, const char* caption, UINT style) {
    return MessageBox(owner, text, caption, style);
}
inline BOOL SetWindowTextIn(HWND window, const char* text, TextCoding) {
    return SetWindowText(window, text);
}
inline LRESULT AddListStringIn(HWND list, const char* text, TextCoding) {
    return SendMessage(list, LB_ADDSTRING, 0, (LPARAM)text);
}
inline bool AnsiToUtf8(const char* ansi, char* out, int size) {
    if (lstrlen(ansi) >= size) return false;
    lstrcpy(out, ansi);
    return true;
}
#endif
