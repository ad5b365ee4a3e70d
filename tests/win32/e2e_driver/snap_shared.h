// The shared memory through which the driver and the hook DLL, running
// inside the program, trade window pixels: on request (the driver sends the
// window a message) or captured when the program sends an armed message.
#pragma once
#include <windows.h>
#include <cstdint>

static const char SNAP_MAPPING_NAME[] = "UnspoolE2ESnapBlock";
static const char SNAP_MESSAGE_NAME[] = "UnspoolE2ESnapRequest";
enum { SNAP_MAX_PIXELS = 1024 * 768, SNAP_MAX_TEXTS = 16, SNAP_TEXT_CHARS = 256 };

// A window's client area as the program drew it.
struct SnapPicture {
    int32_t width, height;      // in pixels
    int32_t originX, originY;   // its top left in the dialog's client area
    int32_t baseX, baseY;       // the dialog's base units (4 x and 8 y units)
    int32_t textCount;          // the dialog's controls and their texts at that moment
    int32_t textIds[SNAP_MAX_TEXTS];
    char texts[SNAP_MAX_TEXTS][SNAP_TEXT_CHARS];
    uint32_t classIcon;         // the dialog's class icon, as a 32-bit handle
    uint32_t
        loadedIcon;   // LoadIcon(the dialog's instance, iconId): the same handle when set from it
    uint32_t pixels[SNAP_MAX_PIXELS];   // 0xRRGGBB, rows from the top
};

struct SnapBlock {
    uint32_t window;            // request: the window to read, as a 32-bit handle
    int32_t done;               // request: 1 once picture is filled
    int32_t iconId;             // request: the icon resource that picture.loadedIcon is loaded from
    SnapPicture picture;
    int32_t armed;              // capture: 1 while waiting for the message
    uint32_t armMessage;        // capture: the message and wParam to wait for;
    uint32_t armWParam;         //   the window is read after its procedure returns
    int32_t captured;           // capture: 1 once capture is filled
    SnapPicture capture;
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
