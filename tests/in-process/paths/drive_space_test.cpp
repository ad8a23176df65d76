#include "paths/drive_space.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "critical/critical.h"
#include "dos/dos.h"
#include "platform/dos_host/drives.h"
#include "tests/fixtures/host_fixture.h"

namespace dvx {
namespace {

using testing::DialogScript;
using testing::FsOp;

TEST(DriveSpace, DriveNumbers) {
  struct Case {
    char drive;
    uint8_t number;
  } cases[] = {{'\\', 0}, {'A', 1}, {'a', 1}, {'C', 3}, {'c', 3}, {'Z', 26}, {'z', 26}};
  for (const auto& c : cases) EXPECT_EQ(DriveNumber(c.drive), c.number) << c.drive;
}

TEST(DriveSpace, ProductIs32BitsAndWraps) {
  struct Case {
    uint16_t spc, free, bps;
    uint32_t bytes;
  } cases[] = {
      {64, 32, 512, 1048576},
      {64, 65535, 512, 2147450880u},
      {1, 0, 512, 0},
      {65535, 65535, 65535, static_cast<uint32_t>(uint64_t{65535} * 65535 * 65535)},
      {128, 65535, 1024, static_cast<uint32_t>(uint64_t{128} * 65535 * 1024)},
  };
  for (const auto& c : cases) EXPECT_EQ(FreeBytesOf(c.spc, c.free, c.bps), c.bytes) << c.spc;
}

class DriveSpaceQuery : public testing::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    faultFs_.useSpace = true;
  }
};

TEST_F(DriveSpaceQuery, HostSpaceIsReportedInDosClusters) {
  constexpr uint64_t kCluster = 32768;
  struct Case {
    uint64_t freeBytes, totalBytes;
    uint16_t freeClusters, totalClusters;
    uint32_t dosFreeBytes;
  } cases[] = {
      {1048576, 4194304, 32, 128, 1048576},
      {1048576 + 32767, 4194304, 32, 128, 1048576},  // partial clusters do not count
      {kCluster - 1, kCluster, 0, 1, 0},
      {uint64_t{65535} * kCluster, uint64_t{65535} * kCluster, 65535, 65535, 2147450880u},
      {uint64_t{1} << 40, uint64_t{1} << 41, 65535, 65535, 2147450880u},  // about 2 GB at most
  };
  for (const auto& c : cases) {
    faultFs_.space = platform::HostSpace{c.freeBytes, c.totalBytes};
    DriveSpaceInfo info = DriveSpaceRequest(1);
    EXPECT_EQ(info.sectorsPerCluster, 64);
    EXPECT_EQ(info.bytesPerSector, 512);
    EXPECT_EQ(info.freeClusters, c.freeClusters) << c.freeBytes;
    EXPECT_EQ(info.totalClusters, c.totalClusters) << c.totalBytes;
    DriveSpaceRecord record;
    QueryDriveSpace('a', record);
    EXPECT_EQ(record.freeBytes, c.dosFreeBytes);
    EXPECT_EQ(record.freeClusters, c.freeClusters);
    EXPECT_EQ(record.totalClusters, c.totalClusters);
    EXPECT_EQ(DriveFreeBytes('A'), c.dosFreeBytes);
  }
}

TEST_F(DriveSpaceQuery, CurrentDriveAndLowerCase) {
  platform::SetDriveForTests('C', Host("a").string());
  faultFs_.space = platform::HostSpace{65536, 65536};
  EXPECT_EQ(DriveFreeBytes('\\'), 65536u);
  EXPECT_EQ(DriveFreeBytes('c'), 65536u);
  EXPECT_EQ(DriveSpaceRequest(0).freeClusters, 2);
}

TEST_F(DriveSpaceQuery, UnknownDriveAnswers65535SectorsPerCluster) {
  DriveSpaceInfo info = DriveSpaceRequest(17);
  EXPECT_EQ(info.sectorsPerCluster, 65535);
  EXPECT_EQ(info.freeClusters, 0);
}

TEST_F(DriveSpaceQuery, AFailedRequestLeavesAllZeros) {
  InstallCriticalErrorHandler();
  SetDialogProc(DialogScript::Dialog);
  SetHaltOnDiskAbort(false);  // so that A fails the not-ready request back
  std::filesystem::remove(Host("a"));
  faultFs_.space = platform::HostSpace{1 << 20, 1 << 20};
  DestSpace = DriveSpaceRecord{1, 2, 3, 4, 5};
  DialogScript::answers = {'A', 'A'};
  QueryDriveSpace('A', DestSpace);
  EXPECT_EQ(DestSpace.sectorsPerCluster, 0);
  EXPECT_EQ(DestSpace.freeClusters, 0);
  EXPECT_EQ(DestSpace.bytesPerSector, 0);
  EXPECT_EQ(DestSpace.totalClusters, 0);
  EXPECT_EQ(DestSpace.freeBytes, 0u);
  EXPECT_EQ(DriveFreeBytes('A'), 0u);
  EXPECT_EQ(LastCriticalAnswer(), 'A');
  EXPECT_EQ(DialogScript::messages.size(), 2u);
}

TEST_F(DriveSpaceQuery, AbortOfADataErrorGivesNoSpace) {
  InstallCriticalErrorHandler();
  SetDialogProc(DialogScript::Dialog);
  faultFs_.rules = {{FsOp::Space, EIO}};
  DialogScript::answers = {'A'};
  EXPECT_EQ(DriveFreeBytes('A'), 0u);
  EXPECT_EQ(DialogScript::messages, std::vector<std::string>{"Disk fault encountered"});
}

}  // namespace
}  // namespace dvx
