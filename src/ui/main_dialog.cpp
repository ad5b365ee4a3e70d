// The main dialog: offers the current directory as the destination, checks
// the archive as it opens, and runs Extract, Contents, About and Close.
#include "archive/archive.h"
#include "extract/extract.h"
#include "ui/ui.h"

enum {
    OFFERED_TEXT_SIZE = 79,  // the current directory offered: 78 characters
    ENTERED_TEXT_SIZE = 260, // Extract reads more, to see a text too long
    DEST_DIR_LIMIT = 78,     // characters of the destination's full path
    DRIVE_LETTER_OFFSET = 'A' - 1, // a drive's number is its letter less this: A is 1
};

// Shows "%s is not a valid directory" for text. Returns 0 for the command.
static INT_PTR RefuseDirectory(const char* text) {
    wsprintf(state.messageText, "%s is not a valid directory", text);
    ShowWarning(state.messageText);
    return 0;
}

// The Extract command. Makes the typed destination a full path (against
// the current drive and directory) in destDir, upper-cased; selects its
// drive, makes its directory chain, enters it and extracts every entry
// there under the progress window. Returns 1 after an extraction, 0 after
// a warning (an empty or overlong text, a drive or directory that cannot
// be entered).
static INT_PTR ExtractCommand(HWND dialog) {
    char typed[ENTERED_TEXT_SIZE];
    char full[ENTERED_TEXT_SIZE];
    int typedLength = (int)GetDlgItemText(dialog, IDC_DESTINATION, typed, ENTERED_TEXT_SIZE);
    if (typedLength == 0 || typedLength >= ENTERED_TEXT_SIZE - 1 ||
        !_fullpath(full, typed, ENTERED_TEXT_SIZE) || lstrlen(full) > DEST_DIR_LIMIT)
        return RefuseDirectory(typed);
    AnsiUpperBuff(full, (unsigned)lstrlen(full));
    lstrcpy(state.destDir, full);

    int drive = (unsigned char)state.destDir[0] - DRIVE_LETTER_OFFSET;   // a UNC path has none
    if (drive < 1 || drive > 26 || _chdrive(drive) == -1) {
        wsprintf(state.messageText, "Unable to change to drive %c:", drive + DRIVE_LETTER_OFFSET);
        ShowWarning(state.messageText);
        return 0;
    }
    if (!EnterDestDir()) return RefuseDirectory(state.destDir);

    ShowProgressWindow();
    ExtractAll();
    HideProgressWindow();
    return 1;
}

// Runs the dialog template name with proc, owned by owner, until it ends.
static void OpenModal(HWND owner, const char* name, DLGPROC proc) {
    DialogBox(state.instance, name, owner, MakeProcInstance(proc, state.instance));
}

// The main dialog's procedure. As it opens: centres it, makes it the owner of
// every box (mainWindow), offers the current directory as the destination,
// sets the program's icon and walks the archive once, which warns about a
// damaged one. Then runs the four buttons; Close ends it, and the program.
INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        char offered[OFFERED_TEXT_SIZE];
        CentreWindow(dialog);
        if (!_getdcwd(_getdrive(), offered, OFFERED_TEXT_SIZE)) offered[0] = 0;
        state.mainWindow = dialog;
        SetDlgItemText(dialog, IDC_DESTINATION, offered);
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
