// The shared memory through which the driver asks the hook DLL, running
// inside the program, for one window's pixels and gets them back.
#pragma once
#include <windows.h>
#include <cstdint>

static const char SNAP_MAPPING_NAME[] = "UnspoolE2ESnapBlock";
static const char SNAP_MESSAGE_NAME[] = "UnspoolE2ESnapRequest";
enum { SNAP_MAX_PIXELS = 1280 * 1024 };

struct SnapBlock {
    uint32_t window;            // in: the window to read, as a 32-bit handle
    int32_t done;               // out: 1 once the fields below are filled
    int32_t width, height;      // the client area read, in pixels
    int32_t originX, originY;   // its top left in the dialog's client area
    int32_t baseX, baseY;       // the dialog's base units (4 x and 8 y units)
    uint32_t pixels[SNAP_MAX_PIXELS];   // 0xRRGGBB, rows from the top
};

// The header of a device-independent bitmap; a negative height puts the top
// row first.
inline BITMAPINFO DibHeader(int width, int height, int bitCount) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = (WORD)bitCount;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}
