// Runs on a pseudo-terminal, and the screen they leave behind: enough of a
// terminal (carriage return, line feed, erase to the line's end) to read
// the last state of every line that was redrawn in place.
#pragma once
#include <gtest/gtest.h>

#include <cerrno>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace termfix {

// The lines a terminal shows once it has been sent bytes, trailing empty
// lines left out. Any escape sequence but erase-to-end fails the test.
inline std::vector<std::string> Screen(const std::string& bytes) {
    std::vector<std::string> lines(1);
    size_t row = 0, column = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::string& line = lines[row];
        if (bytes[i] == '\r') {
            column = 0;
        } else if (bytes[i] == '\n') {
            if (++row == lines.size()) lines.emplace_back();
        } else if (bytes.compare(i, 3, "\033[K") == 0) {
            if (line.size() > column) line.resize(column);
            i += 2;
        } else if (bytes[i] == '\033') {
            ADD_FAILURE() << "an escape sequence the test's terminal does not know: "
                          << bytes.substr(i, 8);
        } else {
            if (line.size() <= column) line.resize(column + 1, ' ');
            line[column++] = bytes[i];
        }
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// How many times a line was drawn over from its start: the carriage
// returns that do not begin a new line.
inline int Redraws(const std::string& bytes) {
    int count = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
        count += bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n');
    return count;
}

// Reads what the terminal's side of a pair has been sent: everything until
// nothing more comes for a twentieth of a second, or until the other side
// is closed.
inline std::string Drain(int master) {
    std::string bytes;
    struct pollfd wait = {master, POLLIN, 0};
    char buffer[4096];
    while (poll(&wait, 1, 50) > 0) {
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, (size_t)n);
    }
    return bytes;
}

struct TerminalRun {
    int code;
    std::string bytes;                 // all the command sent to the terminal
    std::vector<std::string> screen;
};

// Runs command through the shell with a terminal of so many columns as its
// stdin, stdout and stderr.
inline TerminalRun OnTerminal(const std::string& command, int columns = 200) {
    int master = -1;
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = (unsigned short)columns;
    pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), (char*)nullptr);
        _exit(127);
    }
    if (child < 0) {
        ADD_FAILURE() << "no pseudo-terminal: " << strerror(errno);
        return {-1, "", {}};
    }
    std::string bytes;
    char buffer[4096];
    for (;;) {   // until the command and all it started have closed the terminal
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, (size_t)n);
    }
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, bytes, Screen(bytes)};
}

}  // namespace termfix
