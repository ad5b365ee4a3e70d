// The driver's window work: starting the program, finding and reading its
// windows across the process boundary, and pixels through the hook DLL.
#include "probe.h"
#include "snap_shared.h"

#include <cstdio>
#include <cstring>
#include <functional>

// Reaches another process's windows in two ways: searches and texts go through EnumWindows and
// messages with a time limit, while pixels come from a DLL hooked into the thread that owns the
// window. StartProgram sets the process id that ForEachWindow filters by, so the searches find
// nothing before it has succeeded. SnapWindow and ArmCapture go through HookThreadOf, which makes
// the shared block and sets the hooks on first use; Copy then turns a picture in that block into a
// Snapshot. TakeCapture collects what ArmCapture asked for, and EndHooks takes the hooks off
// again.
Program program;

// The first call measures and the second fills. Passing the length instead of -1 keeps the
// terminator out of the count, so the result's size is that of the text alone, and an empty input
// gives an empty string.
std::wstring Widen(const std::string& utf8) {
    int size = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), (int)utf8.size(), nullptr, 0);
    std::wstring text(size, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), (int)utf8.size(), &text[0], size);
    return text;
}

std::string Narrow(const std::wstring& text) {
    // The last two arguments have to be null for CP_UTF8, or the conversion fails.
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), nullptr, 0, nullptr,
                                   nullptr);
    std::string utf8(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), &utf8[0], size, nullptr,
                        nullptr);
    return utf8;
}

std::string Escape(const std::wstring& text) {
    std::string shown = "\"";
    // Going byte by byte is sound in UTF-8, since the bytes of a longer sequence are all 0x80 or
    // above and cannot match the characters tested here. The text a"b comes out as "a\"b", which a
    // script line can quote as it is.
    for (char c : Narrow(text)) {
        if (c == '\n') shown += "\\n";
        else if (c == '\t') shown += "\\t";
        else if (c == '\r') shown += "\\r";
        else if (c == '"' || c == '\\') { shown += '\\'; shown += c; }
        else shown += c;
    }
    return shown + "\"";
}

bool StartProgram(const std::string& commandLine, std::string& error) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    // CreateProcess wants a writable command line, hence the copy. With no separate application
    // name, the program is the first word of the line.
    std::string line = commandLine;
    PROCESS_INFORMATION started;
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started)) {
        error = "CreateProcess failed with error " + std::to_string(GetLastError());
        return false;
    }
    // A wait of 0 ms only polls: WAIT_TIMEOUT means the previous copy still runs. This has to come
    // before info is overwritten, which would lose that copy's handle. A failed start returns
    // earlier and leaves program as it was.
    if (program.started && WaitForSingleObject(program.info.hProcess, 0) == WAIT_TIMEOUT)
        program.earlier.push_back(program.info);
    program.info = started;
    program.started = true;
    return true;
}

static std::wstring ClassOf(HWND window) {
    // A longer class name is cut to 63 characters, which does no harm to the comparisons with
    // #32770. If the call fails, the name stays empty and matches nothing.
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    return name;
}

static bool OwnedByProgram(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return program.started && process == program.info.dwProcessId;
}

// data carries the address of the std::function given to ForEachWindow. Returning FALSE ends the
// enumeration, so visit's false means stop; windows of other processes are passed over without
// asking it.
static BOOL CALLBACK VisitWindow(HWND window, LPARAM data) {
    if (!OwnedByProgram(window)) return TRUE;
    return (*(std::function<bool(HWND)>*)data)(window) ? TRUE : FALSE;
}

// Calls visit for every top-level window of the program until it says stop.
static void ForEachWindow(std::function<bool(HWND)> visit) {
    // The address of the parameter is good for the whole enumeration, because EnumWindows makes
    // its calls before it returns.
    EnumWindows(VisitWindow, (LPARAM)&visit);
}

std::wstring ReadText(HWND window) {
    wchar_t buffer[4096];
    DWORD_PTR length = 0;
    // The system carries WM_GETTEXT's buffer across the process boundary. The answer is the number
    // of characters copied without the terminator, so at most 4095 come back.
    if (SendMessageTimeoutW(window, WM_GETTEXT, 4096, (LPARAM)buffer, SMTO_ABORTIFHUNG,
                            ANSWER_MS, &length))
        return std::wstring(buffer, length);
    // This call sends no message, so a busy program cannot hold it up. A result of 0 or less gives
    // an empty string.
    int kept = InternalGetWindowText(window, buffer, 4096);
    return std::wstring(buffer, kept > 0 ? kept : 0);
}

