// e2edrive.exe: runs one scenario script against the program under test.
// A script is a list of steps, one per line (see tests/e2e/README.md); each
// step acts on the program or waits, up to a timeout, for what it expects.
#include "probe.h"
#include "box_log.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

// Reads a script line by line, splits each into words, looks the first one up in COMMANDS and runs
// the step found there; the first failing step ends the run through Fail. Steps build on what
// earlier ones left: windows maps names to handles, variables feeds ${NAME}, timeoutMs bounds the
// waits, and a capture has to be armed before it can be checked. Many expectations hand a check to
// WaitFor, which repeats it until it holds, so a script can run ahead of the program. The exit
// code is 0 for a pass, 1 for a failure and 2 when no script can be read.
typedef std::vector<std::string> Args;

// Binding a name again replaces its window. Nothing is removed when a window closes, so wait-gone
// can still ask about the old handle.
static std::map<std::string, HWND> windows;        // names bound by wait-dialog/wait-box
// CWD and SHOTS are set by main, INSTANCE by each dialog that is bound, and others by the set
// step.
static std::map<std::string, std::string> variables;
// The timeout step changes it for the steps after it.
static DWORD timeoutMs = 10000;
static std::string shotsDir;
static LARGE_INTEGER clockMark;                     // when the last clock step ran

enum { POLL_MS = 10, SETTLE_MS = 500 };

// Polls check every 10 ms until it succeeds or the timeout passes; why then
// holds the last reason it gave.
static bool WaitFor(const std::function<bool(std::string&)>& check, std::string& why) {
    DWORD start = GetTickCount();
    for (;;) {
        // Cleared each round, so that the final reason describes the last try and not an earlier
        // one.
        why.clear();
        // The check runs at least once, even with a timeout of 0. It may leave a reason although
        // it succeeded, as the one of wait-gone does, so callers go by the result and not by why.
        if (check(why)) return true;
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // is 32 ms. Time spent inside check counts too, so a slow check can carry the wait beyond
        // the timeout.
        if (GetTickCount() - start >= timeoutMs) {
            why += " (waited " + std::to_string(timeoutMs) + " ms)";
            return false;
        }
        Sleep(POLL_MS);
    }
}

static bool Number(const std::string& word, long& value, std::string& why) {
    char* end = nullptr;
    // Base 0 takes the notation from the word: 273 and 0x111 are the same number, while 010 is
    // octal and gives 8. Anything left over after the number makes the word invalid.
    value = strtol(word.c_str(), &end, 0);
    if (word.empty() || *end) {
        why = "not a number: " + word;
        return false;
    }
    return true;
}

// The handle is returned as it was bound, without asking whether the window still exists; that is
// left to the step.
static bool Window(const std::string& name, HWND& window, std::string& why) {
    auto found = windows.find(name);
    if (found == windows.end()) {
        why = "no window is named " + name + " (bind it with wait-dialog or wait-box)";
        return false;
    }
    window = found->second;
    return true;
}

// The control of window with id (0: the window itself; -1 and 65535 alike).
static bool Control(HWND window, const std::string& idWord, HWND& control, std::string& why) {
    long id;
    if (!Number(idWord, id, why)) return false;
    // Since 0 stands for the window itself, a control whose own id is 0 cannot be named in a
    // script.
    control = id == 0 ? window : GetDlgItem(window, (int)(WORD)id);
    if (!control) why = "the window has no control " + idWord;
    return control != nullptr;
}

// Looks only at the copy started last. The ones in program.earlier are waited for at the end of
// main.
static bool ProgramRunning() {
    return program.started && WaitForSingleObject(program.info.hProcess, 0) == WAIT_TIMEOUT;
}

// Binds name to a dialog; ${INSTANCE} becomes the instance handle it was
// made with, which is the one the program passes around.
static void BindDialog(const std::string& name, HWND window) {
    windows[name] = window;
    char instance[16];
    // Eight upper-case hex digits with leading zeros: a handle of 0x400000 becomes 00400000. Each
    // dialog that is bound sets the variable again.
    snprintf(instance, sizeof instance, "%08lX",
             (unsigned long)GetWindowLongPtrA(window, GWLP_HINSTANCE));
    variables["INSTANCE"] = instance;
}

// --- the steps ----------------------------------------------------------

static bool StepStart(const Args& args, std::string& why) {
    std::string line;
    // The words are joined by single blanks and the script's own quotes are gone by now: "a b"
    // reaches the program as two arguments. To keep it as one, the script has to write the quotes
    // into the word as \".
    for (const std::string& word : args) line += (line.empty() ? "" : " ") + word;
    return StartProgram(line, why);
}

static bool StepWaitDialog(const Args& args, std::string& why) {
    // An id of 0, also the value when the argument is left out, makes FindDialog accept a dialog
    // with any controls.
    long id = 0;
    if (args.size() > 2 && !Number(args[2], id, why)) return false;
    std::wstring caption = Widen(args[1]);
    return WaitFor([&](std::string& reason) {
        HWND found = FindDialog(caption, (int)id);
        // The name is bound inside the check, so a wait that fails leaves an earlier binding of it
        // untouched.
        if (found) BindDialog(args[0], found);
        else reason = "no visible dialog captioned \"" + args[1] + "\"" +
                      (id ? " with control " + args[2] : std::string());
        return found != nullptr;
    }, why);
}

static bool StepWaitBox(const Args& args, std::string& why) {
    HWND owner;
    if (!Window(args[1], owner, why)) return false;
    return WaitFor([&](std::string& reason) {
        HWND box = FindMessageBox(owner);
        // The box is bound by handle only; INSTANCE keeps the value of the last dialog.
        if (box) windows[args[0]] = box;
        else reason = "no message box owned by " + args[1];
        return box != nullptr;
    }, why);
}

