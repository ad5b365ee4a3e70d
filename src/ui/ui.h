// The dialogs, the progress window and the warning box.
#pragma once
#include <cstdint>
#include "frame/state.h"

// The caption of every message box and of the main dialog.
static const char* const PROGRAM_CAPTION = "Halvard Unspool";

// The one warning for an archive that cannot be read or is damaged.
static const char* const ARCHIVE_WARNING = "Error in zipfile.\nUnable to process.";

// The warning when a working buffer of the program cannot be had.
static const char* const ALLOCATION_WARNING = "Error allocating unzip buffers";

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ContentsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK ProgressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

void ShowProgressWindow();
void HideProgressWindow();
void ReportProgress(int32_t count);      // count: bytes produced for the entry
// Sets the progress window's label id (IDC_ENTRY_SIZE or IDC_ENTRY_NAME) to
// text, in coding.
void SetProgressLabel(int id, const char* text, TextCoding coding);
void CentreWindow(HWND window);
void ShowWarning(const char* text);      // text in the ANSI code page
void ShowWarningIn(const char* text, TextCoding coding);

// Control ids the code addresses (the templates hold the rest).
enum {
    IDC_CLOSE = 2,
    IDC_CONTENTS_LIST = 1000,
    IDC_EXTRACT = 1003,
    IDC_DESTINATION = 1004,
    IDC_ABOUT = 1006,
    IDC_CONTENTS = 1011,
    IDC_ENTRY_NAME = 1014,
    IDC_ENTRY_SIZE = 1015,
};

enum { ICON_PROGRAM = 103 };   // the program's icon resource