HWND FindDialog(const std::wstring& caption, int controlId) {
    HWND found = nullptr;
    ForEachWindow([&](HWND window) {
        if (ClassOf(window) != L"#32770" || !IsWindowVisible(window)) return true;
        wchar_t text[256] = L"";
        // For a window of another process this returns the caption the system keeps, without
        // sending a message, so the search does not stall on a busy program. Captions beyond 255
        // characters are cut and would not match.
        GetWindowTextW(window, text, 256);
        // A dialog with the right caption but without the control does not end the search, so two
        // dialogs of the same caption can be told apart by a control.
        if (caption != text || (controlId != 0 && !GetDlgItem(window, controlId))) return true;
        found = window;
        return false;
    });
    return found;
}

HWND FindMessageBox(HWND owner, bool visibleOnly) {
    HWND found = nullptr;
    ForEachWindow([&](HWND window) {
        if (ClassOf(window) != L"#32770" || (visibleOnly && !IsWindowVisible(window))) return true;
        // The owner has to match exactly: a box owned by some other window of the program is
        // passed over. The id 65535 alone would not do, since ordinary dialogs often give it to
        // their static texts too.
        if (GetWindow(window, GW_OWNER) != owner || !GetDlgItem(window, 65535)) return true;
        // One of OK, Yes and No is enough. A box with only other buttons, such as Retry and
        // Cancel, is not recognised.
        if (!GetDlgItem(window, IDOK) && !GetDlgItem(window, IDYES) && !GetDlgItem(window, IDNO))
            return true;
        found = window;
        return false;
    });
    return found;
}

// Under Wine 8 a cross-process LB_GETTEXT answers in UTF-16 even through the
// A function, so the lines are asked for through the W one.
bool ReadList(HWND list, std::vector<std::wstring>& lines, std::string& error) {
    DWORD_PTR count = 0;
    if (!SendMessageTimeoutW(list, LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, ANSWER_MS, &count)) {
        error = "the list box does not answer LB_GETCOUNT";
        return false;
    }
    lines.clear();
    for (int i = 0; i < (int)(LONG_PTR)count; i++) {
        DWORD_PTR length = 0, got = 0;
        bool known = SendMessageTimeoutW(list, LB_GETTEXTLEN, i, 0, SMTO_ABORTIFHUNG, ANSWER_MS,
                                         &length) && (LONG_PTR)length != LB_ERR;
        // LB_GETTEXT is not told the size of its buffer, so the length has to be asked for first.
        // The room beyond it takes the terminator. A send can succeed and still answer LB_ERR,
        // which is why both are tested, and an answer longer than the measured length is refused.
        std::vector<wchar_t> text(known ? length + 2 : 0, L'\0');
        if (!known ||
            !SendMessageTimeoutW(list, LB_GETTEXT, i, (LPARAM)text.data(), SMTO_ABORTIFHUNG,
                                 ANSWER_MS, &got) || (LONG_PTR)got == LB_ERR || got > length) {
            error = "the list box does not give line " + std::to_string(i);
            return false;
        }
        lines.push_back(std::wstring(text.data(), got));
    }
    return true;
}

// The block shared with the hook DLL: made once, kept to the end, since the
// hook keeps its own view of it.
static SnapBlock* SharedBlock(std::string& error) {
    static SnapBlock* block = nullptr;
    if (!block) {
        // With INVALID_HANDLE_VALUE the block lives in the paging file and is reached by its name
        // from the other process. Its fresh pages are zero, so TakeCapture finds nothing captured
        // before the first arming. After a failure block stays null, and the next call tries
        // again.
        HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                            sizeof(SnapBlock), SNAP_MAPPING_NAME);
        if (mapping) block = (SnapBlock*)MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
        if (!block) error = "cannot make the block shared with the hook";
    }
    return block;
}

// The hooks are set once per thread of the program and kept to the end.
static HMODULE hookModule;
static std::vector<HHOOK> hooks;
static std::vector<DWORD> hookedThreads;

static bool SetHook(int kind, const char* entry, DWORD thread, std::string& error) {
    HOOKPROC proc = (HOOKPROC)(void*)GetProcAddress(hookModule, entry);
    // A hook on a thread of another process has to have its procedure in a DLL, which the system
    // loads there; hookModule tells it which one.
    HHOOK hook = proc ? SetWindowsHookExA(kind, proc, hookModule, thread) : nullptr;
    if (!hook) {
        error = std::string("cannot set the hook ") + entry + ": error " +
                std::to_string(GetLastError());
        return false;
    }
    hooks.push_back(hook);
    return true;
}

