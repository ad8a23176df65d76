// Our built programs started as child processes on Windows (and under Wine):
// CreateProcessW with the launch's environment, directory and streams. A
// closed reading end and a file size limit have no Windows form: such launches
// are refused.
#include <sys/wait.h>
#include <windows.h>

#include <cerrno>
#include <map>
#include <stdexcept>

#include "tests/support/child_process.h"

namespace dvx::testing {
namespace {

std::map<pid_t, HANDLE> children;

std::wstring Wide(const std::string& text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// One argument as the C runtime splits the command line again.
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

HANDLE Inheritable(const std::filesystem::path& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  std::wstring name = path == "/dev/null" ? L"NUL" : path.wstring();
  return CreateFileW(name.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> env = {"TZ=UTC"};
  for (const char* name : {"SystemRoot", "PATH", "TEMP", "TMP", "WINEPREFIX", "WINEDEBUG"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

pid_t StartChild(const ChildLaunch& launch) {
  if (launch.outputClosed || launch.fileLimit != 0) throw std::runtime_error("not on Windows");
  std::wstring line = Quoted(Wide(launch.binary));
  for (const auto& a : launch.args) line += L" " + Quoted(Wide(a));
  std::wstring block;
  for (const auto& e : launch.env) block += Wide(e) + L'\0';
  block += L'\0';

  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = Inheritable(launch.in, false);
  start.hStdOutput =
      launch.out.empty() ? GetStdHandle(STD_OUTPUT_HANDLE) : Inheritable(launch.out, true);
  start.hStdError =
      launch.err.empty() ? GetStdHandle(STD_ERROR_HANDLE) : Inheritable(launch.err, true);
  std::wstring cwd = launch.cwd.empty() ? L"" : launch.cwd.wstring();
  PROCESS_INFORMATION process{};
  BOOL ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                           block.data(), cwd.empty() ? nullptr : cwd.c_str(), &start, &process);
  CloseHandle(start.hStdInput);
  if (!launch.out.empty()) CloseHandle(start.hStdOutput);
  if (!launch.err.empty()) CloseHandle(start.hStdError);
  if (!ok) throw std::runtime_error("CreateProcess failed");
  CloseHandle(process.hThread);
  pid_t pid = static_cast<pid_t>(process.dwProcessId);
  children[pid] = process.hProcess;
  return pid;
}

// Windows has no signals: the status is the exit code, of which a POSIX
// parent sees the low 8 bits.
int ExitCodeOf(int status) {
  return status & 0xFF;
}

}  // namespace dvx::testing

pid_t waitpid(pid_t pid, int* status, int options) {
  auto& children = dvx::testing::children;
  const auto child = children.find(pid);
  if (child == children.end()) {
    errno = ECHILD;
    return -1;
  }
  if (WaitForSingleObject(child->second, (options & WNOHANG) != 0 ? 0 : INFINITE) !=
      WAIT_OBJECT_0) {
    return 0;
  }
  DWORD code = 0;
  GetExitCodeProcess(child->second, &code);
  CloseHandle(child->second);
  children.erase(child);
  if (status != nullptr) *status = static_cast<int>(code);
  return pid;
}

namespace dvx::testing {

int RunChild(const ChildLaunch& launch) {
  pid_t pid = StartChild(launch);
  HANDLE process = children[pid];
  children.erase(pid);
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return ExitCodeOf(static_cast<int>(code));
}

}  // namespace dvx::testing
