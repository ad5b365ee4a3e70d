// e2ehook.dll: hooks that the driver sets on the program's thread. The
// WH_CALLWNDPROC hook answers the driver's snap request with the window's
// pixels; the WH_CALLWNDPROCRET hook captures the window that an armed
// message went to, once the program's own procedure has drawn.
#include "snap_shared.h"

// The driver's block, mapped once and kept: the hooks run on every message.
static SnapBlock* Block() {
    static SnapBlock* block = nullptr;
    if (!block) {
        HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, SNAP_MAPPING_NAME);
        if (mapping) block = (SnapBlock*)MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
    }
    return block;
}

// Fills picture with the client pixels of window as they stand, plus the
// dialog geometry that turns dialog units into those pixels, the texts of
// the dialog's controls and its class icon.
static void Read(HWND window, int iconId, SnapPicture* picture) {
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
        for (int i = 0; i < width * height; i++) picture->pixels[i] = source[i] & 0xFFFFFF;
        SelectObject(memory, previous);
        DeleteObject(bitmap);
    } else {
        width = height = 0;
    }
    DeleteDC(memory);
    ReleaseDC(window, windowDc);

    picture->width = width;
    picture->height = height;
    picture->originX = origin.x;
    picture->originY = origin.y;
    picture->baseX = units.right;
    picture->baseY = units.bottom;

    picture->textCount = 0;
    for (HWND child = GetWindow(dialog, GW_CHILD); child && picture->textCount < SNAP_MAX_TEXTS;
         child = GetWindow(child, GW_HWNDNEXT)) {
        int at = picture->textCount++;
        picture->textIds[at] = GetDlgCtrlID(child);
        picture->texts[at][0] = '\0';
        GetWindowTextA(child, picture->texts[at], SNAP_TEXT_CHARS);
    }
    HINSTANCE instance = (HINSTANCE)GetWindowLongPtrA(dialog, GWLP_HINSTANCE);
    picture->classIcon = (uint32_t)GetClassLongPtrA(dialog, GCLP_HICON);
    picture->loadedIcon =
        iconId ? (uint32_t)(UINT_PTR)LoadIconA(instance, MAKEINTRESOURCEA(iconId)) : 0;
}

// Answers the request for the window it was sent to, after letting any
// pending paint happen; passes every message on unchanged.
extern "C" __declspec(dllexport) LRESULT CALLBACK SnapHook(int code, WPARAM wParam, LPARAM lParam) {
    static UINT request = RegisterWindowMessageA(SNAP_MESSAGE_NAME);
    const CWPSTRUCT* call = (const CWPSTRUCT*)lParam;
    if (code == HC_ACTION && call->message == request) {
        SnapBlock* block = Block();
        if (block && block->window == (uint32_t)(UINT_PTR)call->hwnd) {
            UpdateWindow(call->hwnd);
            Read(call->hwnd, block->iconId, &block->picture);
            block->done = 1;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Captures, once per arming, the window that the armed message and wParam
// went to, as the program left it: no repainting in between.
extern "C" __declspec(dllexport) LRESULT CALLBACK
    CaptureHook(int code, WPARAM wParam, LPARAM lParam) {
    const CWPRETSTRUCT* call = (const CWPRETSTRUCT*)lParam;
    if (code == HC_ACTION) {
        SnapBlock* block = Block();
        if (block && block->armed && call->message == block->armMessage &&
            (uint32_t)call->wParam == block->armWParam) {
            Read(call->hwnd, 0, &block->capture);
            block->armed = 0;
            block->captured = 1;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
