// Test side of the host window layer: what the program showed, sent and drew,
// and the answers its message boxes will get. Host builds only.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>
#include "frame/platform.h"

struct HostBox {
    HWND owner;
    std::string text;
    std::string caption;
    UINT style;
    int answer;
};

struct HostMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    std::string text;   // the string passed for LB_ADDSTRING
};

struct HostLabel {
    HWND window;
    int id;
    std::string text;
};

struct HostDialog {
    std::string name;
    HWND owner;
    HWND window;
    bool modal;       // DialogBox rather than CreateDialog
    bool ended;       // EndDialog or DestroyWindow was called
};

struct HostRectangle {
    COLORREF brush;
    RECT rect;      // in pixels: the host maps one dialog unit to one pixel
    bool outlined;  // Rectangle (outlined by the black default pen), not a PatBlt fill
};

struct HostUi {
    // What the program showed, sent, drew and asked of the file system,
    // kept only while recording is on (HostRecord).
    std::vector<HostBox> boxes;       // every MessageBox, with the answer it got
    std::vector<HostMessage> messages;
    std::vector<HostLabel> labels;    // every SetDlgItemText, in order
    std::vector<HostDialog> dialogs;  // every CreateDialog and DialogBox, in order
    std::vector<HostRectangle> drawn;
    int updates = 0;                  // UpdateWindow calls
    std::vector<std::string> mkdirCalls; // every _mkdir path, as the program gave it
    std::vector<std::string> createCalls; // every _creat path, as the program gave it
    // every attribute set, by _dos_setfileattr or on an open file, with the
    // path the program gave: POSIX files keep no attribute byte, so this is
    // the only place where it can be seen
    std::vector<std::pair<std::string, unsigned>> attributeCalls;

    // What the program will find.
    std::deque<int> answers;          // next answers to boxes; empty: IDOK / IDYES
    std::vector<std::string> editTexts; // GetDlgItemText answers, by call order
    std::string moduleFileName;       // what GetModuleFileName reports
    bool ctl3dPresent = false;        // what OpenFile("CTL3D.DLL", OF_EXIST) finds

    // Optional hooks for the command-line tool. onMessageBox answers every box
    // in place of answers; onLabel and onProgress see each label and each
    // WM_USER percentage as it is recorded.
    int (*onMessageBox)(const char* text, UINT style) = nullptr;
    // Called by DialogBox after WM_INITDIALOG, to play the user's part: send
    // the dialog its commands through the procedure. Without it the dialog
    // simply opens and returns.
    void (*onDialog)(const char* name, HWND dialog, DLGPROC proc) = nullptr;
    void (*onLabel)(int id, const char* text) = nullptr;
    void (*onProgress)(int percent) = nullptr;
};

extern HostUi hostUi;

// Clears everything recorded and every answer and hook.
void HostResetUi();
// Clears the whole host layer: hostUi and all of the layer's own state (the
// write limit, the failing allocation and the heap's counts, the directory
// names read, the windows), with recording off. Every test starts so.
void HostReset();
// Recording of hostUi's lists on or off. Tests switch it on; the tool and the
// benchmarks leave it off, so that a long extraction keeps nothing of what it
// showed (the hooks and the answers work either way).
void HostRecord(bool on);

// Allocation control for _fmalloc: fail the n-th call from now (1 = the next);
// 0 switches failing off. Counters cover every call since the last reset.
void HostFailAllocation(int nth);
struct HostAllocationStats { int calls; int live; long bytesLive; };
HostAllocationStats HostAllocations();
// The size asked for by every _fmalloc call since the last reset, in order;
// none are kept before the first reset.
const std::vector<long>& HostAllocationSizes();
void HostResetAllocations();

// Write control for _write: after `bytes` more bytes have been written, every
// write comes up short (as on a full disk); -1 switches it off. With whole,
// a write that does not fit writes nothing and fails, as file systems that
// take a write whole or not at all do on a full disk.
void HostLimitWrites(long bytes, bool whole = false);
// Read control for _read: every file read fails from position on, as a disk
// does at a bad block: a read that reaches position gives the bytes before
// it, and a read from position on gives -1 (EIO); -1 switches it off.
void HostFailReadsAt(long position);
// Writes out the bytes that the file being written has gathered (see
// _write), so that a reader outside the layer sees all the program wrote.
void HostFlushWrites();

// A handle whose writes _write takes whole and throws away, in memory: the
// output of a check that decodes every entry and writes nothing.
enum { HOST_SINK_HANDLE = 0x7FFFFFF0 };

// Maps a DOS path (drive C:, "\" or "/") to the POSIX path it names.
std::string HostPath(const char* dosPath);

// Why the file layer's last call by name failed or found a link, when a rule
// of Windows (a reserved character, a path too long, the running program's
// own file) or the rule that no link is followed beneath the folder
// entered refused it; null when none did. For the tool's messages.
const char* HostRefusal();
