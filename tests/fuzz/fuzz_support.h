// What the fuzz targets share: the check that stops a run on a broken
// promise, and the stub image that the archive targets append their bytes to.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>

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