static bool Press(HWND window, long id) {
    // Posted and not sent, because the handler may open a message box and return only when that is
    // answered, which would block the script. BN_CLICKED is 0, so id 2 gives a wParam of 2.
    // Success means that the message is in the queue, not that it was handled.
    return PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                        (LPARAM)GetDlgItem(window, (int)id)) != 0;
}

static bool StepAnswer(const Args& args, std::string& why) {
    HWND owner, box = nullptr;
    long button;
    if (!Window(args[0], owner, why) || !Number(args[2], button, why)) return false;
    std::wstring expected = Widen(args[1]);
    if (!WaitFor([&](std::string& reason) {
            // Searched for anew in each round, since the first box seen may close and another take
            // its place. A box with the wrong text is not answered; the step goes on looking until
            // the timeout and then reports that text.
            box = FindMessageBox(owner);
            if (!box) {
                reason = "no message box owned by " + args[0];
                return false;
            }
            std::wstring text = ReadText(GetDlgItem(box, 65535));
            if (text != expected) reason = "the message box says " + Escape(text);
            return text == expected;
        }, why))
        return false;
    // Tested before pressing, because Press would post the command for a missing button as well
    // and the box would ignore or misread it.
    if (!GetDlgItem(box, (int)button)) {
        why = "the message box has no button " + args[2];
        return false;
    }
    Press(box, button);
    return WaitFor([&](std::string& reason) {
        reason = "the message box stays after button " + args[2];
        // A box that is only hidden counts as closed. Waiting here keeps the next step from
        // finding this box again.
        return !IsWindow(box) || !IsWindowVisible(box);
    }, why);
}

// A box's text in the program's own code page.
static std::string Ansi(const std::wstring& text) {
    // With both optional pointers null, a character that the code page lacks is replaced by the
    // system's default character.
    int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), (int)text.size(), nullptr, 0, nullptr,
                                   nullptr);
    std::string bytes(size, '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), (int)text.size(), &bytes[0], size, nullptr,
                        nullptr);
    return bytes;
}

// The line of the box log (box_log.h) for a box met by the answering steps.
static std::string BoxLine(HWND box) {
    static const struct { int id; const char* name; } buttons[] = {
        {IDOK, "OK"}, {IDCANCEL, "CANCEL"}, {IDYES, "YES"}, {IDNO, "NO"}};
    std::string shown;
    // The names come in the order of the table and not of the box: one with Yes, No and Cancel
    // gives "CANCEL YES NO". Going by id keeps the log the same whatever language the buttons are
    // labelled in.
    for (const auto& button : buttons)
        if (GetDlgItem(box, button.id))
            shown += std::string(shown.empty() ? "" : " ") + button.name;
    return BoxLogLine(Ansi(ReadText(box)), shown, Ansi(ReadText(GetDlgItem(box, 65535))));
}

// Made on the heap for each message and freed by the thread, since SendAnswering may give up and
// return while the send is still going on.
struct PendingSend { HWND window; UINT message; WPARAM wParam; LPARAM lParam; };

// The thread's body: sends the message, and frees its description.
static DWORD WINAPI SendFromThread(LPVOID data) {
    const PendingSend* send = (const PendingSend*)data;
    // Has no time limit: it returns when the window procedure does, and that may be after several
    // boxes have been answered.
    SendMessageA(send->window, send->message, send->wParam, send->lParam);
    delete send;
    return 0;
}

// Sends the message to window from a thread of the driver's own and, until
// the program has handled it and shows no box any more, answers every box
// owned by window: Yes where there is one, else OK, appending each box's
// line to the file log. The timeout counts from the last box.
static bool SendAnswering(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                          const std::string& log, std::string& why) {
    // Opened for appending in binary mode, so the lines of earlier steps stay and line ends are
    // written as BoxLine made them.
    FILE* file = fopen(log.c_str(), "ab");
    if (!file) {
        why = "cannot write " + log;
        return false;
    }
    // Sending from the script's own thread would block it for as long as a box is open, and nobody
    // would be left to answer that box.
    HANDLE thread = CreateThread(nullptr, 0, SendFromThread,
                                 new PendingSend{window, message, wParam, lParam}, 0, nullptr);
    DWORD start = GetTickCount();
    for (;;) {
        // Boxes come before the test for the end, so one that is already showing is answered even
        // if the message has been handled.
        if (HWND box = FindMessageBox(window)) {
            fputs(BoxLine(box).c_str(), file);
            Press(box, GetDlgItem(box, IDYES) ? IDYES : IDOK);
            // Without this wait the next round could find the same box while it closes, and log
            // and answer it twice.
            while (IsWindow(box) && IsWindowVisible(box) && GetTickCount() - start < timeoutMs)
                Sleep(POLL_MS);
            start = GetTickCount();
            continue;
        }
        // Handled: the program waits for input, and no box has just been made.
        if (WaitForSingleObject(thread, 0) == WAIT_OBJECT_0 && !FindMessageBox(window, false))
            break;
        // Reached only when no box is showing. As start moves with each answered box, a long
        // series of boxes can take longer in all than timeoutMs.
        if (GetTickCount() - start >= timeoutMs) {
            why = "the program has not handled the message after " + std::to_string(timeoutMs) +
                  " ms";
            break;
        }
        Sleep(POLL_MS);
    }
    fclose(file);
    if (why.empty()) CloseHandle(thread);   // else it may still wait for the program
    return why.empty();
}

static bool StepAnswerBoxes(const Args& args, std::string& why) {
    HWND window;
    // WM_NULL asks for nothing. That it comes back shows that the program is handling messages,
    // and the loop then ends once no box is left, not even one still hidden.
    return Window(args[0], window, why) && SendAnswering(window, WM_NULL, 0, 0, args[1], why);
}

