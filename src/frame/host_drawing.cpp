// Host drawing: a device context that records every rectangle drawn, with
// the brush it was drawn with, so that tests can compose the picture.
#include "frame/host_layer.h"

// One dialog unit is one pixel on the host, so drawn rectangles read back in
// dialog units.
BOOL MapDialogRect(HWND, RECT*) { return 1; }
HDC GetDC(HWND) { return (HDC)0x20; }
int ReleaseDC(HWND, HDC) { return 1; }

HBRUSH CreateSolidBrush(COLORREF colour) { return (HBRUSH)(uintptr_t)(colour | 0x1000000u); }
HGDIOBJ SelectObject(HDC, HGDIOBJ object) {
    HGDIOBJ previous = (HGDIOBJ)(uintptr_t)(hostLayer.selectedBrush | 0x1000000u);
    hostLayer.selectedBrush = (COLORREF)((uintptr_t)object & 0xFFFFFF);
    return previous;
}
BOOL Rectangle(HDC, int left, int top, int right, int bottom) {
    if (hostLayer.recording)
        hostUi.drawn.push_back({hostLayer.selectedBrush, {left, top, right, bottom}, true});
    return 1;
}
BOOL DeleteObject(HGDIOBJ) { return 1; }

// Stock objects are brushes of their colour, as CreateSolidBrush makes them.
HGDIOBJ GetStockObject(int object) {
    return CreateSolidBrush(object == BLACK_BRUSH ? RGB(0, 0, 0) : RGB(255, 255, 255));
}

// The classic scheme's colours, and their brushes as CreateSolidBrush makes
// them; text colours are not drawn on the host.
COLORREF GetSysColor(int index) {
    return index == COLOR_3DFACE ? RGB(192, 192, 192) : RGB(0, 0, 0);
}
HBRUSH GetSysColorBrush(int index) { return CreateSolidBrush(GetSysColor(index)); }
COLORREF SetTextColor(HDC, COLORREF) { return RGB(0, 0, 0); }
COLORREF SetBkColor(HDC, COLORREF) { return RGB(255, 255, 255); }

// A fill of the rectangle: PATCOPY with the selected brush, BLACKNESS in black.
BOOL PatBlt(HDC, int left, int top, int width, int height, unsigned operation) {
    COLORREF colour = operation == BLACKNESS ? RGB(0, 0, 0) : hostLayer.selectedBrush;
    if (hostLayer.recording)
        hostUi.drawn.push_back({colour, {left, top, left + width, top + height}, false});
    return 1;
}

