// Win32 implementation of the few services the C runtime lacks: a file's DOS
// date and time, its attribute byte, and the far heap.
#include "frame/platform.h"

#include <cstdlib>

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

// Blocks of the far heap stay below 64 KiB, as one segment held them.
void* _fmalloc(size_t size) { return size > 65535 ? nullptr : malloc(size); }
void _ffree(void* block) { free(block); }
