#include "tests/driver/run_fixture.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "archive/restore.h"
#include "archive/volumes.h"
#include "console/keyboard.h"
#include "critical/critical.h"
#include "dos/dos.h"
#include "driver/run.h"
#include "platform/dos_host/host_fs.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/video.h"
#include "session/cmdline.h"
#include "session/session.h"

namespace dvx::testing {

long WatchedFs::Read(int fd, void* buffer, size_t count) {
  if (onRead) onRead(count);
  return FaultFs::Read(fd, buffer, count);
}

long WatchedFs::Write(int fd, const void* buffer, size_t count) {
  writes.push_back(Written{fd, static_cast<long>(lseek(fd, 0, SEEK_CUR)), count});
  return FaultFs::Write(fd, buffer, count);
}

void RunInProcess::SetUp() {
  host_.Start();
  console_.Start();
  ResetProgramForTests();
  platform::SetHostFsForTests(&fs_);
}

void RunInProcess::TearDown() {
  ResetProgramForTests();
  console_.Stop();
  host_.Stop();
}

int RunInProcess::Run(std::string_view tail) {
  // Each run starts like a new process: a blank screen and every module as
  // at start-up (the state is reset after each run; keys typed and faults
  // planned before the run stay).
  console_.Stop();
  console_.Start();
  std::function<void()> userAction = console_.Watched().onWait;
  console_.WatchWaits([this, userAction] {
    waits_.push_back(ScreenNow());
    if (userAction) userAction();
  });
  // Module start-up: the critical-error interrupt is taken before the run
  // sequence installs its hooks.
  InstallCriticalErrorHandler();
  waits_.clear();
  SetCommandTail(tail);
  int code = -1;
  try {
    RunProgram();
  } catch (const ProcessEnded& end) {
    code = end.code;
  }
  console_.Watched().onWait = userAction;
  // What the run left (open handles, buffers, hooks) goes now, past the
  // injected faults, so the next run's faults meet only that run.
  platform::SetHostFsForTests(nullptr);
  ResetProgramForTests();
  platform::SetHostFsForTests(&fs_);
  return code;
}

std::filesystem::path RunInProcess::Host(const std::string& relative) const {
  return host_.Host(relative);
}

std::string RunInProcess::ReadHost(const std::filesystem::path& path) const {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Screen RunInProcess::ScreenNow() {
  Screen screen;
  for (int row = 0; row < platform::kScreenRows; ++row) {
    std::string text;
    for (int col = 0; col < platform::kScreenColumns; ++col) {
      auto ch = platform::VideoCell(col, row).ch;
      text.push_back(ch == 0 ? ' ' : static_cast<char>(ch));
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    screen.push_back(text);
  }
  return screen;
}

std::vector<std::string> RunInProcess::LastLines(size_t n) {
  Screen screen = ScreenNow();
  while (!screen.empty() && screen.back().empty()) screen.pop_back();
  size_t from = screen.size() > n ? screen.size() - n : 0;
  return std::vector<std::string>(screen.begin() + static_cast<std::ptrdiff_t>(from), screen.end());
}

namespace {
bool IsFrame(char c) {
  auto u = static_cast<unsigned char>(c);
  return u >= 0xB0 && u <= 0xDF;  // box and block characters
}
}  // namespace

std::vector<std::string> RunInProcess::BoxLines(const Screen& screen) {
  std::vector<std::string> lines;
  for (const std::string& row : screen) {
    // The dialogs are framed by full blocks at their sides.
    size_t first = row.find('\xDB');
    size_t last = row.rfind('\xDB');
    if (first == std::string::npos || last == first) continue;
    std::string inner = row.substr(first + 1, last - first - 1);
    size_t begin = inner.find_first_not_of(' ');
    if (begin == std::string::npos) continue;
    size_t end = inner.find_last_not_of(' ');
    inner = inner.substr(begin, end - begin + 1);
    bool allFrame = true;
    for (char c : inner) allFrame = allFrame && IsFrame(c);
    if (!allFrame) lines.push_back(inner);
  }
  return lines;
}

std::vector<std::vector<std::string>> RunInProcess::BoxesSeen() const {
  std::vector<std::vector<std::string>> boxes;
  for (const Screen& screen : waits_) boxes.push_back(BoxLines(screen));
  return boxes;
}

}  // namespace dvx::testing
