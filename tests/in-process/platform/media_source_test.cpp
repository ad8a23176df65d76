// The host side of media: image files, the errno mapping a real drive goes
// through, and the fault-injecting source the medium tests use.
#include "platform/media/media_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "tests/support/bytes.h"
#include "tests/support/content.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace dvx::platform {
namespace {

using testing::TempDir;

std::vector<uint8_t> Counting(size_t n) {
  return testing::BytesOf(testing::Binary(n));
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  testing::WriteBytes(path, bytes);
}

TEST(MediaSourceTest, HostErrorsOfADriveBecomeMediaAnswers) {
  struct Case {
    int err;
    bool firstSector;
    MediaStatus expected;
  };
  const Case cases[] = {
      {ENOMEDIUM, false, MediaStatus::NotReady}, {ENXIO, false, MediaStatus::NotReady},
      {ENODEV, false, MediaStatus::NotReady},    {EIO, false, MediaStatus::DataError},
      {EIO, true, MediaStatus::NotReady},        {EINVAL, false, MediaStatus::DataError},
      {ENOMEDIUM, true, MediaStatus::NotReady},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MediaStatusFromErrno(c.err, c.firstSector), c.expected)
        << "errno " << c.err << " first sector " << c.firstSector;
  }
}

TEST(MediaSourceTest, CriticalCodesOfTheMediumAnswers) {
  EXPECT_EQ(MediaCriticalCode(MediaStatus::NotReady), 2);
  EXPECT_EQ(MediaCriticalCode(MediaStatus::DataError), 4);
  EXPECT_EQ(MediaCriticalCode(MediaStatus::UnknownMedia), 7);
  EXPECT_EQ(MediaCriticalCode(MediaStatus::FileNotFound), 0xFF);
  EXPECT_EQ(MediaStatusText(MediaStatus::UnknownMedia), "unknown media");
}

TEST(MediaSourceTest, ImageFileIsReadAtAnyOffsetAndNeverPastItsEnd) {
  TempDir dir;
  const std::vector<uint8_t> bytes = Counting(3000);
  WriteFile(dir / "disk.img", bytes);
  FileMediaSource source(dir / "disk.img");
  uint64_t size = 0;
  ASSERT_EQ(source.Size(size), MediaStatus::Ok);
  EXPECT_EQ(size, 3000u);
  std::vector<uint8_t> out(700);
  ASSERT_EQ(source.ReadAt(1000, out), MediaStatus::Ok);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + 1000));
  ASSERT_EQ(source.ReadAt(2300, out), MediaStatus::Ok);  // ends exactly at the end
  EXPECT_EQ(source.ReadAt(2301, out), MediaStatus::DataError);
  EXPECT_EQ(source.ReadAt(UINT64_MAX - 10, out), MediaStatus::DataError);
}

TEST(MediaSourceTest, ReleasedImageIsOpenedAfreshAndSeesANewMedium) {
  TempDir dir;
  WriteFile(dir / "disk.img", std::vector<uint8_t>(1024, 0x11));
  FileMediaSource source(dir / "disk.img");
  std::vector<uint8_t> out(1);
  ASSERT_EQ(source.ReadAt(0, out), MediaStatus::Ok);
  EXPECT_EQ(out[0], 0x11);
  // Another file put in its place (the disk was swapped): the open one is
  // still read until the source lets it go.
  WriteFile(dir / "new.img", std::vector<uint8_t>(2048, 0x22));
  ASSERT_EQ(std::rename((dir / "new.img").c_str(), (dir / "disk.img").c_str()), 0);
  ASSERT_EQ(source.ReadAt(0, out), MediaStatus::Ok);
  EXPECT_EQ(out[0], 0x11);
  source.Release();
  uint64_t size = 0;
  ASSERT_EQ(source.Size(size), MediaStatus::Ok);
  EXPECT_EQ(size, 2048u);
  ASSERT_EQ(source.ReadAt(0, out), MediaStatus::Ok);
  EXPECT_EQ(out[0], 0x22);
}

