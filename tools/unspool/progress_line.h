// The tool's progress line: one line on a terminal, redrawn in place at
// most about ten times a second, and nothing at all on a pipe or a file.
// One line at a time, for the whole tool; see progress_line.cpp.
#pragma once
#include <cstdint>
#include <cstdio>

// Starts a line of entries on stream, "VERB N/TOTAL NAME (SIZE bytes) NN%",
// for a run over total entries. Nothing is drawn until the first entry, and
// nothing ever when stream is not a terminal.
void StartEntryProgress(FILE* stream, const char* verb, uint32_t total);
// The entry numbered number (from 1) begins, at 0%: name as it is shown,
// size the text of its size in bytes, or null to show no size.
void ShowProgressEntry(uint32_t number, const char* name, const char* size);
// The current entry has reached percent.
void ShowProgressPercent(int percent);

// Starts a line of the run's bytes on stream,
// "VERB: F/FILES files, D/BYTES MB, NN%, R MB/s", and draws it at 0%.
// Nothing ever is drawn when stream is not a terminal.
void StartByteProgress(FILE* stream, const char* verb, uint64_t files, uint64_t bytes);
// So many more files and bytes are done. Unlike the rest, it may be called
// from any thread. Call it at least every few hundred milliseconds while
// bytes move (for every piece of a large file), so that the line moves at
// least once a second.
void AddProgress(uint64_t files, uint64_t bytes);

// Before anything else is printed where the line is, one of these: the
// first draws the line's true last state if it is not drawn yet and ends
// it with a newline, leaving it on the screen; the second clears it and
// leaves the cursor at its start. Either does nothing when no line is
// drawn. A later update starts a new line at once.
void EndProgressLine();
void WipeProgressLine();
