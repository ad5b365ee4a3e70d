// unspool list: opens the Contents dialog of an SFX on the host window layer
// and prints the lines its list box receives, one per line; or, with --long
// or --json, walks the central directory with the program's own readers and
// prints every entry's sizes, method, date, time and CRC-32.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "archive/archive.h"
#include "commands.h"
#include "extract/extract.h"
#include "frame/host_ui.h"
#include "ui/ui.h"

// clang-format off
const CommandSpec LIST_SPEC = {
    "list", "SFX", 1, 1,
    "print the Contents dialog's lines, or every entry's details",
    "Print the lines that the stub's Contents dialog shows for SFX (a name in a\n"
    "folder on one line, its size on the next), or every entry's details.",
    {
        {"long", 'l', nullptr, "one line per entry: size, compressed size, method, DOS\n"
                               "date and time, CRC-32 and the name, then the totals\n"
                               "(default: the Contents dialog's lines)"},
        {"json", 0, nullptr, "the same fields in JSON, one object per entry, with the\n"
                             "name as stored (not made safe for the terminal)"},
        BOXES_OPTION,
    },
    nullptr,
    "0  the archive was read\n"
    "1  it could not be, said on stderr\n"
    "2  a usage error",
};
// clang-format on

// What --long and --json show of one entry, from its central header.
struct ListedEntry {
    std::string name;          // as stored, in coding
    TextCoding coding;
    uint32_t size, compressedSize, crc32;
    uint16_t method, date, time;
};

// The walk's warning box is shown with --boxes.
static int OnListWarning(const char* text, UINT) {
    ShowBox(text);
    return IDOK;
}

// Reads every central header of the SFX that StartOnSfx opened into
// entries. False, with the reason on stderr, when the archive cannot be read.
static bool ReadEntries(const char* sfx, std::vector<ListedEntry>& entries) {
    hostUi.onMessageBox = OnListWarning;
    if (AllocateBuffers() != RC_OK) {
        fputs("unspool list: out of memory\n", stderr);
        return false;
    }
    if (ScanArchive() != RC_OK) {
        SayWhyArchiveFailed("list");
        return false;
    }
    state.nextCentralPos = (int32_t)state.endRecord.centralDirOffset;
    for (unsigned i = 0; i < state.endRecord.totalEntries; ++i) {
        if (ReadNextCentralHeader() != RC_OK) {
            CloseHeaderStreams();
            fprintf(stderr, "unspool list: %s: cannot read the archive any more\n", sfx);
            return false;
        }
        const CentralDirHeader& header = state.centralHeader;
        entries.push_back({state.entryName, state.entryNameCoding, header.uncompressedSize,
                           header.compressedSize, header.crc32, header.method, header.modDate,
                           header.modTime});
    }
    CloseHeaderStreams();
    return true;
}

// "stored", "deflate" or "method N".
static std::string MethodName(uint16_t method) {
    if (method == 0) return "stored";
    if (method == 8) return "deflate";
    return "method " + std::to_string(method);
}

// The DOS date and time fields as they stand, "YYYY-MM-DD" and "HH:MM:SS"
// (even a month 0 or an hour 31, which no reader should take for another).
static std::string DosDate(uint16_t date) {
    char text[16];
    snprintf(text, sizeof text, "%04u-%02u-%02u", 1980u + (date >> 9), (date >> 5) & 15u,
             date & 31u);
    return text;
}
static std::string DosTime(uint16_t time) {
    char text[16];
    snprintf(text, sizeof text, "%02u:%02u:%02u", time >> 11, (time >> 5) & 63u, (time & 31u) * 2);
    return text;
}

static std::string Hex8(uint32_t value) {
    char text[12];
    snprintf(text, sizeof text, "%08x", value);
    return text;
}

