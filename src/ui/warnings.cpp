// Placing dialogs on the screen, and the one warning box of the program.
#include "ui/ui.h"

// Centres window on the screen, keeping its size, and shows it on top.
void CentreWindow(HWND window) {
    RECT box, screen;
    GetWindowRect(window, &box);
    GetWindowRect(GetDesktopWindow(), &screen);
    int16_t width = (int16_t)(box.right - box.left);
    int16_t height = (int16_t)(box.bottom - box.top);
    int16_t x = (int16_t)(((screen.right - screen.left) - width) / 2);
    int16_t y = (int16_t)(((screen.bottom - screen.top) - height) / 2);
    SetWindowPos(window, HWND_TOP, x, y, width, height, SWP_SHOWWINDOW);
}

// Shows text, in coding, in a warning box owned by the main dialog. The
// progress window goes away while the box is up and comes back, empty,
// afterwards.
void ShowWarningIn(const char* text, TextCoding coding) {
    bool progressWasOpen = state.progressVisible != 0;
    if (progressWasOpen) HideProgressWindow();
    MessageBoxIn(state.mainWindow, text, coding, PROGRAM_CAPTION, MB_OK | MB_ICONEXCLAMATION);
    if (progressWasOpen) ShowProgressWindow();
}

void ShowWarning(const char* text) { ShowWarningIn(text, TEXT_ANSI); }
