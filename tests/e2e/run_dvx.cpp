#include "tests/e2e/run_dvx.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace dvx::testing {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

// Standard output goes to the file `out`, or, when outputClosed, to a pipe
// whose reading end is closed before the program starts.
static int Spawn(const std::string& binary, const std::vector<std::string>& args,
                 const std::vector<std::string>& env, const std::filesystem::path& cwd,
                 const std::filesystem::path& in, const std::filesystem::path& out,
                 bool outputClosed = false) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int unread[2] = {-1, -1};
  if (outputClosed) {
    if (pipe(unread) != 0) throw std::runtime_error("pipe failed");
    close(unread[0]);
  }
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    int inFd = open(in.c_str(), O_RDONLY);
    int outFd = outputClosed ? unread[1] : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (inFd < 0 || outFd < 0) _exit(126);
    dup2(inFd, 0);
    dup2(outFd, 1);
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  if (outputClosed) close(unread[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

RunResult RunProgram(const std::string& binary, const RunOptions& options) {
  TempDir io;
  std::filesystem::path cwd = options.cwd;
  if (cwd.empty()) {
    cwd = io / "c";
    std::filesystem::create_directory(cwd);
  }
  WriteFile(io / "keys", options.keys);
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TZ=UTC", "LANG=C.UTF-8",
                                  "DVX_SOUND_TRACE=" + (io / "tones")};
  if (const char* asan = std::getenv("ASAN_OPTIONS"))
    env.push_back(std::string("ASAN_OPTIONS=") + asan);
  if (const char* ubsan = std::getenv("UBSAN_OPTIONS"))
    env.push_back(std::string("UBSAN_OPTIONS=") + ubsan);
  for (const auto& [k, v] : options.env) env.push_back(k + "=" + v);

  RunResult result;
  result.exitCode =
      Spawn(binary, options.args, env, cwd, io / "keys", io / "out", options.outputClosed);
  result.out = ReadFile(io / "out");
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) result.lines.push_back(line);
  std::istringstream tones(ReadFile(io / "tones"));
  for (int hz, ms; tones >> hz >> ms;) result.tones.emplace_back(hz, ms);
  return result;
}

int Pack(const std::vector<std::string>& args) {
  TempDir io;
  WriteFile(io / "in", "");
  return Spawn(DVXPACK_BINARY, args, {"PATH=/usr/bin:/bin", "TZ=UTC"}, {}, io / "in", io / "out");
}

}  // namespace dvx::testing