static bool StepPressAnswering(const Args& args, std::string& why) {
    HWND window;
    long id;
    if (!Window(args[0], window, why) || !Number(args[1], id, why)) return false;
    // The same command that Press posts, but sent, so that the end of the handler can be noticed.
    return SendAnswering(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                         (LPARAM)GetDlgItem(window, (int)id), args[2], why);
}

static bool StepExpectNoBox(const Args& args, std::string& why) {
    HWND owner;
    long settle = SETTLE_MS;
    if (!Window(args[0], owner, why) || (args.size() > 1 && !Number(args[1], settle, why)))
        return false;
    // Succeeds only after the whole settling time has passed, while a box fails the step at once.
    // The time is the step's own and not timeoutMs: a value of 200 looks about every 10 ms for 200
    // ms, and 0 does not look at all.
    for (DWORD start = GetTickCount(); GetTickCount() - start < (DWORD)settle; Sleep(POLL_MS)) {
        HWND box = FindMessageBox(owner);
        if (box) {
            why = "a message box owned by " + args[0] + " says " +
                  Escape(ReadText(GetDlgItem(box, 65535)));
            return false;
        }
    }
    return true;
}

static bool StepExpectText(const Args& args, std::string& why) {
    HWND window, control;
    if (!Window(args[0], window, why) || !Control(window, args[1], control, why)) return false;
    std::wstring expected = Widen(args[2]);
    return WaitFor([&](std::string& reason) {
        std::wstring text = ReadText(control);
        // The text has to match in full, including case and line ends; the reason shows the latter
        // as escapes.
        if (text != expected) reason = "the text is " + Escape(text);
        return text == expected;
    }, why);
}

static bool StepExpectOwner(const Args& args, std::string& why) {
    HWND window, owner;
    if (!Window(args[0], window, why) || !Window(args[1], owner, why)) return false;
    // Asked once without waiting, since a window normally gets its owner when it is made.
    if (GetWindow(window, GW_OWNER) == owner) return true;
    why = args[0] + " is not owned by " + args[1];
    return false;
}

// The program centres with ((screen - window) / 2) on each axis.
static bool StepExpectCentred(const Args& args, std::string& why) {
    HWND window;
    if (!Window(args[0], window, why)) return false;
    return WaitFor([&](std::string& reason) {
        RECT box, screen;
        GetWindowRect(window, &box);
        GetWindowRect(GetDesktopWindow(), &screen);
        // On a 1024 by 768 screen a window of 401 by 300 belongs at 311,234: 623 / 2 drops the
        // half, and the comparison allows no pixel of difference.
        long x = ((screen.right - screen.left) - (box.right - box.left)) / 2;
        long y = ((screen.bottom - screen.top) - (box.bottom - box.top)) / 2;
        if (box.left == x && box.top == y) return true;
        reason = "the window is at " + std::to_string(box.left) + "," + std::to_string(box.top) +
                 ", centred would be " + std::to_string(x) + "," + std::to_string(y) +
                 " on a " + std::to_string(screen.right - screen.left) + "x" +
                 std::to_string(screen.bottom - screen.top) + " screen";
        return false;
    }, why);
}

static bool StepExpectList(const Args& args, std::string& why) {
    HWND window, list;
    if (!Window(args[0], window, why) || !Control(window, args[1], list, why)) return false;
    std::vector<std::wstring> expected;
    // Lines start at the third argument. With none given, the list is expected to be empty.
    for (size_t i = 2; i < args.size(); i++) expected.push_back(Widen(args[i]));
    return WaitFor([&](std::string& reason) {
        std::vector<std::wstring> lines;
        // A list that does not answer is tried again like one with the wrong lines, so a program
        // that is busy for a while does not fail the step.
        if (!ReadList(list, lines, reason)) return false;
        if (lines == expected) return true;
        reason = "the list holds " + std::to_string(lines.size()) + " lines:";
        for (const std::wstring& line : lines) reason += "\n        " + Escape(line);
        return false;
    }, why);
}

// Gives 0 when the window does not answer in time, so callers have to treat 0 as possibly no
// answer. An LB_ERR comes through as -1.
static long Ask(HWND window, UINT message, WPARAM wParam = 0) {
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(window, message, wParam, 0, SMTO_ABORTIFHUNG, ANSWER_MS, &answer);
    return (long)(LONG_PTR)answer;
}

// The list box shows a scroll bar, and scrolling it to the bottom brings the
// last line into view.
static bool StepExpectScrolls(const Args& args, std::string& why) {
    HWND window, list;
    if (!Window(args[0], window, why) || !Control(window, args[1], list, why)) return false;
    if (!(GetWindowLongA(list, GWL_STYLE) & WS_VSCROLL)) {
        why = "the list box shows no vertical scroll bar";
        return false;
    }
    // Posted once, before the polling; the checks then wait for the list to have moved.
    PostMessageA(list, WM_VSCROLL, SB_BOTTOM, 0);
    return WaitFor([&](std::string& reason) {
        RECT client;
        GetClientRect(list, &client);
        long count = Ask(list, LB_GETCOUNT), top = Ask(list, LB_GETTOPINDEX);
        long itemHeight = Ask(list, LB_GETITEMHEIGHT);
        // Counts whole lines only: a client height of 96 with lines of 13 shows 7. Without an
        // answer for the height it is 0 instead of a division by zero.
        long shown = itemHeight > 0 ? client.bottom / itemHeight : 0;
        // With 20 lines and 7 in view, the top line has to be at least 13. A top of 0 is refused,
        // because a list that fits entirely would meet the second condition without having
        // scrolled.
        if (top > 0 && top + shown >= count) return true;
        reason = "after scrolling to the bottom the top line is " + std::to_string(top) + " of " +
                 std::to_string(count) + " with " + std::to_string(shown) + " in view";
        return false;
    }, why);
}

