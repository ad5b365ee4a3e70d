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

#else  // host

#include <fcntl.h>
#include <cstdarg>
#include "frame/host_windows.h"

#endif

// The C runtime has no calls for a file's DOS date, time and attribute, and
// our far heap is the ordinary one; these fill the gap on both platforms.
int _dos_setftime(int handle, unsigned date, unsigned time);
unsigned _dos_setfileattr(const char* path, unsigned attribute);
void* _fmalloc(size_t size);
void _ffree(void* block);

#ifndef O_BINARY
#define O_BINARY 0
#endif
#ifndef _A_ARCH
#define _A_ARCH 0x20   // the DOS attribute byte's archive bit
#endif
