// The Contents dialog, which lists the archive's entries, and the About box.
#include "archive/archive.h"
#include "ui/ui.h"

// Where CONTENTSDIALOG places its list box and the "File Size" heading, in
// dialog units from its left edge; the list's one tab stop puts the sizes
// under the heading.
enum {
    LIST_BOX_LEFT = 7,
    SIZE_HEADING_LEFT = 107,
    LIST_TAB_STOP = SIZE_HEADING_LEFT - LIST_BOX_LEFT,
};

// The Contents dialog's procedure: as it opens, centres it and fills its list
// box by a listing walk of the archive (contentsList set, listing 1 only
// during the walk); Close ends it.
INT_PTR CALLBACK ContentsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        CentreWindow(dialog);
        state.contentsList = GetDlgItem(dialog, IDC_CONTENTS_LIST);
        state.listing = 1;
        int tabStop = LIST_TAB_STOP;
        SendDlgItemMessage(dialog, IDC_CONTENTS_LIST, LB_SETTABSTOPS, 1, (LPARAM)&tabStop);
        ScanArchive();
        state.listing = 0;
        return 1;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDC_CLOSE) {
        EndDialog(dialog, 1);
        return 1;
    }
    return 0;
}

// The About box's procedure: centred as it opens, ended by Close.
INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        CentreWindow(dialog);
        return 1;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDC_CLOSE) {
        EndDialog(dialog, 1);
        return 1;
    }
    return 0;
}