// The text after the tab of line row starts at du dialog units from the list
// box's left edge: the leftmost ink of the last run of ink on that line.
static bool StepExpectTabStop(const Args& args, std::string& why) {
    HWND window, list;
    long row, du;
    if (!Window(args[0], window, why) || !Control(window, args[1], list, why) ||
        !Number(args[2], row, why) || !Number(args[3], du, why))
        return false;
    return WaitFor([&](std::string& reason) {
        long top = Ask(list, LB_GETTOPINDEX), itemHeight = Ask(list, LB_GETITEMHEIGHT);
        Snapshot shot;
        if (!SnapWindow(list, shot, reason)) return false;
        int y0 = (int)((row - top) * itemHeight), y1 = y0 + (int)itemHeight;
        if (row < top || y1 > shot.height || shot.width < 4) {
            reason = "line " + args[2] + " is not in view";
            return false;
        }
        // The background is taken near the right edge of the line, so the step relies on the text
        // not reaching there. It also gives the right colour when the line is selected.
        uint32_t background = shot.At(shot.width - 2, y0 + 1);
        // Reduces the line to one flag per column: set when any pixel of that column differs from
        // the background.
        std::vector<bool> ink(shot.width, false);
        for (int x = 0; x < shot.width; x++)
            for (int y = y0; y < y1; y++) ink[x] = ink[x] || shot.At(x, y) != background;
        int x = shot.width - 1;
        while (x >= 0 && !ink[x]) x--;
        if (x < 0) {
            reason = "line " + args[2] + " shows no text";
            return false;
        }
        int start = x, gap = 0;
        enum { GAP_PX = 5 };   // wider than the gap between two digits
        // Walks left from the last ink and moves start along with it until 5 blank columns in a
        // row. With ink at 60 to 64 and 67 to 70, the gap of 2 is bridged and start ends at 60;
        // text that stops at 40 is not reached.
        for (; x >= 0 && gap < GAP_PX; x--) {
            if (ink[x]) { start = x; gap = 0; }
            else gap++;
        }
        // Four horizontal dialog units make one base unit: with a baseX of 6, a stop at 80 units
        // is pixel 120.
        int expected = MulDiv((int)du, shot.baseX, 4);
        // Allows for blank columns at the left of a glyph and for rounding: a stop at pixel 120
        // accepts ink from 119 to 123.
        if (start >= expected - 1 && start <= expected + 3) return true;
        reason = "the text after the tab starts at pixel " + std::to_string(start) +
                 ", a stop at " + args[3] + " units is pixel " + std::to_string(expected);
        return false;
    }, why);
}

// A coordinate in dialog units, optionally moved by whole pixels: "163-1px"
// is the last pixel before 163 units (where an outline ending there lies).
struct Coordinate {
    long du, px;
};

static bool ParseCoordinate(const std::string& word, Coordinate& c, std::string& why) {
    // The search skips the first character, so a leading minus belongs to the number itself:
    // "-3+1px" is -3 units and 1 pixel.
    size_t sign = word.find_first_of("+-", 1);
    c.px = 0;
    if (sign != std::string::npos) {
        std::string shift = word.substr(sign);
        // shift keeps its sign, so "163-1px" gives "-1px", and -1 once px is cut off. Four
        // characters, a sign, one digit and px, are the least that can be valid.
        if (shift.size() < 4 || shift.compare(shift.size() - 2, 2, "px") != 0 ||
            !Number(shift.substr(0, shift.size() - 2), c.px, why)) {
            why = "not a coordinate (N, N-Kpx or N+Kpx): " + word;
            return false;
        }
    }
    // Without a shift, sign is npos and the whole word is the number.
    return Number(word.substr(0, sign), c.du, why);
}

// Whether the pixel at x, y of shot's dialog is expected.
static bool PixelIs(const Snapshot& shot, Coordinate xAt, Coordinate yAt, uint32_t expected,
                    std::string& reason) {
    // Dialog units are quarters of baseX across and eighths of baseY down, counted from the
    // dialog's client area; taking off the origin gives a pixel of the picture. With a baseX of 6
    // and an originX of 10, "163-1px" is 244.5, which MulDiv rounds to 245, then 244, then 234.
    int x = MulDiv((int)xAt.du, shot.baseX, 4) + (int)xAt.px - shot.originX;
    int y = MulDiv((int)yAt.du, shot.baseY, 8) + (int)yAt.px - shot.originY;
    if (x < 0 || y < 0 || x >= shot.width || y >= shot.height) {
        reason = "the point lies outside the window";
        return false;
    }
    char shown[64];
    snprintf(shown, sizeof shown, "pixel %d,%d is %06X", x, y, (unsigned)shot.At(x, y));
    // Filled in even when the colour matches; the result alone decides.
    reason = shown;
    return shot.At(x, y) == expected;
}

static bool StepExpectColour(const Args& args, std::string& why) {
    HWND window;
    Coordinate x, y;
    if (!Window(args[0], window, why) || !ParseCoordinate(args[1], x, why) ||
        !ParseCoordinate(args[2], y, why))
        return false;
    // Read as hex in the order red, green, blue, as the snapshot holds it: FF8000 has red 255,
    // green 128 and blue 0.
    uint32_t expected = (uint32_t)strtoul(args[3].c_str(), nullptr, 16);
    return WaitFor([&](std::string& reason) {
        Snapshot shot;
        // A new snapshot in each round, since the program may not have painted the expected colour
        // yet.
        return SnapWindow(window, shot, reason) && PixelIs(shot, x, y, expected, reason);
    }, why);
}

