// What the driver can do to and learn from the program under test: start it,
// find its dialogs and message boxes, read texts, list boxes and pixels, and
// capture the screen. Every call returns at once; the script does the waiting.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

enum { ANSWER_MS = 2000 };   // how long a window may take to answer a message

// The program started by the script last, if any; the windows looked for are
// its own. Copies started before it that were still running then are kept in
// earlier: the script may still act on their bound windows, and must have
// ended them by its end.
struct Program {
    PROCESS_INFORMATION info;
    bool started;
    std::vector<PROCESS_INFORMATION> earlier;
};
extern Program program;

// A window's client pixels as the program drew them (from the hook DLL).
struct Snapshot {
    int width, height;
    int originX, originY;   // its top left in the dialog's client area
    int baseX, baseY;       // the dialog's base units
    std::vector<std::pair<int, std::string>> texts;   // the dialog's controls: id, text
    uint32_t classIcon, loadedIcon; // the class icon; the icon asked for, as LoadIcon gives it
    std::vector<uint32_t> pixels;   // 0xRRGGBB
    uint32_t At(int x, int y) const { return pixels[(size_t)y * width + x]; }
};

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& text);
std::string Escape(const std::wstring& text);   // \n, \t, \r shown as escapes

bool StartProgram(const std::string& commandLine, std::string& error);
// A visible dialog (#32770) of the program with this caption and, when
// controlId is not 0, a control of that id; none: nullptr.
HWND FindDialog(const std::wstring& caption, int controlId);
// A visible message box of the program owned by owner: a dialog with a static
// 65535 and a button 1, 6 or 7; none: nullptr. With visibleOnly false, also
// one that is made but not shown yet.
HWND FindMessageBox(HWND owner, bool visibleOnly = true);
// The window's text, asked of its procedure; if the program does not answer
// in time, the text the system keeps for the window.
std::wstring ReadText(HWND window);
bool ReadList(HWND list, std::vector<std::wstring>& lines, std::string& error);
// The window's pixels now, read inside the program after it has painted.
// iconId: an icon resource of the program to load there for shot.loadedIcon.
bool SnapWindow(HWND window, Snapshot& shot, std::string& error, int iconId = 0);
// From now on, the first time the thread of window sends message with
// wParam, the window it goes to is read once its procedure has returned.
bool ArmCapture(HWND window, UINT message, WPARAM wParam, std::string& error);
bool TakeCapture(Snapshot& shot);   // false: nothing captured yet
// Writes what the screen shows inside window's rectangle as a 24-bit BMP.
bool SaveScreen(HWND window, const std::string& path, std::string& error);
// Writes a snapshot's pixels (a capture, say) as a 24-bit BMP.
bool SaveSnapshot(const Snapshot& shot, const std::string& path, std::string& error);
// One line per top-level window of the program, for failure messages.
std::string DescribeWindows();
void EndHooks();
