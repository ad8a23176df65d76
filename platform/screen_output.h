// Showing the text screen on the host: in the alternate screen of a terminal
// (16 colours, code page 437 as Unicode, only changed cells redrawn) or, when
// standard output is not a terminal, as a plain UTF-8 transcript written line
// by line. Nothing here allocates after start-up, so the critical-error dialog
// and the exit path can draw safely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/video.h"

namespace dvx::platform {

enum class HostScreen { None, Terminal, Transcript };

// Decides how the screen is shown and sets up the terminal (alternate screen,
// raw keyboard) or the transcript; sets the video mode. Called once by the
// console start-up. The caller registers RestoreHostScreen as exit cleanup.
void InitHostScreen();
HostScreen CurrentHostScreen();

// The cells changed: a terminal is redrawn, at most about every 30 ms.
void ScreenChanged();
// Draw now (terminal) or write out buffered transcript text. Called before
// every wait for a key and before sounds.
void FlushScreen();

// Puts the terminal back (normal screen, modes) and prints the final screen's
// text there, or writes the rest of the transcript. Async-signal-safe and
// runs only once.
void RestoreHostScreen();

// --- Transcript ---
// The cells whose rows make the transcript lines (the screen window's own
// cells, so a dialog over them does not leak into a line).
void SetTranscriptCells(const Cell* cells);
// A row got text or the cursor arrived on it: it is due to be written.
void TranscriptRowTouched(int row);
// The cursor leaves the row by a line feed or wrap: it is written if due.
void TranscriptRowDone(int row);
// The transcript rows moved up by one; the new bottom row is due.
void TranscriptScrolled();
// One line of text (code page 437), trailing blanks removed, written as is.
void TranscriptLine(std::string_view text);

// --- Pieces exposed for tests ---
// Number of colours a terminal offers, from TERM and COLORTERM.
int TerminalColours(const char* term, const char* colorTerm);
// The escape sequences that turn the terminal showing `shown` into `next`
// with the cursor as given; `full` redraws every cell. Returns the length
// written into out (capacity at least kRenderCapacity).
constexpr size_t kRenderCapacity = 65536;
size_t RenderScreen(const Cell* shown, const Cell* next, const CursorState& cursor, bool mono,
                    bool full, char* out);
// The final screen as plain text: rows trimmed of trailing blanks, trailing
// empty rows left out, each row ended by a line feed.
size_t ScreenText(const Cell* cells, char* out, size_t capacity);
// Transcript output goes to the string instead of standard output.
void StartTranscriptForTests(std::string* out);
void ResetHostScreenForTests();

}  // namespace dvx::platform