static bool StepArmCapture(const Args& args, std::string& why) {
    HWND window;
    long message, wParam;
    if (!Window(args[0], window, why) || !Number(args[1], message, why) ||
        !Number(args[2], wParam, why))
        return false;
    // Has to come before the step that makes the program send the message, as one that went by
    // earlier is not captured.
    return ArmCapture(window, (UINT)message, (WPARAM)wParam, why);
}

// Makes a single try; the waiting is done by the WaitFor that its callers wrap around it.
static bool WaitForCapture(Snapshot& shot, std::string& reason) {
    if (TakeCapture(shot)) return true;
    reason = "the armed message has not been sent";
    return false;
}

static bool StepExpectCapturedColour(const Args& args, std::string& why) {
    Coordinate x, y;
    if (!ParseCoordinate(args[0], x, why) || !ParseCoordinate(args[1], y, why)) return false;
    uint32_t expected = (uint32_t)strtoul(args[2].c_str(), nullptr, 16);
    return WaitFor([&](std::string& reason) {
        Snapshot shot;
        // A finished capture does not change until the next arming, so a wrong colour is looked at
        // again without effect until the timeout.
        return WaitForCapture(shot, reason) && PixelIs(shot, x, y, expected, reason);
    }, why);
}

// The text that control CONTROL of the captured window's dialog had at the
// moment of the capture, while the program was busy.
static bool StepExpectCapturedText(const Args& args, std::string& why) {
    long id;
    if (!Number(args[0], id, why)) return false;
    return WaitFor([&](std::string& reason) {
        Snapshot shot;
        if (!WaitForCapture(shot, reason)) return false;
        // The first control with the id decides, and a wrong text ends the search without looking
        // at later ones.
        for (const auto& control : shot.texts)
            if (control.first == (int)id) {
                reason = "control " + args[0] + " read " + Escape(Widen(control.second));
                return control.second == args[1];
            }
        reason = "the captured dialog has no control " + args[0];
        return false;
    }, why);
}

// The dialog's class icon is the one the program's icon resource ID loads.
static bool StepExpectClassIcon(const Args& args, std::string& why) {
    HWND window;
    long id;
    if (!Window(args[0], window, why) || !Number(args[1], id, why)) return false;
    return WaitFor([&](std::string& reason) {
        Snapshot shot;
        // The icon is loaded inside the program because handles are compared, not pictures:
        // LoadIcon gives the same shared handle each time one module asks for the same icon.
        if (!SnapWindow(window, shot, reason, (int)id)) return false;
        char shown[96];
        snprintf(shown, sizeof shown, "the class icon is %08X, icon %ld loads as %08X",
                 (unsigned)shot.classIcon, id, (unsigned)shot.loadedIcon);
        reason = shown;
        // Without the test for 0, a failed load would match a class that has no icon.
        return shot.loadedIcon != 0 && shot.classIcon == shot.loadedIcon;
    }, why);
}

static bool StepPress(const Args& args, std::string& why) {
    HWND window;
    long id;
    if (!Window(args[0], window, why) || !Number(args[1], id, why)) return false;
    // The id is not looked up first, so a command without a control, such as a menu's, can be sent
    // too. click needs the control to exist.
    if (!Press(window, id)) why = "PostMessage failed";
    return why.empty();
}

static bool StepClick(const Args& args, std::string& why) {
    HWND window, button;
    if (!Window(args[0], window, why) || !Control(window, args[1], button, why)) return false;
    // Unlike press, this makes the button itself go through the click and notify its parent. It is
    // posted because that notice may open a message box and not return soon.
    if (!PostMessageA(button, BM_CLICK, 0, 0)) why = "PostMessage failed";
    return why.empty();
}

// Posts a key press to the window of the program's thread that has the
// focus, as the keyboard would, so that the dialog manager handles it.
static bool StepKey(const Args& args, std::string& why) {
    static const struct { const char* name; UINT key; } keys[] = {
        {"return", VK_RETURN}, {"escape", VK_ESCAPE}, {"tab", VK_TAB}, {"space", VK_SPACE}};
    HWND window;
    if (!Window(args[0], window, why)) return false;
    UINT key = 0;
    for (const auto& known : keys) if (args[1] == known.name) key = known.key;
    if (!key) {
        why = "unknown key " + args[1] + " (return, escape, tab, space)";
        return false;
    }
    GUITHREADINFO thread = {};
    thread.cbSize = sizeof thread;
    // Asks for the focus of the program's thread, which GetFocus could not see from here. cbSize
    // has to be set for the call to work; if it fails, the zeroed structure leaves hwndFocus null
    // and the window gets the key.
    GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &thread);
    HWND target =
        thread.hwndFocus && (thread.hwndFocus == window || IsChild(window, thread.hwndFocus))
            ? thread.hwndFocus
            : window;
    // The scan code goes into bits 16 to 23 above a repeat count of 1. Return with scan code 0x1C
    // is 0x001C0001 when pressed; released, bits 30 and 31 for "was down" and "going up" make it
    // 0xC01C0001.
    LPARAM scan = (LPARAM)MapVirtualKeyA(key, MAPVK_VK_TO_VSC) << 16;
    PostMessageA(target, WM_KEYDOWN, key, scan | 1);
    PostMessageA(target, WM_KEYUP, key, scan | 1 | (3u << 30));
    return true;
}

static bool StepType(const Args& args, std::string& why) {
    HWND window, control;
    if (!Window(args[0], window, why) || !Control(window, args[1], control, why)) return false;
    std::wstring text = Widen(args[2]);
    DWORD_PTR done = 0;
    // Replaces the whole text and does not add to it. As it is sent, the control has handled it
    // when the step ends. What the control answers is not looked at, only that it did.
    if (!SendMessageTimeoutW(control, WM_SETTEXT, 0, (LPARAM)text.c_str(), SMTO_ABORTIFHUNG,
                             ANSWER_MS, &done))
        why = "the control does not take WM_SETTEXT";
    return why.empty();
}

