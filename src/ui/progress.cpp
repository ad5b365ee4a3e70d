// The progress window: a captionless box with the entry's name and size and
// a bar drawn by hand, moved in steps of two percent by ReportProgress.
#include "ui/ui.h"

enum { BAR_LEFT = 13, BAR_TOP = 38, BAR_RIGHT = 163, BAR_BOTTOM = 50, BAR_WIDTH = BAR_RIGHT - BAR_LEFT };

// Opens the progress window over the main dialog (its bar is drawn by the
// first WM_USER) and marks it visible for ShowWarning.
void ShowProgressWindow() {
    DLGPROC proc = MakeProcInstance(ProgressDialogProc, state.instance);
    state.progressWindow = CreateDialog(state.instance, "PERCENTDIALOG", state.mainWindow, proc);
    state.progressVisible = 1;
}

// Closes the progress window that ShowProgressWindow opened and marks it gone.
void HideProgressWindow() {
    DestroyWindow(state.progressWindow);
    state.progressVisible = 0;
}

// Fills rect (dialog units) with a solid colour, outlined by the default pen.
static void FillBarPart(HWND dialog, HDC dc, RECT rect, COLORREF colour) {
    MapDialogRect(dialog, &rect);
    HBRUSH brush = CreateSolidBrush(colour);
    HGDIOBJ previous = SelectObject(dc, brush);
    Rectangle(dc, (int)rect.left, (int)rect.top, (int)rect.right, (int)rect.bottom);
    SelectObject(dc, previous);
    DeleteObject(brush);
}

// Draws the whole bar for percent: red for what is done, blue for the rest.
// The blue part starts one unit inside the red one and is drawn over it.
static void DrawBar(HWND dialog, uint16_t percent) {
    uint16_t done = (uint16_t)(percent * BAR_WIDTH / 100);
    RECT donePart = {BAR_LEFT, BAR_TOP, BAR_LEFT + done, BAR_BOTTOM};
    RECT restPart = {BAR_LEFT - 1 + done, BAR_TOP, BAR_RIGHT, BAR_BOTTOM};
    HDC dc = GetDC(dialog);
    FillBarPart(dialog, dc, donePart, RGB(255, 0, 0));
    FillBarPart(dialog, dc, restPart, RGB(0, 0, 255));
    ReleaseDC(dialog, dc);
}

// The progress window's procedure: centres the window as it opens and draws
// the bar for the percentage each WM_USER carries in wParam.
INT_PTR CALLBACK ProgressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        CentreWindow(dialog);
        return 1;
    case WM_USER:
        DrawBar(dialog, (uint16_t)wParam);
        return 0;
    }
    return 0;
}

// Sends the window every even percentage up to one more than the share of
// count in progressTotal. An empty entry (total 0) shows the bar complete.
void ReportProgress(int32_t count) {
    int32_t percent = 101;
    if (state.progressTotal != 0)
        percent = (int32_t)((int64_t)count * 100 / state.progressTotal) + 1;
    if (percent > 100) percent = 100;
    while (state.percentShown < percent) {
        state.percentShown += 2;
        SendMessage(state.progressWindow, WM_USER, (WPARAM)state.percentShown, 0);
    }
}
