// The line kept for one message box when the corpus runs through the EXE,
// written alike by the driver under Wine and by host_extract on the host.
#pragma once
#include <string>

// caption, buttons ("OK", "YES NO") and text, tab-separated, each with
// \n \t \r and \ escaped, ending in a newline.
inline std::string BoxLogLine(const std::string& caption, const std::string& buttons,
                              const std::string& text) {
    std::string line;
    for (const std::string* part : {&caption, &buttons, &text}) {
        if (!line.empty()) line += '\t';
        for (char c : *part) {
            if (c == '\n') line += "\\n";
            else if (c == '\t') line += "\\t";
            else if (c == '\r') line += "\\r";
            else if (c == '\\') line += "\\\\";
            else line += c;
        }
    }
    return line + "\n";
}