static bool StepWaitGone(const Args& args, std::string& why) {
    HWND window;
    if (!Window(args[0], window, why)) return false;
    return WaitFor([&](std::string& reason) {
        reason = args[0] + " is still open";
        // A hidden window counts as gone, because a program may keep a dialog and only hide it.
        return !IsWindow(window) || !IsWindowVisible(window);
    }, why);
}

// Lets the program paint, then saves what the screen shows of the window.
static bool StepScreenshot(const Args& args, std::string& why) {
    HWND window;
    if (!Window(args[0], window, why)) return false;
    // An answer to WM_NULL shows that the program is handling messages again, and the pause gives
    // it time for painting, which comes after other messages. The second round covers painting
    // that the first one set off.
    for (int round = 0; round < 2; round++) {
        DWORD_PTR ignored;
        SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, ANSWER_MS, &ignored);
        Sleep(150);
    }
    return SaveScreen(window, shotsDir + args[1] + ".bmp", why);
}

static bool StepExpectExit(const Args& args, std::string& why) {
    long code;
    if (!Number(args[0], code, why)) return false;
    if (!program.started) {
        why = "no program was started";
        return false;
    }
    // Waits on the process handle itself, which needs no polling and returns as soon as the
    // program ends.
    if (WaitForSingleObject(program.info.hProcess, timeoutMs) != WAIT_OBJECT_0) {
        why = "the program has not ended after " + std::to_string(timeoutMs) + " ms";
        return false;
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(program.info.hProcess, &exitCode);
    // Compared as signed 32-bit values, so an exit code of 0xFFFFFFFF matches "expect-exit -1".
    if ((long)exitCode != code)
        why = "the program ended with exit code " + std::to_string(exitCode);
    return why.empty();
}

// Paths are UTF-8, as the script is, and reach the file system through the
// wide calls, so that any name can be checked whatever the code page.
static bool ReadBytes(const std::string& path, std::string& bytes) {
    FILE* file = _wfopen(Widen(path).c_str(), L"rb");
    if (!file) return false;
    bytes.clear();
    char chunk[65536];
    // Reads in chunks until nothing more comes, so the size need not be known beforehand, and zero
    // bytes are kept.
    for (size_t got; (got = fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.append(chunk, got);
    fclose(file);
    return true;
}

static bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
    std::string text;
    if (!ReadBytes(path, text)) return false;
    lines.clear();
    size_t start = 0;
    // A line end closes a line and does not open another: "a\r\nb\n" gives a and b, and an empty
    // file gives no lines. Empty lines in between are kept, so the line numbers that main counts
    // stay right.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return true;
}

static bool StepExpectFile(const Args& args, std::string& why) {
    // What follows the path is the file's whole content, line by line; with no lines given the
    // file has to exist and be empty.
    Args expected(args.begin() + 1, args.end());
    return WaitFor([&](std::string& reason) {
        std::vector<std::string> lines;
        if (!ReadLines(args[0], lines)) {
            reason = "cannot read " + args[0];
            return false;
        }
        if (lines == expected) return true;
        reason = args[0] + " holds " + std::to_string(lines.size()) + " lines:";
        for (const std::string& line : lines) reason += "\n        " + Escape(Widen(line));
        return false;
    }, why);
}

// Waits for PATH to hold exactly the bytes of REFERENCE.
// Waits for the armed capture and saves it as shots/NAME.png.
static bool StepSaveCapture(const Args& args, std::string& why) {
    // Declared outside the check, since the picture it collects is saved only after the wait has
    // succeeded. When the wait fails, nothing is written.
    Snapshot shot;
    return WaitFor([&](std::string& reason) { return WaitForCapture(shot, reason); }, why) &&
           SaveSnapshot(shot, shotsDir + args[0] + ".bmp", why);
}

static bool StepExpectSame(const Args& args, std::string& why) {
    return WaitFor([&](std::string& reason) {
        std::string bytes, reference;
        // Both files are read anew in each round, so one that the program is still writing is
        // compared again until it is complete.
        if (!ReadBytes(args[1], reference)) {
            reason = "cannot read " + args[1];
            return false;
        }
        if (!ReadBytes(args[0], bytes)) {
            reason = "cannot read " + args[0];
            return false;
        }
        if (bytes == reference) return true;
        // Finds the first byte that differs. Where one file is the beginning of the other, this is
        // the shorter length: 10 bytes against 12 differ from byte 10.
        size_t at = 0;
        while (at < bytes.size() && at < reference.size() && bytes[at] == reference[at]) at++;
        reason = args[0] + " has " + std::to_string(bytes.size()) + " bytes, " + args[1] + " " +
                 std::to_string(reference.size()) + "; they differ from byte " + std::to_string(at);
        return false;
    }, why);
}

// Waits for PATH's last-write time, in local time, to be WHEN
// ("YYYY-MM-DD HH:MM:SS") and its attribute bits to be ATTRIBUTES.
static bool StepExpectStamp(const Args& args, std::string& why) {
    long attributes;
    if (!Number(args[2], attributes, why)) return false;
    return WaitFor([&](std::string& reason) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        FILETIME local;
        SYSTEMTIME t;
        // The conversion uses the offset from UTC in force now, not the one at the file's date, so
        // daylight saving can shift the hour that a script has to expect.
        if (!GetFileAttributesExW(Widen(args[0]).c_str(), GetFileExInfoStandard, &data) ||
            !FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) ||
            !FileTimeToSystemTime(&local, &t)) {
            reason = "cannot read the times of " + args[0];
            return false;
        }
        char when[32], shown[32];
        snprintf(when, sizeof when, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay,
                 t.wHour, t.wMinute, t.wSecond);
        snprintf(shown, sizeof shown, "0x%02lX", (unsigned long)data.dwFileAttributes);
        reason = args[0] + " was written at " + when + " and has attributes " + shown;
        // The time is compared as text to the second, fractions dropped. The attributes have to be
        // equal as a whole, so an additional bit such as archive, 0x20, fails the step.
        return args[1] == when && (long)data.dwFileAttributes == attributes;
    }, why);
}

