#include <sys/wait.h>

#include <cstdio>

#include "tests/support/shell.h"

namespace dvx::testing {

std::string ShellQuote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool HaveTool(const std::string& name) {
  return RunShell("command -v " + ShellQuote(name)).exitCode == 0;
}

ShellOutput RunShell(const std::string& command) {
  // The braces keep the command's own redirections: what it sends to
  // /dev/null stays there.
  const std::string line =
      "{ MTOOLS_SKIP_CHECK=1; export MTOOLS_SKIP_CHECK; " + command + "\n} 2>&1";
  ShellOutput result;
  std::FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  const int status = ::pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace dvx::testing
