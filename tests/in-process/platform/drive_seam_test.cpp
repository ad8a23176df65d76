// A drive is one object behind one interface: every DOS service on a letter
// reaches its files through that drive's file calls, never around them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dos_host/dos_host.h"
#include "platform/dos_host/drives.h"
#include "tests/fixtures/host_fixture.h"

namespace dvx::testing {
namespace {

// A drive over a host directory with its own recording file calls.
class RecordingDrive final : public platform::Drive {
 public:
  explicit RecordingDrive(std::string directory) : directory_(std::move(directory)) {}
  const std::string& Directory() const override { return directory_; }
  platform::HostFs& Files() override { return files; }
  FaultFs files;

 private:
  std::string directory_;
};

class DriveSeam : public HostTest {};

TEST_F(DriveSeam, EveryServiceOnALetterGoesThroughItsDrive) {
  std::filesystem::create_directory(Host("b"));
  WriteHostFile("b/DATA.TXT", "hello");
  auto owned = std::make_unique<RecordingDrive>(Host("b").string());
  RecordingDrive& drive = *owned;
  platform::MapDrive(2, std::move(owned));
  faultFs_.calls.clear();

  uint16_t handle = 0;
  ASSERT_EQ(platform::DosOpenFile("B:\\DATA.TXT", platform::DosAccess::ReadOnly, handle), 0);
  char buffer[8] = {};
  uint16_t done = 0;
  EXPECT_EQ(platform::DosReadFile(handle, buffer, sizeof buffer, done), 0);
  EXPECT_EQ(std::string(buffer, done), "hello");
  EXPECT_EQ(platform::DosCloseFile(handle), 0);
  platform::DosDirEntry entry;
  EXPECT_EQ(platform::DosFindFirst("B:\\*.TXT", 0, entry), 0);
  EXPECT_EQ(entry.name, "DATA.TXT");
  EXPECT_EQ(platform::DosMakeDirectory("B:\\SUB"), 0);

  EXPECT_TRUE(faultFs_.calls.empty())
      << "the process's file calls were used: " << faultFs_.calls.front();
  EXPECT_FALSE(drive.files.calls.empty());
  EXPECT_TRUE(std::filesystem::is_directory(Host("b/SUB")));
}

TEST_F(DriveSeam, AFailureOfTheDrivesFileCallsIsTheDrivesAnswer) {
  auto owned = std::make_unique<RecordingDrive>(Host("a").string());
  owned->files.rules.push_back(FaultRule(FsOp::Open, EROFS, 0, -1));
  platform::MapDrive(1, std::move(owned));
  uint16_t handle = 0;
  // A write-protected medium: the critical error, failed without a handler.
  EXPECT_EQ(platform::DosCreateFile("A:\\NEW.TXT", handle),
            platform::DosCode(platform::DosError::FailedByHandler));
  EXPECT_TRUE(HostNames("a").empty());
}

}  // namespace
}  // namespace dvx::testing