static bool StepExpectNoFile(const Args& args, std::string& why) {
    // Looks once and does not wait. A directory of that name counts as existing, and a path that
    // cannot be queried counts as absent.
    if (GetFileAttributesW(Widen(args[0]).c_str()) == INVALID_FILE_ATTRIBUTES) return true;
    why = args[0] + " exists";
    return false;
}

static bool StepExpectDirectory(const Args& args, std::string& why) {
    return WaitFor([&](std::string& reason) {
        DWORD attributes = GetFileAttributesW(Widen(args[0]).c_str());
        // The failure value has all bits set, the directory bit too, so it has to be ruled out
        // first or a missing path would pass.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return true;
        reason = args[0] + (attributes == INVALID_FILE_ATTRIBUTES ? " does not exist"
                                                                  : " is not a directory");
        return false;
    }, why);
}

static bool StepTimeout(const Args& args, std::string& why) {
    long ms;
    if (!Number(args[0], ms, why)) return false;
    timeoutMs = (DWORD)ms;
    return true;
}

static bool StepSleep(const Args& args, std::string& why) {
    long ms;
    if (!Number(args[0], ms, why)) return false;
    Sleep((DWORD)ms);
    return true;
}

// Prints "clock LABEL MS": the milliseconds since the previous clock step
// (the first one: since the driver started), for the benchmarks.
static bool StepClock(const Args& args, std::string&) {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    std::string label;
    for (const std::string& word : args) label += (label.empty() ? "" : " ") + word;
    printf("clock %s %.1f\n", label.c_str(),
           (double)(now.QuadPart - clockMark.QuadPart) * 1000.0 / (double)frequency.QuadPart);
    // Takes over the reading made at the start of the step, so the time spent printing falls into
    // the next interval and none is lost.
    clockMark = now;
    return true;
}

static bool StepSet(const Args& args, std::string&) {
    // Overwrites any earlier value, also those of CWD, SHOTS and INSTANCE; it applies from the
    // next line on, since the words of a line are replaced before its step runs.
    variables[args[0]] = args[1];
    return true;
}

static const struct Command {
    const char* name;
    // The step's own name is not counted. main checks these bounds before calling run, and the
    // steps rely on it when they index args: fewest has to cover each argument that a step reads
    // without testing the size.
    size_t fewest, most;   // argument counts
    bool (*run)(const Args&, std::string&);
    const char* usage;
} COMMANDS[] = {
    {"start", 1, 99, StepStart, "start PROGRAM [ARGUMENT...]"},
    {"wait-dialog", 2, 3, StepWaitDialog, "wait-dialog NAME CAPTION [CONTROL]"},
    {"wait-box", 2, 2, StepWaitBox, "wait-box NAME OWNER"},
    {"answer", 3, 3, StepAnswer, "answer OWNER TEXT BUTTON"},
    {"answer-boxes", 2, 2, StepAnswerBoxes, "answer-boxes WINDOW LOG"},
    {"press-answering", 3, 3, StepPressAnswering, "press-answering WINDOW ID LOG"},
    {"expect-no-box", 1, 2, StepExpectNoBox, "expect-no-box OWNER [MS]"},
    {"expect-text", 3, 3, StepExpectText, "expect-text WINDOW CONTROL TEXT"},
    {"expect-owner", 2, 2, StepExpectOwner, "expect-owner WINDOW OWNER"},
    {"expect-centred", 1, 1, StepExpectCentred, "expect-centred WINDOW"},
    {"expect-list", 2, 9999, StepExpectList, "expect-list WINDOW CONTROL [LINE...]"},
    {"expect-scrolls", 2, 2, StepExpectScrolls, "expect-scrolls WINDOW CONTROL"},
    {"expect-tab-stop", 4, 4, StepExpectTabStop, "expect-tab-stop WINDOW CONTROL ROW UNITS"},
    {"expect-colour", 4, 4, StepExpectColour, "expect-colour WINDOW X Y RRGGBB"},
    {"arm-capture", 3, 3, StepArmCapture, "arm-capture WINDOW MESSAGE WPARAM"},
    {"expect-captured-colour", 3, 3, StepExpectCapturedColour, "expect-captured-colour X Y RRGGBB"},
    {"expect-captured-text", 2, 2, StepExpectCapturedText, "expect-captured-text CONTROL TEXT"},
    {"expect-class-icon", 2, 2, StepExpectClassIcon, "expect-class-icon WINDOW ICON"},
    {"press", 2, 2, StepPress, "press WINDOW ID"},
    {"click", 2, 2, StepClick, "click WINDOW CONTROL"},
    {"key", 2, 2, StepKey, "key WINDOW return|escape|tab|space"},
    {"type", 3, 3, StepType, "type WINDOW CONTROL TEXT"},
    {"wait-gone", 1, 1, StepWaitGone, "wait-gone WINDOW"},
    {"screenshot", 2, 2, StepScreenshot, "screenshot WINDOW NAME"},
    {"expect-exit", 1, 1, StepExpectExit, "expect-exit CODE"},
    {"expect-file", 1, 9999, StepExpectFile, "expect-file PATH [LINE...]"},
    {"expect-no-file", 1, 1, StepExpectNoFile, "expect-no-file PATH"},
    {"expect-directory", 1, 1, StepExpectDirectory, "expect-directory PATH"},
    {"save-capture", 1, 1, StepSaveCapture, "save-capture NAME"},
    {"expect-same", 2, 2, StepExpectSame, "expect-same PATH REFERENCE"},
    {"expect-stamp", 3, 3, StepExpectStamp, "expect-stamp PATH \"YYYY-MM-DD HH:MM:SS\" ATTRIBUTES"},
    {"timeout", 1, 1, StepTimeout, "timeout MS"},
    {"sleep", 1, 1, StepSleep, "sleep MS"},
    {"set", 2, 2, StepSet, "set NAME VALUE"},
    {"clock", 1, 99, StepClock, "clock LABEL..."},
};

