#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "tests/support/child_process.h"

namespace dvx::testing {
namespace {

int OpenOutput(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
}

// In the child: streams, directory and limit as the launch says, then the
// program. Ends with 126 when the set-up fails, 127 when exec does.
[[noreturn]] void BecomeChild(const ChildLaunch& launch, int closedPipe, char** argv, char** envp) {
  if (!launch.cwd.empty() && ::chdir(launch.cwd.c_str()) != 0) ::_exit(126);
  const int in = ::open(launch.in.c_str(), O_RDONLY);
  if (in < 0 || ::dup2(in, 0) < 0) ::_exit(126);
  int out = launch.outputClosed ? closedPipe : launch.out.empty() ? 1 : OpenOutput(launch.out);
  if (out < 0 || ::dup2(out, 1) < 0) ::_exit(126);
  if (!launch.err.empty()) {
    const int err = OpenOutput(launch.err);
    if (err < 0 || ::dup2(err, 2) < 0) ::_exit(126);
  }
  if (launch.fileLimit != 0) {
    // Writes past the limit fail with EFBIG instead of raising SIGXFSZ.
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {launch.fileLimit, launch.fileLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
  }
  ::execve(launch.binary.c_str(), argv, envp);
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

pid_t StartChild(const ChildLaunch& launch) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(launch.binary.c_str()));
  for (const auto& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : launch.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int unread[2] = {-1, -1};
  if (launch.outputClosed) {
    if (::pipe(unread) != 0) throw std::runtime_error("pipe failed");
    ::close(unread[0]);
  }
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) BecomeChild(launch, unread[1], argv.data(), envp.data());
  if (launch.outputClosed) ::close(unread[1]);
  return pid;
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

int RunChild(const ChildLaunch& launch) {
  const pid_t pid = StartChild(launch);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return ExitCodeOf(status);
}

}  // namespace dvx::testing
