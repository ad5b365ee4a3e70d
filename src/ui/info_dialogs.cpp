// The Contents dialog, which lists the archive's entries, and the About box.
#include "archive/archive.h"
#include "ui/ui.h"

INT_PTR CALLBACK ContentsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        CentreWindow(dialog);
        state.contentsList = GetDlgItem(dialog, IDC_CONTENTS_LIST);
        state.listing = 1;
        int tabStop = 100;   // dialog units: under the "File Size" heading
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
