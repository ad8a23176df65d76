// Showing the text screen on the host: the terminal set-up (raw keyboard,
// alternate screen, 16 colours, restore at the end) and the choice of the
// screen observer: the terminal (only changed cells redrawn) or, when standard
// output is not a terminal, the plain UTF-8 transcript (platform/transcript.h).
// A terminal of 80 x 24 is asked to grow to 25 rows; if it does not, it shows
// the 24 rows that hold the cursor and the box that came up last, scrolling
// with them. A narrower or shorter terminal gets the transcript.
// The bytes come from the pure renderer (platform/screen_render.h). Nothing
// here allocates after start-up, so the critical-error dialog and the exit
// path can draw safely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/terminal/screen_observer.h"
#include "platform/terminal/screen_render.h"
#include "platform/terminal/video.h"

namespace dvx::platform {

enum class HostScreen { None, Terminal, Transcript };

// Decides how the screen is shown and sets up the terminal (alternate screen,
// raw keyboard) or the transcript; sets the video mode. Called once by the
// console start-up. The caller registers RestoreHostScreen as exit cleanup.
void InitHostScreen();
HostScreen CurrentHostScreen();

// The cells changed: a terminal is redrawn, at most about every 30 ms
// (the CellsChanged event, for the platform's own teletype output).
void ScreenChanged();
// Draw now (terminal) or write out buffered transcript text: the Waiting
// event. Called before every wait for a key and before sounds.
void FlushScreen();

// Puts the terminal back (normal screen, modes) and prints the final screen's
// text there, or writes the rest of the transcript. Async-signal-safe and
// runs only once.
void RestoreHostScreen();

// A stop (SIGTSTP): the terminal is put back as at the end (modes, normal
// screen, cursor shown), without the final text. When the process continues,
// Resume takes it over again (raw keyboard, alternate screen) and redraws
// every cell. Both are async-signal-safe; they do nothing once the screen
// is restored for good.
void SuspendHostScreen();
void ResumeHostScreen();

// --- Pieces exposed for tests ---
// Number of colours a terminal offers, from TERM and COLORTERM.
int TerminalColours(const char* term, const char* colorTerm);
// Transcript output goes to the string instead of standard output.
void StartTranscriptForTests(std::string* out);
void ResetHostScreenForTests();

}  // namespace dvx::platform
