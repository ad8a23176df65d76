// Our built programs (dvx, dvxpack, dvxtool) started as child processes, with
// a chosen environment, directory and standard streams.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace dvx::testing {

struct ChildLaunch {
  std::string binary;
  std::vector<std::string> args;
  std::vector<std::string> env;            // the whole environment
  std::filesystem::path cwd;               // empty: this process's
  std::filesystem::path in = "/dev/null";  // standard input
  std::filesystem::path out;               // standard output (empty: inherited)
  std::filesystem::path err;               // standard error (empty: inherited)
  bool outputClosed = false;               // standard output a pipe whose reading end is closed
  uint64_t fileLimit = 0;                  // when set, a write past it fails with EFBIG
};

// PATH, TZ=UTC, LANG=C.UTF-8 and the sanitizer options of this process, so
// a sanitizer build's child reports as the tests do.
std::vector<std::string> ChildEnvironment();

// Starts the child; throws when it cannot be forked.
pid_t StartChild(const ChildLaunch& launch);
// The exit code of a waitpid status; 128 + n when ended by signal n.
int ExitCodeOf(int status);
// Starts the child and waits for its end; returns ExitCodeOf its status.
int RunChild(const ChildLaunch& launch);

}  // namespace dvx::testing
