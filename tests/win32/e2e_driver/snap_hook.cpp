// e2ehook.dll: a WH_CALLWNDPROC hook that the driver sets on the program's
// thread. When the driver sends the snap request message to a window, the
// hook copies that window's client pixels into the shared block.
#include "snap_shared.h"

// Fills block with the client pixels of window as the program has drawn
// them, after letting any pending paint happen, plus the dialog geometry
// that turns dialog units into those pixels.
static void Snap(HWND window, SnapBlock* block) {
    UpdateWindow(window);
    RECT client;
    GetClientRect(window, &client);
    int width = client.right, height = client.bottom;
    if (width * height > SNAP_MAX_PIXELS) height = SNAP_MAX_PIXELS / (width > 0 ? width : 1);

    HWND dialog = window;
    while ((GetWindowLongA(dialog, GWL_STYLE) & WS_CHILD) && GetParent(dialog))
        dialog = GetParent(dialog);
    RECT units = {0, 0, 4, 8};
    MapDialogRect(dialog, &units);
    POINT origin = {0, 0};
    MapWindowPoints(window, dialog, &origin, 1);

    BITMAPINFO info = DibHeader(width, -height, 32);   // top-down rows
    HDC windowDc = GetDC(window);
    HDC memory = CreateCompatibleDC(windowDc);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap && bits) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, windowDc, 0, 0, SRCCOPY);
        const uint32_t* source = (const uint32_t*)bits;
        for (int i = 0; i < width * height; i++) block->pixels[i] = source[i] & 0xFFFFFF;
        SelectObject(memory, previous);
        DeleteObject(bitmap);
    } else {
        width = height = 0;
    }
    DeleteDC(memory);
    ReleaseDC(window, windowDc);

    block->width = width;
    block->height = height;
    block->originX = origin.x;
    block->originY = origin.y;
    block->baseX = units.right;
    block->baseY = units.bottom;
    block->done = 1;
}

// The hook: answers the snap request for the window it was sent to and
// passes every message on unchanged.
extern "C" __declspec(dllexport) LRESULT CALLBACK SnapHook(int code, WPARAM wParam, LPARAM lParam) {
    static UINT request = RegisterWindowMessageA(SNAP_MESSAGE_NAME);
    const CWPSTRUCT* call = (const CWPSTRUCT*)lParam;
    if (code == HC_ACTION && call->message == request) {
        HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, SNAP_MAPPING_NAME);
        if (mapping) {
            SnapBlock* block = (SnapBlock*)MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
            if (block && block->window == (uint32_t)(UINT_PTR)call->hwnd) Snap(call->hwnd, block);
            if (block) UnmapViewOfFile(block);
            CloseHandle(mapping);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
