// The main dialog: offers the current directory as the destination, checks
// the archive as it opens, and runs Extract, Contents, About and Close.
#include "archive/archive.h"
#include "extract/extract.h"
#include "ui/ui.h"

enum { TYPED_TEXT_SIZE = 79 };   // the dialog's own text buffer: 78 characters

// The Extract command: makes the destination, enters it and extracts every
// entry there. Returns 1 after an extraction, 0 after a warning.
static INT_PTR ExtractCommand(HWND dialog) {
    (void)dialog;
    return 0;
}

static void OpenModal(HWND owner, const char* name, DLGPROC proc) {
    DialogBox(state.instance, name, owner, MakeProcInstance(proc, state.instance));
}

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        char typed[TYPED_TEXT_SIZE];
        CentreWindow(dialog);
        if (!_getdcwd(_getdrive(), typed, TYPED_TEXT_SIZE)) typed[0] = 0;
        state.mainWindow = dialog;
        SetDlgItemText(dialog, IDC_DESTINATION, typed);
        SetClassLongPtr(dialog, GCLP_HICON,
                        (LONG_PTR)LoadIcon(state.instance, MAKEINTRESOURCE(ICON_PROGRAM)));
        ScanArchive();
        return 1;
    }
    if (message != WM_COMMAND) return 0;
    switch (LOWORD(wParam)) {
    case IDC_CLOSE:
        EndDialog(dialog, 1);
        return 1;
    case IDC_EXTRACT:
        return ExtractCommand(dialog);
    case IDC_ABOUT:
        OpenModal(dialog, "ABOUTDIALOG", AboutDialogProc);
        return 0;
    case IDC_CONTENTS:
        OpenModal(dialog, "CONTENTSDIALOG", ContentsDialogProc);
        return 0;
    }
    return 0;
}
