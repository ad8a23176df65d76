#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace dvx::testing {
namespace {

int OpenOutput(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
}

// In the child: streams, directory and limit as the spec says, then the
// program. Ends with 126 when the set-up fails, 127 when exec does.
[[noreturn]] void BecomeChild(const ChildSpec& spec, int closedPipe, char** argv, char** envp) {
  if (!spec.cwd.empty() && ::chdir(spec.cwd.c_str()) != 0) ::_exit(126);
  const int in = ::open(spec.in.c_str(), O_RDONLY);
  if (in < 0 || ::dup2(in, 0) < 0) ::_exit(126);
  int out = spec.outputClosed ? closedPipe : spec.out.empty() ? 1 : OpenOutput(spec.out);
  if (out < 0 || ::dup2(out, 1) < 0) ::_exit(126);
  if (!spec.err.empty()) {
    const int err = OpenOutput(spec.err);
    if (err < 0 || ::dup2(err, 2) < 0) ::_exit(126);
  }
  if (spec.fileLimit != 0) {
    // Writes past the limit fail with EFBIG instead of raising SIGXFSZ.
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {spec.fileLimit, spec.fileLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
  }
  ::execve(spec.binary.c_str(), argv, envp);
  ::_exit(127);
}

}  // namespace

std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TZ=UTC", "LANG=C.UTF-8"};
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

pid_t StartChild(const ChildSpec& spec) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(spec.binary.c_str()));
  for (const auto& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : spec.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int unread[2] = {-1, -1};
  if (spec.outputClosed) {
    if (::pipe(unread) != 0) throw std::runtime_error("pipe failed");
    ::close(unread[0]);
  }
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) BecomeChild(spec, unread[1], argv.data(), envp.data());
  if (spec.outputClosed) ::close(unread[1]);
  return pid;
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

int RunChild(const ChildSpec& spec) {
  const pid_t pid = StartChild(spec);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return ExitCodeOf(status);
}

}  // namespace dvx::testing