// --- reading the script -------------------------------------------------

// Splits a line into words: blanks separate, "..." quotes with the escapes
// \n \t \r \\ \", and ${NAME} is replaced by the variable's value.
static bool Split(const std::string& line, Args& words, std::string& why) {
    words.clear();
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
        if (i >= line.size()) break;
        std::string word;
        // Only a quote at the start of a word opens a quotation; inside a bare word it is an
        // ordinary character. The closing quote ends the word even with no blank after it, and ""
        // gives an empty word, which expect-text needs for an empty text.
        if (line[i] == '"') {
            for (i++; i < line.size() && line[i] != '"'; i++) {
                if (line[i] != '\\' || i + 1 >= line.size()) { word += line[i]; continue; }
                char next = line[++i];
                word += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
            }
            if (i >= line.size()) {
                why = "a quote is not closed";
                return false;
            }
            i++;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
        }
        // Variables are replaced after the splitting, so a value with blanks stays one word.
        // Quotes do not prevent the replacement.
        for (size_t at = 0; (at = word.find("${", at)) != std::string::npos;) {
            size_t end = word.find('}', at);
            // Without a closing brace the length wraps to a huge number and substr takes the rest
            // of the word, which then appears in the message.
            std::string name = word.substr(at + 2, end - at - 2);
            if (end == std::string::npos || !variables.count(name)) {
                why = "unknown variable ${" + name + "}";
                return false;
            }
            word.replace(at, end - at + 1, variables[name]);
            // Moves past the inserted value, so a ${ inside it is not replaced again and a
            // variable that contains its own name cannot loop forever.
            at += variables[name].size();
        }
        words.push_back(word);
    }
    return true;
}

static int Fail(int lineNumber, const std::string& line, const std::string& why) {
    printf("FAIL  line %d: %s\n      %s\n", lineNumber, line.c_str(), why.c_str());
    if (program.started) {
        // The windows are described and the screen saved before the program is ended, since they
        // vanish with it.
        printf("      the program's windows:\n%s", DescribeWindows().c_str());
        std::string ignored;
        SaveScreen(GetDesktopWindow(), shotsDir + "failure.bmp", ignored);
        printf("      screen saved as %sfailure.bmp\n", shotsDir.c_str());
        // Ending the copies that are left keeps them from disturbing the next script.
        if (ProgramRunning()) TerminateProcess(program.info.hProcess, 255);
        for (const PROCESS_INFORMATION& copy : program.earlier)
            TerminateProcess(copy.hProcess, 255);
    }
    fflush(stdout);
    return 1;
}

int main(int argc, char** argv) {
    // Without buffering, each line is out at once and is not lost if the driver is killed in the
    // middle of a script.
    setvbuf(stdout, nullptr, _IONBF, 0);
    QueryPerformanceCounter(&clockMark);
    if (argc != 2) {
        fprintf(stderr, "usage: e2edrive SCRIPT\n");
        return 2;
    }
    std::string scriptPath = argv[1];
    shotsDir = scriptPath.substr(0, scriptPath.find_last_of("\\/") + 1) + "shots\\";
    // The result is not looked at, because the directory is usually there from an earlier run.
    CreateDirectoryA(shotsDir.c_str(), nullptr);
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, cwd);
    variables["CWD"] = cwd;
    variables["SHOTS"] = shotsDir;

    std::vector<std::string> lines;
    if (!ReadLines(scriptPath, lines)) {
        fprintf(stderr, "e2edrive: cannot read %s\n", scriptPath.c_str());
        return 2;
    }
    int lineNumber = 0;
    for (const std::string& line : lines) {
        lineNumber++;
        size_t first = line.find_first_not_of(" \t");
        // Blank lines and those starting with # or @ are skipped but still counted, so the numbers
        // printed match the script in an editor.
        if (first == std::string::npos || line[first] == '#' || line[first] == '@') continue;
        Args words;
        std::string why;
        if (!Split(line, words, why)) return Fail(lineNumber, line, why);
        const Command* command = nullptr;
        // words[0] exists, because the line has a character other than a blank and each one starts
        // a word.
        for (const Command& known : COMMANDS) if (words[0] == known.name) command = &known;
        if (!command) return Fail(lineNumber, line, "unknown step " + words[0]);
        Args args(words.begin() + 1, words.end());
        if (args.size() < command->fewest || args.size() > command->most)
            return Fail(lineNumber, line, std::string("usage: ") + command->usage);
        if (!command->run(args, why)) return Fail(lineNumber, line, why);
        printf("ok    line %d: %s\n", lineNumber, line.c_str() + first);
    }
    EndHooks();
    // A script has to end the program itself, normally with expect-exit before its last line. The
    // last copy gets no further time here, while each earlier one is given up to timeoutMs.
    if (ProgramRunning())
        return Fail(lineNumber, "(end of script)", "the program is still running");
    for (const PROCESS_INFORMATION& copy : program.earlier)
        if (WaitForSingleObject(copy.hProcess, timeoutMs) != WAIT_OBJECT_0)
            return Fail(lineNumber, "(end of script)",
                        "an earlier copy of the program is still running");
    printf("PASS  %s\n", scriptPath.c_str());
    return 0;
}