// Makes the shared block and hooks window's thread; returns the block.
static SnapBlock* HookThreadOf(HWND window, std::string& error) {
    SnapBlock* block = SharedBlock(error);
    if (!block) return nullptr;
    // Hooks are kept by thread and not by window, so a dialog and its controls made by the same
    // thread share one pair. A second pair would run the entries twice for each message.
    DWORD thread = GetWindowThreadProcessId(window, nullptr);
    for (DWORD hooked : hookedThreads) if (hooked == thread) return block;
    if (!hookModule) hookModule = LoadLibraryA("e2ehook.dll");
    if (!hookModule) {
        error = "e2ehook.dll is missing beside the driver";
        return nullptr;
    }
    // WH_CALLWNDPROC runs before the window procedure gets a sent message, WH_CALLWNDPROCRET after
    // it has returned. The thread is noted as hooked only when both are in place.
    if (!SetHook(WH_CALLWNDPROC, "SnapHook", thread, error) ||
        !SetHook(WH_CALLWNDPROCRET, "CaptureHook", thread, error))
        return nullptr;
    hookedThreads.push_back(thread);
    return block;
}

// Forgetting the threads as well lets a later snapshot set the hooks anew. The shared block stays
// mapped.
void EndHooks() {
    for (HHOOK hook : hooks) UnhookWindowsHookEx(hook);
    hooks.clear();
    hookedThreads.clear();
}

static void Copy(const SnapPicture& picture, Snapshot& shot) {
    shot.width = picture.width;
    shot.height = picture.height;
    shot.originX = picture.originX;
    shot.originY = picture.originY;
    shot.baseX = picture.baseX;
    shot.baseY = picture.baseY;
    shot.texts.clear();
    // The count comes from the other process, so it is held to the size of the arrays. strnlen
    // stops at SNAP_TEXT_CHARS, because a text that fills its slot need not have a terminator.
    for (int i = 0; i < picture.textCount && i < SNAP_MAX_TEXTS; i++)
        shot.texts.push_back(
            {picture.textIds[i],
             std::string(picture.texts[i], strnlen(picture.texts[i], SNAP_TEXT_CHARS))});
    shot.classIcon = picture.classIcon;
    shot.loadedIcon = picture.loadedIcon;
    // The pixels are taken as rows from the top without padding, the layout At counts on: a 200 by
    // 100 picture is 20000 values, and the second row starts at index 200.
    shot.pixels.assign(picture.pixels, picture.pixels + (size_t)shot.width * shot.height);
}

bool SnapWindow(HWND window, Snapshot& shot, std::string& error, int iconId) {
    SnapBlock* block = HookThreadOf(window, error);
    if (!block) return false;
    block->iconId = iconId;
    // Window handles have only 32 significant bits, in 64-bit programs too, so nothing is lost
    // here.
    block->window = (uint32_t)(UINT_PTR)window;
    // Cleared before sending, so that the answer to an earlier request is not taken for this one.
    block->done = 0;
    // The same name gives the same message number in every process, so the hook can recognise the
    // request.
    static UINT request = RegisterWindowMessageA(SNAP_MESSAGE_NAME);
    DWORD_PTR ignored;
    // It has to be sent, not posted, as a WH_CALLWNDPROC hook sees only sent messages. The return
    // value says nothing about the hook, so done decides.
    SendMessageTimeoutA(window, request, 0, 0, SMTO_ABORTIFHUNG, ANSWER_MS, &ignored);
    if (block->done != 1) {
        error = "the hook did not answer inside the program (is it busy?)";
        return false;
    }
    Copy(block->picture, shot);
    return true;
}

bool ArmCapture(HWND window, UINT message, WPARAM wParam, std::string& error) {
    SnapBlock* block = HookThreadOf(window, error);
    if (!block) return false;
    block->captured = 0;
    block->armMessage = message;
    block->armWParam = (uint32_t)wParam;
    // Set last, since the program runs meanwhile: a hook that finds armed set should also find the
    // message and wParam to look for. Clearing captured first drops the previous capture.
    block->armed = 1;
    return true;
}

