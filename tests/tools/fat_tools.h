// The FAT tools of the field (dosfstools, mtools) run on an image, for tests
// that check our images with something other than our own reader.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace dvx::testing {

struct ToolOutput {
  int exitCode = -1;
  std::string out;  // standard output and standard error together
};

inline std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

inline bool HaveTool(const char* name) {
  std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Runs a shell command line; mtools is told to accept any geometry.
inline ToolOutput RunTool(const std::string& command) {
  std::string line = "MTOOLS_SKIP_CHECK=1 " + command + " 2>&1";
  ToolOutput result;
  std::FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  int status = ::pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace dvx::testing
