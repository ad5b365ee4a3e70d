// What the fuzz targets share: the check that stops a run on a broken
// promise, the I/O buffers, and the stub image that the archive targets
// append their bytes to.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/host_ui.h"
#include "frame/state.h"

enum { STUB_SIZE = 4096 };

// Fixed stub bytes: an "MZ" header and no 0x50, so no signature of its own.
// The seeds are archives whose positions were moved by STUB_SIZE, as
// unspool pack does.
inline void MakeStub(uint8_t* stub) {
    for (int i = 0; i < STUB_SIZE; ++i) stub[i] = (uint8_t)(i * 7 % 0x50 + 0x51);
    stub[0] = 'M';
    stub[1] = 'Z';
}

// Stops the run when the code under test broke a promise the program
// relies on.
inline void Require(bool holds, const char* what) {
    if (holds) return;
    fprintf(stderr, "broken promise: %s\n", what);
    abort();
}

// Gives state the two I/O buffers: the program's own allocation on the first
// run, the same buffers again on every later one.
inline void UseBuffers() {
    static uint8_t* inBuffer;
    static uint8_t* outBuffer;
    if (!inBuffer) {
        Require(AllocateBuffers() == RC_OK, "no I/O buffers");
        inBuffer = state.inBuffer;
        outBuffer = state.outBuffer;
    }
    state.inBuffer = inBuffer;
    state.outBuffer = outBuffer;
}

// Writes the stub image followed by the fuzzed bytes to path, and puts the
// program in its start condition with that file as its own: a fresh state
// and window layer, the file's path and size, a main dialog. Returns false
// when the file cannot be opened; one written short (a full disk) stops the
// run, as its archive would not be the input.
inline bool StartOnSfx(const char* path, const uint8_t* stub, const uint8_t* data, size_t size) {
    FILE* file = fopen(path, "wb");
    if (!file) return false;
    const bool whole =
        fwrite(stub, 1, STUB_SIZE, file) == STUB_SIZE && fwrite(data, 1, size, file) == size;
    Require(fclose(file) == 0 && whole, "the scratch archive was written short (disk full?)");
    state = ProgramState();
    HostResetUi();
    HostRecord(true);   // the checks read the boxes and the file calls
    strcpy(state.archivePath, path);
    state.archiveSize = (int32_t)(STUB_SIZE + size);
    state.mainWindow = (HWND)0x500;
    return true;
}
