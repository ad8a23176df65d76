// The directory listing of /L and /L+.
#pragma once

namespace dvx {

// Prints the directory table and ends the run with Terminate(TerminateMode::Completed).
void ListDirectory();

}  // namespace dvx