// Prints the long listing: a heading, a line per entry, the totals.
static void PrintLong(const std::vector<ListedEntry>& entries) {
    printf("%10s %10s %-9s %-10s %-8s %-8s %s\n", "Size", "Packed", "Method", "Date", "Time",
           "CRC-32", "Name");
    uint64_t size = 0, compressed = 0;
    for (const ListedEntry& e : entries) {
        printf("%10u %10u %-9s %s %s %s %s\n", e.size, e.compressedSize,
               MethodName(e.method).c_str(), DosDate(e.date).c_str(), DosTime(e.time).c_str(),
               Hex8(e.crc32).c_str(), ShownName(e.name.c_str(), e.coding).c_str());
        size += e.size;
        compressed += e.compressedSize;
    }
    printf("%10s %10s %39s%s\n", "----------", "----------", "", "----");
    printf("%10llu %10llu %39s%s\n", (unsigned long long)size, (unsigned long long)compressed, "",
           CountOf(entries.size(), "entry", "entries").c_str());
}

// Windows-1252's characters for the bytes 0x80 to 0x9F; the five it leaves
// undefined stand for the C1 controls of the same number, as Windows maps them.
static const uint16_t ANSI_HIGH[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// A name not marked UTF-8 in UTF-8, read as Windows-1252.
static std::string AnsiToUtf8(const std::string& name) {
    std::string text;
    for (unsigned char c : name) {
        uint32_t point = c >= 0x80 && c < 0xA0 ? ANSI_HIGH[c - 0x80] : c;
        if (point < 0x80) {
            text += (char)point;
        } else if (point < 0x800) {
            text += (char)(0xC0 | point >> 6);
            text += (char)(0x80 | (point & 63));
        } else {
            text += (char)(0xE0 | point >> 12);
            text += (char)(0x80 | ((point >> 6) & 63));
            text += (char)(0x80 | (point & 63));
        }
    }
    return text;
}

// Prints the entries as a JSON array, one object to a line. A name marked
// UTF-8 whose bytes are not has each bad sequence as U+FFFD.
static void PrintJson(const std::vector<ListedEntry>& entries) {
    puts("[");
    for (size_t i = 0; i < entries.size(); ++i) {
        const ListedEntry& e = entries[i];
        nlohmann::ordered_json object = {
            {"name", e.coding == TEXT_UTF8 ? e.name : AnsiToUtf8(e.name)},
            {"utf8", e.coding == TEXT_UTF8},
            {"size", e.size},
            {"compressedSize", e.compressedSize},
            {"method", MethodName(e.method)},
            {"date", DosDate(e.date)},
            {"time", DosTime(e.time)},
            {"crc32", Hex8(e.crc32)},
        };
        std::string line = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        printf("%s%s\n", line.c_str(), i + 1 < entries.size() ? "," : "");
    }
    puts("]");
}

// Runs the real Contents dialog over path, prints every list line on stdout
// and, when the walk failed, why on stderr (with the program's own warning
// before it under --boxes). Returns 0 when the walk read every entry.
int ListCommand(int argc, char** argv) {
    CommandLine line;
    int code = ReadCommandLine(LIST_SPEC, argc, argv, line);
    if (code >= 0) return code;
    bool asLong = OptionGiven(line, "long"), asJson = OptionGiven(line, "json");
    showBoxes = OptionGiven(line, "boxes");
    if (asLong && asJson) return UsageError("list", "--long and --json cannot be combined");
    const char* sfx = line.operands[0];
    if (!StartOnSfx("list", sfx)) return 1;
    if (asLong || asJson) {
        std::vector<ListedEntry> entries;
        if (!ReadEntries(sfx, entries)) return 1;
        if (asLong) PrintLong(entries);
        else PrintJson(entries);
        return 0;
    }
    HostRecord(true);   // the list box's lines are read from what was sent
    DialogBox(state.instance, "CONTENTSDIALOG", state.mainWindow, ContentsDialogProc);

    for (const HostMessage& message : hostUi.messages)
        if (message.message == LB_ADDSTRING && message.window == state.contentsList)
            printf("%s\n", message.text.c_str());
    for (const HostBox& box : hostUi.boxes) ShowBox(box.text.c_str());
    if (state.lastResult == RC_OK) return 0;
    SayWhyArchiveFailed("list");
    return 1;
}
