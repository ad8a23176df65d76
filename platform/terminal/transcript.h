// The transcript: the screen as plain UTF-8 text, line by line, for standard
// output that is not a terminal. A line is written when the cursor leaves it;
// a dialog's lines when the program first waits with it shown.
#pragma once

#include <string>

#include "platform/terminal/screen_observer.h"

namespace dvx::platform {

// The transcript as a screen observer.
ScreenObserver& TranscriptOutput();
// Starts a transcript into capture, or to standard output when it is nullptr.
void StartTranscript(std::string* capture);
// Writes the rows still due and what is buffered (the end of the run).
void FinishTranscript();

}  // namespace dvx::platform
