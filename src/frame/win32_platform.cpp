// Win32 implementation of the few services the C runtime lacks: a file's DOS
// date and time, its attribute byte, the far heap, and the file and window
// calls that take UTF-8 texts through the wide calls.
#include "frame/platform.h"

#include <cstdlib>
#include <sys/stat.h>
#include <wchar.h>

// A wide copy of one text: a path, a label or a whole message.
enum { WIDE_TEXT_SIZE = 1100 };
struct WideText { wchar_t text[WIDE_TEXT_SIZE]; };

// Converts the UTF-8 text into wide. False, leaving an empty text, for
// invalid UTF-8 or a text too long for WideText, so that nothing is made
// or shown under another name; the program's own texts always convert.
static bool Widen(const char* text, WideText* wide) {
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide->text, WIDE_TEXT_SIZE) >
        0)
        return true;
    wide->text[0] = 0;
    return false;
}

// The DOS date and time words are local time, as the ZIP file stores them.
// Returns 0, or -1 when they cannot be converted or set.
int _dos_setftime(int handle, unsigned date, unsigned time) {
    FILETIME local, utc;
    if (!DosDateTimeToFileTime((WORD)date, (WORD)time, &local)) return -1;
    if (!LocalFileTimeToFileTime(&local, &utc)) return -1;
    HANDLE file = (HANDLE)_get_osfhandle(handle);
    if (file == INVALID_HANDLE_VALUE) return -1;
    return SetFileTime(file, nullptr, nullptr, &utc) ? 0 : -1;
}

// Returns 0, or the system's error code when the attribute cannot be set.
unsigned _dos_setfileattr(const char* path, unsigned attribute) {
    return SetFileAttributesA(path, attribute) ? 0 : (unsigned)GetLastError();
}

// SetFileInformationByHandle is looked up, not imported, so that the
// program still starts on a system that lacks it; there the call fails
// and the caller sets the attribute by name.
typedef BOOL(WINAPI* SetInformationCall)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
static SetInformationCall setInformation;
static bool setInformationLooked;

// The same attribute word that SetFileAttributes gives by name; the zero
// times leave the file's times as they are.
unsigned SetOpenFileAttribute(int handle, unsigned attribute) {
    if (!setInformationLooked) {
        setInformation = (SetInformationCall)(void*)GetProcAddress(GetModuleHandleA("KERNEL32.DLL"),
                                                                  "SetFileInformationByHandle");
        setInformationLooked = true;
    }
    HANDLE file = (HANDLE)_get_osfhandle(handle);
    if (!setInformation || file == INVALID_HANDLE_VALUE) return ERROR_CALL_NOT_IMPLEMENTED;
    FILE_BASIC_INFO information = {};
    information.FileAttributes = attribute;
    return setInformation(file, FileBasicInfo, &information, sizeof information)
               ? 0
               : (unsigned)GetLastError();
}

// Blocks of the far heap stay below 64 KiB, as one segment held them.
void* _fmalloc(size_t size) { return size > 65535 ? nullptr : malloc(size); }
void _ffree(void* block) { free(block); }

int CreateFileIn(const char* path, TextCoding coding) {
    if (coding != TEXT_UTF8) return _creat(path, S_IREAD | S_IWRITE);
    WideText wide;
    return Widen(path, &wide) ? _wcreat(wide.text, S_IREAD | S_IWRITE) : -1;
}

int CreateNewFileIn(const char* path, TextCoding coding) {
    const int flags = _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY;
    if (coding != TEXT_UTF8) return _open(path, flags, S_IREAD | S_IWRITE);
    WideText wide;
    return Widen(path, &wide) ? _wopen(wide.text, flags, S_IREAD | S_IWRITE) : -1;
}

int StatIn(const char* path, TextCoding coding, struct _stat* status) {
    if (coding != TEXT_UTF8) return _stat(path, status);
    WideText wide;
    return Widen(path, &wide) ? _wstat(wide.text, status) : -1;
}

int MakeDirectoryIn(const char* path, TextCoding coding) {
    if (coding != TEXT_UTF8) return _mkdir(path);
    WideText wide;
    return Widen(path, &wide) ? _wmkdir(wide.text) : -1;
}

unsigned SetFileAttributeIn(const char* path, TextCoding coding, unsigned attribute) {
    if (coding != TEXT_UTF8) return _dos_setfileattr(path, attribute);
    WideText wide;
    if (!Widen(path, &wide)) return ERROR_INVALID_NAME;
    return SetFileAttributesW(wide.text, attribute) ? 0 : (unsigned)GetLastError();
}

// The caption, one of the program's own ASCII texts, reads the same in
// either coding.
int MessageBoxIn(HWND owner, const char* text, TextCoding coding, const char* caption, UINT style) {
    if (coding != TEXT_UTF8) return MessageBox(owner, text, caption, style);
    WideText wideText, wideCaption;
    Widen(text, &wideText);
    Widen(caption, &wideCaption);
    return MessageBoxW(owner, wideText.text, wideCaption.text, style);
}

BOOL SetWindowTextIn(HWND window, const char* text, TextCoding coding) {
    if (coding != TEXT_UTF8) return SetWindowText(window, text);
    WideText wide;
    Widen(text, &wide);
    return SetWindowTextW(window, wide.text);
}

LRESULT AddListStringIn(HWND list, const char* text, TextCoding coding) {
    if (coding != TEXT_UTF8) return SendMessage(list, LB_ADDSTRING, 0, (LPARAM)text);
    WideText wide;
    Widen(text, &wide);
    return SendMessageW(list, LB_ADDSTRING, 0, (LPARAM)wide.text);
}

// Through the wide form, which holds every character of both codings.
bool AnsiToUtf8(const char* ansi, char* out, int size) {
    WideText wide;
    if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, ansi, -1, wide.text, WIDE_TEXT_SIZE) <= 0)
        return false;
    return WideCharToMultiByte(CP_UTF8, 0, wide.text, -1, out, size, nullptr, nullptr) > 0;
}