TEST(MediaSourceTest, WhatCannotBeOpenedOrIsNoMediumIsSaidSo) {
  TempDir dir;
  uint64_t size = 1;
  FileMediaSource missing(dir / "none.img");
  EXPECT_EQ(missing.Size(size), MediaStatus::NotReady);
  EXPECT_EQ(size, 0u);
  std::vector<uint8_t> out(1);
  EXPECT_EQ(missing.ReadAt(0, out), MediaStatus::NotReady);

  FileMediaSource directory(dir.path());
  EXPECT_EQ(directory.Size(size), MediaStatus::UnknownMedia);

  WriteFile(dir / "empty.img", {});
  FileMediaSource empty(dir / "empty.img");
  ASSERT_EQ(empty.Size(size), MediaStatus::Ok);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(empty.ReadAt(0, out), MediaStatus::DataError);

  // Unreadable for this user (root reads everything: then it simply opens).
  WriteFile(dir / "locked.img", std::vector<uint8_t>(512));
  ::chmod((dir / "locked.img").c_str(), 0);
  FileMediaSource locked(dir / "locked.img");
  MediaStatus status = locked.Size(size);
  EXPECT_TRUE(status == MediaStatus::NotReady || (::geteuid() == 0 && status == MediaStatus::Ok));
}

TEST(MediaSourceTest, MemorySourceRefusesAndCountsReadsOutsideTheImage) {
  MemoryMediaSource source(Counting(100));
  std::vector<uint8_t> out(10);
  EXPECT_EQ(source.ReadAt(90, out), MediaStatus::Ok);
  EXPECT_EQ(source.ReadAt(91, out), MediaStatus::DataError);
  EXPECT_EQ(source.ReadAt(UINT64_MAX, out), MediaStatus::DataError);
  EXPECT_EQ(source.OutOfRangeReads(), 2u);
}

TEST(MediaSourceTest, FaultyDriveHasNoMediumUntilOneIsInserted) {
  MemoryMediaSource disk(Counting(1024));
  FaultyMediaSource drive(disk);
  drive.noMedium = true;
  uint64_t size = 0;
  std::vector<uint8_t> out(4);
  EXPECT_EQ(drive.Size(size), MediaStatus::NotReady);
  EXPECT_EQ(drive.ReadAt(0, out), MediaStatus::NotReady);
  drive.noMedium = false;
  EXPECT_EQ(drive.Size(size), MediaStatus::Ok);
  EXPECT_EQ(drive.ReadAt(0, out), MediaStatus::Ok);
}

TEST(MediaSourceTest, FaultyDriveFailsTheNthReadThenReadsItOnRetry) {
  MemoryMediaSource disk(Counting(1024));
  FaultyMediaSource drive(disk);
  drive.badRead = 2;
  drive.badTimes = 2;
  std::vector<uint8_t> out(4);
  EXPECT_EQ(drive.ReadAt(0, out), MediaStatus::Ok);
  EXPECT_EQ(drive.ReadAt(512, out), MediaStatus::DataError);
  EXPECT_EQ(drive.ReadAt(512, out), MediaStatus::DataError);
  EXPECT_EQ(drive.ReadAt(512, out), MediaStatus::Ok);
  EXPECT_EQ(out[0], Counting(1024)[512]);
  EXPECT_EQ(drive.Reads(), 4u);
}

TEST(MediaSourceTest, FaultyDriveHasAPermanentlyBadSector) {
  MemoryMediaSource disk(Counting(2048));
  FaultyMediaSource drive(disk);
  drive.badOffset = 1024;
  drive.badLength = 512;
  std::vector<uint8_t> out(512);
  EXPECT_EQ(drive.ReadAt(512, out), MediaStatus::Ok);
  EXPECT_EQ(drive.ReadAt(1023, out), MediaStatus::DataError);
  EXPECT_EQ(drive.ReadAt(1024, out), MediaStatus::DataError);
  EXPECT_EQ(drive.ReadAt(1535, out), MediaStatus::DataError);
  EXPECT_EQ(drive.ReadAt(1536, out), MediaStatus::Ok);
}

TEST(MediaSourceTest, FaultyDriveSwapsTheMediumBetweenTwoReads) {
  MemoryMediaSource first(std::vector<uint8_t>(512, 1));
  MemoryMediaSource second(std::vector<uint8_t>(1024, 2));
  FaultyMediaSource drive(first);
  drive.SwapAfterRead(1, second);
  std::vector<uint8_t> out(1);
  ASSERT_EQ(drive.ReadAt(0, out), MediaStatus::Ok);
  EXPECT_EQ(out[0], 1);
  ASSERT_EQ(drive.ReadAt(0, out), MediaStatus::Ok);
  EXPECT_EQ(out[0], 2);
  uint64_t size = 0;
  ASSERT_EQ(drive.Size(size), MediaStatus::Ok);
  EXPECT_EQ(size, 1024u);
  drive.Release();
  EXPECT_EQ(drive.Releases(), 1u);
}

}  // namespace
}  // namespace dvx::platform
