// The directory listing of /L and /L+.
#pragma once

namespace dvx {

// Prints the directory table and ends the run with Terminate(255).
void ListDirectory();

}  // namespace dvx
