#include "tests/platform/host_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "critical/critical.h"
#include "dos/dos.h"
#include "dos/fault.h"
#include "platform/dos_host/drives.h"
#include "platform/process/process.h"
#include "platform/terminal/video.h"

namespace dvx::testing {

std::deque<char> DialogScript::answers;
std::vector<std::string> DialogScript::messages;
void (*DialogScript::beforeAnswer)() = nullptr;

char DialogScript::Dialog(std::string_view message) {
  messages.emplace_back(message);
  if (beforeAnswer != nullptr) beforeAnswer();
  if (answers.empty()) return 'A';
  char letter = answers.front();
  answers.pop_front();
  return letter;
}

void DialogScript::Reset() {
  answers.clear();
  messages.clear();
  beforeAnswer = nullptr;
}

int FaultFs::Inject(FsOp op, const std::string& path) {
  calls.push_back(std::to_string(static_cast<int>(op)) + " " + path);
  for (auto& rule : rules) {
    if (rule.op != op || rule.times == 0) continue;
    if (!rule.pathPart.empty() && path.find(rule.pathPart) == std::string::npos) continue;
    if (rule.skip > 0) {
      --rule.skip;
      continue;
    }
    if (rule.times > 0) --rule.times;
    return -rule.err;
  }
  return 0;
}

int FaultFs::Open(const std::string& path, platform::HostOpenMode mode) {
  if (int e = Inject(FsOp::Open, path)) return e;
  return PosixHostFs::Open(path, mode);
}
long FaultFs::Read(int fd, void* buffer, size_t count) {
  if (int e = Inject(FsOp::Read, "")) return e;
  if (maxTransfer != 0 && count > maxTransfer) count = maxTransfer;
  return PosixHostFs::Read(fd, buffer, count);
}
long FaultFs::ReadAhead(int fd, void* buffer, size_t count, void* ahead, size_t aheadCount) {
  if (!readAhead) return Read(fd, buffer, count);
  if (int e = Inject(FsOp::Read, "")) return e;
  return PosixHostFs::ReadAhead(fd, buffer, count, ahead, aheadCount);
}
long FaultFs::Write(int fd, const void* buffer, size_t count) {
  if (int e = Inject(FsOp::Write, "")) return e;
  if (maxTransfer != 0 && count > maxTransfer) count = maxTransfer;
  return PosixHostFs::Write(fd, buffer, count);
}
int FaultFs::Close(int fd) {
  int real = PosixHostFs::Close(fd);
  if (int e = Inject(FsOp::Close, "")) return e;
  return real;
}
int FaultFs::MakeDirectory(const std::string& path) {
  if (int e = Inject(FsOp::MakeDirectory, path)) return e;
  return PosixHostFs::MakeDirectory(path);
}
int FaultFs::LinkStat(const std::string& path, platform::HostStat& out) {
  if (int e = Inject(FsOp::LinkStat, path)) return e;
  int rc = PosixHostFs::LinkStat(path, out);
  if (hideVersions) out.version = {};
  return rc;
}
int FaultFs::ListDirectory(const std::string& path, std::vector<std::string>& names) {
  if (int e = Inject(FsOp::ListDirectory, path)) return e;
  return PosixHostFs::ListDirectory(path, names);
}
int FaultFs::RealPath(const std::string& path, std::string& out) {
  if (int e = Inject(FsOp::RealPath, path)) return e;
  return PosixHostFs::RealPath(path, out);
}
int FaultFs::Space(const std::string& path, platform::HostSpace& out) {
  if (int e = Inject(FsOp::Space, path)) return e;
  if (useSpace) {
    out = space;
    return 0;
  }
  return PosixHostFs::Space(path, out);
}
int FaultFs::SetModified(int fd, time_t when) {
  if (int e = Inject(FsOp::SetModified, "")) return e;
  return PosixHostFs::SetModified(fd, when);
}

namespace {
void ThrowOnExit(int code) {
  throw ProcessEnded{code};
}
void ThrowOnFault(uint16_t number, std::string_view text) {
  throw FaultReported{number, std::string(text)};
}
}  // namespace

void HostEnvironment::Start() {
  std::string templ = (std::filesystem::temp_directory_path() / "dvx-host-XXXXXX").string();
  ASSERT_NE(mkdtemp(templ.data()), nullptr);
  dir_ = templ;
  std::filesystem::create_directory(dir_ / "c");
  std::filesystem::create_directory(dir_ / "a");
  platform::UnmapAllDrivesForTests();
  platform::SetDriveForTests('C', (dir_ / "c").string());
  platform::SetDriveForTests('A', (dir_ / "a").string());
  platform::SetExitInterceptForTests(ThrowOnExit);
  SetFaultInterceptForTests(ThrowOnFault);
  ResetDosForTests();
  ResetCriticalForTests();
  DialogScript::Reset();
  platform::SetHostFsForTests(&faultFs_);
  for (int i = 0; i < platform::kScreenColumns * platform::kScreenRows; ++i) {
    platform::VideoCells()[i] = platform::Cell{};
  }
  platform::HardwareCursor() = platform::CursorState{};
}

void HostEnvironment::Stop() {
  ResetDosForTests();
  ResetCriticalForTests();
  platform::SetHostFsForTests(nullptr);
  platform::UnmapAllDrivesForTests();
  platform::SetExitInterceptForTests(nullptr);
  SetFaultInterceptForTests(nullptr);
  std::error_code ec;
  // Make everything removable again (tests take write permission away).
  for (auto it = std::filesystem::recursive_directory_iterator(dir_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(
        it->path(), std::filesystem::perms::owner_all,
        std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow, ec);
  }
  std::filesystem::remove_all(dir_, ec);
}

void HostEnvironment::WriteHostFile(const std::string& relative, std::string_view content) const {
  std::ofstream out(Host(relative), std::ios::binary);
  out << content;
}

std::string HostEnvironment::ReadHostFile(const std::string& relative) const {
  std::ifstream in(Host(relative), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> HostEnvironment::HostNames(const std::string& relative) const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Host(relative))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string HostEnvironment::ScreenRow(int row) {
  std::string text;
  for (int c = 0; c < platform::kScreenColumns; ++c) {
    text.push_back(static_cast<char>(platform::VideoCell(c, row).ch));
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace dvx::testing
