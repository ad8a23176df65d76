// The drive under each letter, from the DVX_DRIVE_* settings (read as the
// host reads them: drive_settings.h), and the
// directory drive: a host directory through the process's HostFs.
#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <vector>

#include "platform/dos_host/drive_settings.h"
#include "platform/dos_host/drives.h"
#include "platform/dos_host/medium_drive.h"
#include "platform/text/ascii.h"

namespace dvx::platform {
namespace {

constexpr int kDriveCount = 26;

// A host directory as a drive.
class DirectoryDrive final : public Drive {
 public:
  explicit DirectoryDrive(std::string directory) : directory_(std::move(directory)) {}
  const std::string& Directory() const override { return directory_; }
  HostFs& Files() override { return ActiveHostFs(); }

 private:
  std::string directory_;
};

std::array<std::unique_ptr<Drive>, kDriveCount + 1> drives;  // index 1 = A:

void Map(int drive, std::string directory) {
  if (directory.empty()) {
    drives[drive].reset();
  } else {
    drives[drive] = std::make_unique<DirectoryDrive>(std::move(directory));
  }
}

std::string WorkingDirectory() {
  std::string cwd;
  if (ActiveHostFs().RealPath(".", cwd) != 0) return ".";
  return cwd;
}

std::string HostDirFromSetting(std::string_view value) {
  std::string dir(value);
  if (dir == "~" || dir.rfind("~/", 0) == 0) {
    std::string home = HomeDirectory();
    if (!home.empty()) dir = home + dir.substr(1);
  }
  if (dir == ".") return WorkingDirectory();
  if (!dir.empty() && !IsAbsoluteHostPath(dir)) dir = WorkingDirectory() + "/" + dir;
  return dir;
}

// What a host path names, links followed; Missing when nothing.
HostKind KindOf(const std::string& path) {
  HostFs& fs = ActiveHostFs();
  std::string real;
  HostStat st;
  if (fs.RealPath(path, real) != 0 || fs.LinkStat(real, st) != 0) return HostKind::Missing;
  return st.kind;
}

// The media a drive setting names: the setting itself when it is a file or
// a device; else, when it holds ":", its ":"-separated parts (empty ones
// left out). None for a directory, or for a setting without ":" that names
// nothing yet (a directory drive whose medium is not mounted).
std::vector<std::string> MediaOfSetting(std::string_view value) {
  HostKind whole = KindOf(HostDirFromSetting(value));
  if (whole == HostKind::Directory) return {};
  if (whole != HostKind::Missing) return {HostDirFromSetting(value)};
  std::vector<std::string> media;
  if (value.find(kMediaListSeparator) == std::string_view::npos) return media;
  size_t pos = 0;
  while (pos <= value.size()) {
    size_t end = std::min(value.find(kMediaListSeparator, pos), value.size());
    if (end > pos) media.push_back(HostDirFromSetting(value.substr(pos, end - pos)));
    pos = end + 1;
  }
  return media;
}

}  // namespace

int Drive::SearchEntries(const std::string& /*directory*/, std::vector<DosDirEntry>& out) {
  out.clear();
  return -ENOSYS;
}

int Drive::DiskSpace(DosDriveSpace& out) {
  out = DosDriveSpace{};
  return -ENOSYS;
}

void InitDrivesFromEnvironment() {
  for (int d = 1; d <= kDriveCount; ++d) {
    char letter = static_cast<char>('A' + d - 1);
    std::string value = DriveSetting(letter);
    if (value.empty()) value = DefaultDriveSetting(letter);
    if (value.empty()) {
      Map(d, "");
    } else if (std::vector<std::string> media = MediaOfSetting(value); !media.empty()) {
      MapDrive(static_cast<uint8_t>(d), MakeMediumDrive(media));
    } else {
      Map(d, HostDirFromSetting(value));
    }
  }
}

void SetDriveForTests(char letter, std::string_view hostDirectory) {
  char upper = UpperAscii(letter);
  if (upper < 'A' || upper > 'Z') return;
  Map(upper - 'A' + 1, std::string(hostDirectory));
  ForgetKnownNamesForTests();
}

void UnmapAllDrivesForTests() {
  for (auto& drive : drives) drive.reset();
  ForgetKnownNamesForTests();
}

void MapDrive(uint8_t drive, std::unique_ptr<Drive> d) {
  if (drive >= 1 && drive <= kDriveCount) drives[drive] = std::move(d);
}

Drive* DriveOf(uint8_t drive) {
  return drive >= 1 && drive <= kDriveCount ? drives[drive].get() : nullptr;
}

HostFs& DriveFiles(uint8_t drive) {
  Drive* d = DriveOf(drive);
  return d != nullptr ? d->Files() : ActiveHostFs();
}

const std::string& DriveDirectory(uint8_t drive) {
  static const std::string none;
  Drive* d = DriveOf(drive);
  return d != nullptr ? d->Directory() : none;
}

}  // namespace dvx::platform