// The capture is not used up by reading it, so several steps can examine the same one until
// ArmCapture clears it.
bool TakeCapture(Snapshot& shot) {
    std::string ignored;
    SnapBlock* block = SharedBlock(ignored);
    if (!block || block->captured != 1) return false;
    Copy(block->capture, shot);
    return true;
}

// Writes a 24-bit BMP file of bottom-up rows (stride bytes each) at bits.
static bool WriteBmp(const std::string& path, const BITMAPINFO& info, const void* bits,
                     int stride) {
    int height = info.bmiHeader.biHeight;
    BITMAPFILEHEADER head = {};
    // The bytes "BM" in little-endian order. A 24-bit bitmap has no colour table, so the pixels
    // follow the two headers at 14 + 40 = 54 bytes; a 10 by 2 picture has rows of 32 bytes and
    // makes a file of 118.
    head.bfType = 0x4D42;
    head.bfOffBits = sizeof head + sizeof info.bmiHeader;
    head.bfSize = head.bfOffBits + (DWORD)(stride * height);
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return false;
    bool saved = fwrite(&head, sizeof head, 1, file) == 1 &&
                 fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, file) == 1 &&
                 fwrite(bits, (size_t)(stride * height), 1, file) == 1;
    // The file is closed even when a write failed. Closing flushes what is buffered, so its
    // failure counts too. A picture without pixels also fails, since fwrite returns 0 for a size
    // of 0.
    return fclose(file) == 0 && saved;
}

bool SaveScreen(HWND window, const std::string& path, std::string& error) {
    RECT box;
    if (!GetWindowRect(window, &box)) {
        error = "the window is gone";
        return false;
    }
    int width = box.right - box.left, height = box.bottom - box.top;
    // Bitmap rows are padded to a multiple of 4 bytes: a width of 10 needs 30 bytes and gets 32.
    int stride = (width * 3 + 3) & ~3;
    BITMAPINFO info = DibHeader(width, height, 24);   // bottom-up, as a BMP file keeps it
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool saved = false;
    if (bitmap && bits) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        // The source is the screen and not the window, so whatever covers the window is in the
        // picture as well.
        BitBlt(memory, 0, 0, width, height, screen, box.left, box.top, SRCCOPY);
        // GDI may still hold the copy in its batch; the bits must not be read directly before it
        // is flushed.
        GdiFlush();
        saved = WriteBmp(path, info, bits, stride);
        // A bitmap cannot be deleted while it is selected into a device context, so the previous
        // one goes back first.
        SelectObject(memory, previous);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (!saved) error = "cannot capture the screen into " + path;
    return saved;
}

bool SaveSnapshot(const Snapshot& shot, const std::string& path, std::string& error) {
    int stride = (shot.width * 3 + 3) & ~3;
    std::vector<uint8_t> rows((size_t)stride * shot.height);
    for (int y = 0; y < shot.height; y++)
        for (int x = 0; x < shot.width; x++) {
            // The file's rows run from the bottom up: with a height of 3, y = 0 lands in row 2.
            // The vector starts zeroed, so the padding bytes are 0.
            uint8_t* pixel = &rows[(size_t)(shot.height - 1 - y) * stride + x * 3];
            uint32_t colour = shot.At(x, y);
            pixel[0] = (uint8_t)colour;            // blue, green, red
            pixel[1] = (uint8_t)(colour >> 8);
            pixel[2] = (uint8_t)(colour >> 16);
        }
    bool saved = WriteBmp(path, DibHeader(shot.width, shot.height, 24), rows.data(), stride);
    if (!saved) error = "cannot write " + path;
    return saved;
}

std::string DescribeWindows() {
    std::string list;
    // Hidden windows are listed too, though the searches pass over them by default: one that was
    // made but never shown can explain a failed wait.
    ForEachWindow([&](HWND window) {
        wchar_t caption[256] = L"";
        GetWindowTextW(window, caption, 256);
        RECT box;
        GetWindowRect(window, &box);
        // The caption is added outside this buffer, since escaping can make it longer than the 255
        // characters read.
        char line[160];
        snprintf(line, sizeof line, "  %p %s%s owner %p at %ld,%ld %ldx%ld caption ",
                 (void*)window, Narrow(ClassOf(window)).c_str(),
                 IsWindowVisible(window) ? " visible" : " hidden",
                 (void*)GetWindow(window, GW_OWNER), box.left, box.top,
                 box.right - box.left, box.bottom - box.top);
        list += line + Escape(caption) + "\n";
        return true;
    });
    return list.empty() ? "  (the program has no top-level windows)\n" : list;
}
