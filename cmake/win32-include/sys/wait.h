// waitpid for the tests of the mingw-w64 build, over the children that
// tests/support/child_process_win32.cpp starts: Windows has no signals, so a
// status is the child's exit code, always an exit.
#pragma once

#include <sys/types.h>

#define WNOHANG 1
#define WIFEXITED(status) 1
#define WEXITSTATUS(status) ((status)&0xFF)
#define WIFSIGNALED(status) 0
#define WTERMSIG(status) 0

// `pid` one that StartChild gave; 0 with WNOHANG while it runs, -1 for a pid it does not know.
pid_t waitpid(pid_t pid, int* status, int options);
