// Shell command lines, for the tools of the field (mtools, dosfstools,
// bsdtar, unzip, 7z, tmux) that some tests run next to ours.
#pragma once

#include <string>

namespace dvx::testing {

struct ShellOutput {
  int exitCode = -1;  // 128 + n when ended by signal n
  std::string out;    // standard output and standard error together
};

// `arg` as one word of a shell command line.
std::string ShellQuote(const std::string& arg);

// Whether `name` is a command on PATH.
bool HaveTool(const std::string& name);

// Runs a shell command line; mtools is told to accept any geometry.
ShellOutput RunShell(const std::string& command);

}  // namespace dvx::testing
