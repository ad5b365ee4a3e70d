// The tool's progress line on a terminal: the state of the run kept in one
// record, and drawn over the line's start no more often than every tenth of
// a second, so that a run of many small entries costs the terminal little.
#include "progress_line.h"

#include <cstring>
#include <ctime>
#include <mutex>
#include <sys/ioctl.h>
#include <unistd.h>

static const int64_t REDRAW_INTERVAL_US = 100000;
enum { LINE_TEXT_SIZE = 2048, NAME_TEXT_SIZE = 1024, SIZE_TEXT_SIZE = 32 };

// The line's state: what it shows, and what of it is on the screen.
static struct {
    std::mutex lock;             // pack's threads may add bytes at once
    FILE* stream;                // the terminal drawn on; null: draw nothing
    bool ofBytes;                // the run's bytes, rather than one entry's percent
    char verb[32];
    uint32_t number, total;      // the entry shown, of total
    char name[NAME_TEXT_SIZE];
    char size[SIZE_TEXT_SIZE];   // empty: no size shown
    int percent;
    uint64_t filesDone, files;
    uint64_t bytesDone, bytes;
    int64_t startUs;             // when the run's bytes began
    bool drawn;                  // the line is on the screen and not ended
    bool stale;                  // the state has changed since it was drawn
    int64_t drawnUs;             // when it was last drawn
} line;

static int64_t NowUs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

// The characters of text, counting a UTF-8 sequence as one.
static int Characters(const char* text) {
    int count = 0;
    for (; *text; ++text) count += ((unsigned char)*text & 0xC0) != 0x80;
    return count;
}

// The columns of the terminal, or 0 when it does not say.
static int TerminalColumns() {
    struct winsize size;
    if (ioctl(fileno(line.stream), TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

// Puts the entry line into text: the name's start is cut, behind "...",
// where the whole line would not fit in the terminal's width less one
// column, since a line that wraps cannot be drawn over from its start.
static void ComposeEntryLine(char* text, size_t textSize) {
    char head[64], tail[SIZE_TEXT_SIZE + 32];
    snprintf(head, sizeof head, "%s %u/%u ", line.verb, line.number, line.total);
    if (line.size[0]) snprintf(tail, sizeof tail, " (%s bytes) %3d%%", line.size, line.percent);
    else snprintf(tail, sizeof tail, " %3d%%", line.percent);
    const char* name = line.name;
    int columns = TerminalColumns();
    int room = columns - 1 - Characters(head) - Characters(tail);
    const char* cut = "";
    if (columns > 0 && Characters(name) > room) {
        cut = "...";
        int drop = Characters(name) - (room > 3 ? room - 3 : 0);
        while (*name && drop > 0) {
            ++name;
            if (((unsigned char)*name & 0xC0) != 0x80) --drop;
        }
    }
    snprintf(text, textSize, "%s%s%s%s", head, cut, name, tail);
}

// Puts the line of the run's bytes into text; the rate is the average since
// the start, shown once bytes are done.
static void ComposeByteLine(char* text, size_t textSize, int64_t now) {
    int percent = line.bytes ? (int)(line.bytesDone * 100 / line.bytes)
                : line.files ? (int)(line.filesDone * 100 / line.files) : 100;
    int length = snprintf(text, textSize, "%s: %llu/%llu files, %.1f/%.1f MB, %3d%%", line.verb,
                          (unsigned long long)line.filesDone, (unsigned long long)line.files,
                          line.bytesDone / 1e6, line.bytes / 1e6, percent);
    int64_t took = now > line.startUs ? now - line.startUs : 1;
    if (line.bytesDone > 0 && length > 0 && (size_t)length < textSize)
        snprintf(text + length, textSize - length, ", %.1f MB/s", line.bytesDone / (double)took);
}

// Draws the line over its start, clearing what a longer one left.
static void Draw(int64_t now) {
    char text[LINE_TEXT_SIZE];
    if (line.ofBytes) ComposeByteLine(text, sizeof text, now);
    else ComposeEntryLine(text, sizeof text);
    fprintf(line.stream, "\r%s\033[K", text);
    fflush(line.stream);
    line.drawn = true;
    line.stale = false;
    line.drawnUs = now;
}

// After the state changed: draws at once a line not on the screen yet, and
// one on the screen when the interval has passed since it was drawn.
static void Changed() {
    line.stale = true;
    if (!line.stream) return;
    int64_t now = NowUs();
    if (!line.drawn || now - line.drawnUs >= REDRAW_INTERVAL_US) Draw(now);
}

// Sets up the record for a new line on stream, drawn only on a terminal.
static void Start(FILE* stream, const char* verb, bool ofBytes) {
    line.stream = isatty(fileno(stream)) ? stream : nullptr;
    line.ofBytes = ofBytes;
    snprintf(line.verb, sizeof line.verb, "%s", verb);
    line.number = line.total = 0;
    line.name[0] = line.size[0] = 0;
    line.percent = 0;
    line.filesDone = line.files = line.bytesDone = line.bytes = 0;
    line.drawn = line.stale = false;
    line.startUs = NowUs();
}

void StartEntryProgress(FILE* stream, const char* verb, uint32_t total) {
    std::lock_guard<std::mutex> hold(line.lock);
    Start(stream, verb, false);
    line.total = total;
}

void ShowProgressEntry(uint32_t number, const char* name, const char* size) {
    std::lock_guard<std::mutex> hold(line.lock);
    if (!line.stream) return;   // nothing to draw: spares a long check the copies
    line.number = number;
    size_t length = strlen(name);
    if (length >= sizeof line.name) {   // its end is what a cut line shows
        name += length - (sizeof line.name - 1);
        while (((unsigned char)*name & 0xC0) == 0x80) ++name;
    }
    snprintf(line.name, sizeof line.name, "%s", name);
    snprintf(line.size, sizeof line.size, "%s", size ? size : "");
    line.percent = 0;
    Changed();
}

void ShowProgressPercent(int percent) {
    std::lock_guard<std::mutex> hold(line.lock);
    if (!line.stream || line.number == 0 || percent == line.percent) return;
    line.percent = percent;
    Changed();
}

void StartByteProgress(FILE* stream, const char* verb, uint64_t files, uint64_t bytes) {
    std::lock_guard<std::mutex> hold(line.lock);
    Start(stream, verb, true);
    line.files = files;
    line.bytes = bytes;
    Changed();
}

void AddProgress(uint64_t files, uint64_t bytes) {
    std::lock_guard<std::mutex> hold(line.lock);
    line.filesDone += files;
    line.bytesDone += bytes;
    Changed();
}

void EndProgressLine() {
    std::lock_guard<std::mutex> hold(line.lock);
    if (!line.stream || !line.drawn) return;
    if (line.stale) Draw(NowUs());
    fputc('\n', line.stream);
    fflush(line.stream);
    line.drawn = false;
}

void WipeProgressLine() {
    std::lock_guard<std::mutex> hold(line.lock);
    if (!line.stream || !line.drawn) return;
    fputs("\r\033[K", line.stream);
    fflush(line.stream);
    line.drawn = false;
}
