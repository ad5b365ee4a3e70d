// The progress window: a captionless box with the entry's name and size and
// a bar drawn by hand, moved in steps of two percent by ReportProgress; each
// step paints only the columns that change, and steps sent together are
// painted as one.
#include "ui/ui.h"

enum {
    BAR_LEFT = 13,
    BAR_TOP = 38,
    BAR_RIGHT = 163,
    BAR_BOTTOM = 50,
    BAR_WIDTH = BAR_RIGHT - BAR_LEFT
};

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
    state.labelsWindow = nullptr;   // a later window may come back with the same handle
}

// The labels' windows are looked up once per progress window rather than
// for every entry: under Wine each lookup is a round trip to its server.
void SetProgressLabel(int id, const char* text, TextCoding coding) {
    if (!state.labelsWindow || state.labelsWindow != state.progressWindow) {
        state.labelsWindow = state.progressWindow;
        state.entryLabels[0] = GetDlgItem(state.progressWindow, IDC_ENTRY_SIZE);
        state.entryLabels[1] = GetDlgItem(state.progressWindow, IDC_ENTRY_NAME);
    }
    SetWindowTextIn(state.entryLabels[id == IDC_ENTRY_NAME ? 1 : 0], text, coding);
}

enum { BAR_DONE_BRUSH, BAR_REST_BRUSH };   // barBrushes: red for what is done, blue for the rest
static_assert(BAR_COLUMNS == BAR_WIDTH + 1, "a column for every unit the outline can stand at");

// Takes the window's DC for the bar, with the red brush selected, and maps
// the bar's unit columns and rows to pixels once for its steps.
static void TakeBarDC(HWND dialog) {
    state.barDC = GetDC(dialog);
    SelectObject(state.barDC, state.barBrushes[BAR_DONE_BRUSH]);
    RECT rows = {0, BAR_TOP, 0, BAR_BOTTOM};
    MapDialogRect(dialog, &rows);
    state.barRows[0] = (int16_t)rows.top;
    state.barRows[1] = (int16_t)rows.bottom;
    for (int unit = 0; unit < BAR_COLUMNS; ++unit) {
        RECT column = {BAR_LEFT - 1 + unit, 0, BAR_LEFT - 1 + unit, 0};
        MapDialogRect(dialog, &column);
        state.barColumns[unit] = (int16_t)column.left;
    }
}

// Fills rect (dialog units) with a bar brush, outlined by the default pen.
static void FillBarPart(HWND dialog, HDC dc, RECT rect, HBRUSH brush) {
    MapDialogRect(dialog, &rect);
    HGDIOBJ previous = SelectObject(dc, brush);
    Rectangle(dc, (int)rect.left, (int)rect.top, (int)rect.right, (int)rect.bottom);
    SelectObject(dc, previous);
}

// Paints the bar for done units (more than barDone, at least 1) over the
// bar drawn for barDone: the outline of the rest moves right, and the
// columns it leaves, inside the outline's top and bottom rows, turn red.
// Two block fills, with the red brush that stays selected in the bar's DC.
static void ExtendBar(HDC dc, uint16_t done) {
    UNSPOOL_ASSERT(state.barDone > 0 && done > state.barDone && done < BAR_COLUMNS);
    int left = state.barColumns[state.barDone], right = state.barColumns[done];
    int top = state.barRows[0] + 1, height = state.barRows[1] - state.barRows[0] - 2;
    PatBlt(dc, left, top, right - left, height, PATCOPY);
    PatBlt(dc, right, top, 1, height, BLACKNESS);
}

// Draws the bar for percent: red for what is done, blue for the rest, the
// blue part starting one unit inside the red one and drawn over it. Only
// what changed is painted when the bar grows from one drawn before. The
// window's DC is taken once and kept until the window goes, with the red
// brush selected and the columns mapped: an entry sends up to fifty of
// these, and under Wine taking a DC, selecting a brush or mapping a
// rectangle costs as much as the painting.
static void DrawBar(HWND dialog, uint16_t percent) {
    UNSPOOL_ASSERT(percent <= 100);   // done then names one of the bar's columns
    uint16_t done = (uint16_t)(percent * BAR_WIDTH / 100);
    if (!state.barBrushes[BAR_DONE_BRUSH]) {
        state.barBrushes[BAR_DONE_BRUSH] = CreateSolidBrush(RGB(255, 0, 0));
        state.barBrushes[BAR_REST_BRUSH] = CreateSolidBrush(RGB(0, 0, 255));
    }
    if (!state.barDC) TakeBarDC(dialog);
    HDC dc = state.barDC;
    if (state.barDone > 0 && done > state.barDone) {
        ExtendBar(dc, done);
    } else {
        RECT donePart = {BAR_LEFT, BAR_TOP, BAR_LEFT + done, BAR_BOTTOM};
        RECT restPart = {BAR_LEFT - 1 + done, BAR_TOP, BAR_RIGHT, BAR_BOTTOM};
        FillBarPart(dialog, dc, donePart, state.barBrushes[BAR_DONE_BRUSH]);
        FillBarPart(dialog, dc, restPart, state.barBrushes[BAR_REST_BRUSH]);
    }
    state.barDone = (int16_t)done;
}

// The progress window's procedure: centres the window as it opens, draws
// the bar for the percentage each WM_USER carries in wParam, colours the
// labels, and gives back the bar's DC as it goes.
INT_PTR CALLBACK ProgressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        CentreWindow(dialog);
        state.barDone = -1;   // a new window: its first bar is drawn whole,
        state.barDC = nullptr;   // into a DC of its own
        return 1;
    case WM_USER:
        // Steps that one report sends at once are painted once, as the last
        // of them, which leaves the bar each of them would have left last.
        if (!state.barStepsFollow) DrawBar(dialog, (uint16_t)wParam);
        return 0;
    case WM_CTLCOLORSTATIC:
        // The labels' colours as the default handling gives them, the
        // window-text colour on the 3-D face: answered here, they spare
        // that handling's look-ups, under Wine a round trip to its server
        // for every label painted. With the 3-D look on, its colours stand.
        if ((uintptr_t)state.ctl3dModule >= HINSTANCE_ERROR) return 0;
        SetTextColor((HDC)wParam, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor((HDC)wParam, GetSysColor(COLOR_3DFACE));
        return (INT_PTR)GetSysColorBrush(COLOR_3DFACE);
    case WM_DESTROY:
        if (state.barDC) {
            SelectObject(state.barDC, GetStockObject(WHITE_BRUSH));   // a DC's own brush
            ReleaseDC(dialog, state.barDC);
        }
        state.barDC = nullptr;
        return 0;
    }
    return 0;
}

// Sends the window every even percentage up to one more than the share of
// count in progressTotal. An empty entry (total 0) shows the bar complete.
// A small file's report sends fifty steps at once: barStepsFollow tells
// the window that more follow, so that it paints only the last.
void ReportProgress(int32_t count) {
    int32_t percent = 101;
    if (state.progressTotal != 0)
        percent = (int32_t)((int64_t)count * 100 / state.progressTotal) + 1;
    if (percent > 100) percent = 100;
    while (state.percentShown < percent) {
        state.percentShown += 2;
        state.barStepsFollow = state.percentShown < percent;
        SendMessage(state.progressWindow, WM_USER, (WPARAM)state.percentShown, 0);
    }
    state.barStepsFollow = 0;
}
