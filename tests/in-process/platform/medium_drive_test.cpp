// A drive on FAT media through the DOS services: paths, searches in
// directory order, drive space from the FAT, read-only media, disk changes at
// answered prompts, and the faults of real drives and hostile disks, each
// ending with its DOS answer or critical error.
#include "platform/dos_host/medium_drive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "critical/critical.h"
#include "platform/dos_host/dos_host.h"
#include "platform/dos_host/drive_settings.h"
#include "platform/dos_host/drives.h"
#include "platform/media/fat_volume.h"
#include "tests/fixtures/fat_image_builder.h"
#include "tests/fixtures/host_fixture.h"
#include "tests/fixtures/imagedisk_writer.h"
#include "tests/fixtures/teledisk_writer.h"
#include "tests/support/bytes.h"

namespace dvx::platform {
namespace {

using testing::FatImageBuilder;
using testing::TestFormat;
using Bytes = std::vector<uint8_t>;

// The critical errors raised, answered from a script (Fail when it runs
// out); `beforeAnswer` runs first, e.g. to put a disk in.
struct CriticalScript {
  static inline std::vector<CriticalCode> codes;
  static inline std::deque<CriticalReply> replies;
  static inline std::function<void()> beforeAnswer;
  static CriticalReply Hook(uint8_t code) {
    codes.push_back(static_cast<CriticalCode>(code));
    if (beforeAnswer) beforeAnswer();
    if (replies.empty()) return CriticalReply::Fail;
    CriticalReply r = replies.front();
    replies.pop_front();
    return r;
  }
};

class MediumDriveTest : public testing::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    CriticalScript::codes.clear();
    CriticalScript::replies.clear();
    CriticalScript::beforeAnswer = nullptr;
    SetCriticalErrorHook(CriticalScript::Hook);
  }
  void TearDown() override {
    SetCriticalErrorHook(nullptr);
    CriticalScript::beforeAnswer = nullptr;
    HostTest::TearDown();
  }

  // Puts the given disks (kept by the test) under A:, each behind a
  // fault-injecting source.
  MediumDrive& MapDisks(std::vector<MemoryMediaSource*> disks) {
    std::vector<std::unique_ptr<MediaSource>> media;
    faulty_.clear();
    for (MemoryMediaSource* disk : disks) {
      auto source = std::make_unique<FaultyMediaSource>(*disk);
      faulty_.push_back(source.get());
      media.push_back(std::move(source));
    }
    auto drive = std::make_unique<MediumDrive>(std::move(media));
    MediumDrive& ref = *drive;
    MapDrive(1, std::move(drive));
    return ref;
  }

  static std::string ReadAll(std::string_view path, uint16_t* code = nullptr) {
    uint16_t handle = 0;
    uint16_t rc = DosOpenFile(path, DosAccess::ReadOnly, handle);
    if (code != nullptr) *code = rc;
    if (rc != 0) return "";
    // A sector at a time; a failed read gives nothing.
    std::string out;
    char buffer[512];
    uint16_t done = 0;
    do {
      rc = DosReadFile(handle, buffer, sizeof buffer, done);
      if (rc == 0) out.append(buffer, done);
    } while (rc == 0 && done == sizeof buffer);
    if (code != nullptr) *code = rc;
    DosCloseFile(handle);
    return out;
  }

  std::vector<FaultyMediaSource*> faulty_;
};

// A 1.44M disk whose root holds, in this order: ZED.TXT, ALPHA.TXT (1,500
// bytes, three clusters), a hidden and a system file, SUB (holding
// DEEP.DAT), a read-only file, a name stored in lower case, a name that
// holds a path separator, and a deleted entry.
Bytes SampleImage() {
  FatImageBuilder image(TestFormat("1.44M"));
  image.AddFile(0, "ZED.TXT", "first on the disk", 0x69B5, 0x1EE4);
  image.AddFile(0, "ALPHA.TXT", std::string(1500, 'a'), 0x0000, 0x2821);
  image.AddEntry(0, "HIDDEN.SYS", kAttrHidden | kAttrArchive, 0, 0);
  image.AddEntry(0, "SYSTEM.BIN", kAttrSystem, 0, 0);
  uint16_t sub = image.AddDirectory(0, "SUB");
  image.AddFile(sub, "DEEP.DAT", "deep down");
  image.AddEntry(0, "RO.TXT", kAttrReadOnly | kAttrArchive, 0, 0, 0x1234, 0x2222);
  image.AddEntry(0, std::string_view("lower   txt", 11), kAttrArchive, 0, 0);
  image.AddEntry(0, std::string_view("A/B     TXT", 11), kAttrArchive, 0, 0);
  image.AddEntry(0, std::string_view("\xE5GONE   TXT", 11), kAttrArchive, 0, 0);
  return image.Bytes();
}

// A 1.44M disk holding one file.
Bytes DiskWith(std::string_view name, std::string_view data) {
  FatImageBuilder image(TestFormat("1.44M"));
  image.AddFile(0, name, data);
  return image.Bytes();
}

TEST_F(MediumDriveTest, FilesAreReadThroughDosPathsCaseBlind) {
  MemoryMediaSource disk(SampleImage());
  MapDisks({&disk});
  uint16_t code = 0;
  EXPECT_EQ(ReadAll("A:\\SUB\\DEEP.DAT", &code), "deep down");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadAll("a:/sub/./deep.dat"), "deep down");
  EXPECT_EQ(ReadAll("A:\\SUB\\..\\..\\ALPHA.TXT"), std::string(1500, 'a'));

  struct Case {
    const char* path;
    uint16_t code;
  } cases[] = {
      {"A:\\NONE.TXT", DosCode(DosError::FileNotFound)},
      {"A:\\NONE\\X.TXT", DosCode(DosError::PathNotFound)},
      {"A:\\ZED.TXT\\X", DosCode(DosError::PathNotFound)},
      {"A:\\SUB", DosCode(DosError::AccessDenied)},
      {"A:\\A/B.TXT", DosCode(DosError::PathNotFound)},
      {"A:\\?GONE.TXT", DosCode(DosError::FileNotFound)},
  };
  for (const Case& c : cases) {
    uint16_t handle = 0;
    EXPECT_EQ(DosOpenFile(c.path, DosAccess::ReadOnly, handle), c.code) << c.path;
  }
  EXPECT_TRUE(CriticalScript::codes.empty());
  EXPECT_EQ(disk.OutOfRangeReads(), 0u);
}

TEST_F(MediumDriveTest, SearchesGoInDirectoryOrderWithTheStoredEntries) {
  MemoryMediaSource disk(SampleImage());
  MapDisks({&disk});
  struct Case {
    const char* pattern;
    uint8_t mask;
    const char* name;  // "" for no match (18)
    uint8_t attribute;
  } cases[] = {
      // the first on the disk, not the first in name order
      {"A:\\*.TXT", 0x20, "ZED.TXT", 0x20},
      {"A:\\*.*", 0x20, "ZED.TXT", 0x20},
      {"A:\\A*.*", 0x20, "ALPHA.TXT", 0x20},
      // hidden, system and directory entries only when the mask admits them
      {"A:\\HIDDEN.SYS", 0x20, "", 0},
      {"A:\\HIDDEN.SYS", 0x22, "HIDDEN.SYS", 0x22},
      {"A:\\SYSTEM.BIN", 0x20, "", 0},
      {"A:\\SYSTEM.BIN", 0x04, "SYSTEM.BIN", 0x04},
      {"A:\\S*", 0x20, "", 0},
      {"A:\\S*", 0x10, "SUB", 0x10},
      {"A:\\SUB\\*.*", 0x20, "DEEP.DAT", 0x20},
      {"A:\\RO.TXT", 0x20, "RO.TXT", 0x21},
      // names a DOS program cannot type are not seen; stored lower case is
      // shown upper-cased; deleted entries are gone
      {"A:\\LOWER.TXT", 0x20, "LOWER.TXT", 0x20},
      {"A:\\A?B.TXT", 0x20, "", 0},
      {"A:\\?GONE.TXT", 0x20, "", 0},
  };
  for (const Case& c : cases) {
    DosDirEntry entry;
    uint16_t rc = DosFindFirst(c.pattern, c.mask, entry);
    if (*c.name == '\0') {
      EXPECT_EQ(rc, DosCode(DosError::NoMoreFiles)) << c.pattern << " found " << entry.name;
      continue;
    }
    ASSERT_EQ(rc, 0) << c.pattern;
    EXPECT_EQ(entry.name, c.name) << c.pattern;
    EXPECT_EQ(entry.attribute, c.attribute) << c.pattern;
  }
  DosDirEntry entry;
  ASSERT_EQ(DosFindFirst("A:\\ZED.TXT", 0x20, entry), 0);
  EXPECT_EQ(entry.time, 0x69B5);  // as stored, not through host time
  EXPECT_EQ(entry.date, 0x1EE4);
  EXPECT_EQ(entry.size, 17u);
  EXPECT_EQ(DosFindFirst("A:\\NONE\\*.*", 0x20, entry), DosCode(DosError::PathNotFound));
}

TEST_F(MediumDriveTest, DriveSpaceComesFromTheFat) {
  struct Case {
    const char* format;
    size_t fileBytes;
  } cases[] = {{"1.44M", 1500}, {"720K", 3000}, {"2.88M", 0}, {"160K", 512}};
  for (const Case& c : cases) {
    const FloppyFormat& f = TestFormat(c.format);
    FatImageBuilder image(f);
    if (c.fileBytes != 0) image.AddFile(0, "F.BIN", std::string(c.fileBytes, 'f'));
    MemoryMediaSource disk(image.Bytes());
    MapDisks({&disk});
    DosDriveSpace space = DosGetDriveSpace(1);
    const uint32_t used =
        static_cast<uint32_t>((c.fileBytes + f.ClusterBytes() - 1) / f.ClusterBytes());
    EXPECT_EQ(space.sectorsPerCluster, f.sectorsPerCluster) << c.format;
    EXPECT_EQ(space.bytesPerSector, f.bytesPerSector) << c.format;
    EXPECT_EQ(space.totalClusters, f.ClusterCount()) << c.format;
    EXPECT_EQ(space.freeClusters, f.ClusterCount() - used) << c.format;
  }
}

TEST_F(MediumDriveTest, WritingIsAWriteProtectedDisk) {
  MemoryMediaSource disk(SampleImage());
  Bytes before = disk.Bytes();
  MapDisks({&disk});
  struct Case {
    const char* what;
    std::function<uint16_t()> call;
  } cases[] = {
      {"create new",
       [] {
         uint16_t h;
         return DosCreateFile("A:\\NEW.TXT", h);
       }},
      {"create over",
       [] {
         uint16_t h;
         return DosCreateFile("A:\\ZED.TXT", h);
       }},
      {"open to write",
       [] {
         uint16_t h;
         return DosOpenFile("A:\\ZED.TXT", DosAccess::ReadWrite, h);
       }},
      {"make directory", [] { return DosMakeDirectory("A:\\OUT"); }},
      {"make below", [] { return DosMakeDirectory("A:\\SUB\\OUT"); }},
  };
  for (const Case& c : cases) {
    CriticalScript::codes.clear();
    CriticalScript::replies = {CriticalReply::Retry, CriticalReply::Fail};
    EXPECT_EQ(c.call(), DosCode(DosError::FailedByHandler)) << c.what;
    EXPECT_EQ(CriticalScript::codes,
              (std::vector<CriticalCode>{CriticalCode::WriteProtect, CriticalCode::WriteProtect}))
        << c.what;
  }
  // A read-only file refuses writing before the disk is asked, as on DOS.
  CriticalScript::codes.clear();
  uint16_t handle = 0;
  EXPECT_EQ(DosOpenFile("A:\\RO.TXT", DosAccess::ReadWrite, handle),
            DosCode(DosError::AccessDenied));
  EXPECT_TRUE(CriticalScript::codes.empty());
  EXPECT_EQ(disk.Bytes(), before);
}

TEST_F(MediumDriveTest, AnsweredPromptsChangeTheDiskInTheDrive) {
  MemoryMediaSource one(DiskWith("ONE.TXT", "1")), two(DiskWith("TWO.TXT", "2")),
      three(DiskWith("THREE.TXT", "3"));
  MediumDrive& drive = MapDisks({&one, &two, &three});
  auto holds = [] {
    DosDirEntry entry;
    return DosFindFirst("A:\\*.TXT", 0x20, entry) == 0 ? entry.name : std::string("?");
  };
  EXPECT_EQ(holds(), "ONE.TXT");
  struct Step {
    uint16_t disk;  // the disk the prompt named, 0 for none
    const char* holds;
  } steps[] = {
      {2, "TWO.TXT"},   {0, "THREE.TXT"}, {0, "ONE.TXT"},  // next, after the last the first
      {3, "THREE.TXT"}, {1, "ONE.TXT"},   {4, "ONE.TXT"},  // a disk the list lacks: no change
      {1, "ONE.TXT"},   {0, "TWO.TXT"},
  };
  for (const Step& s : steps) {
    DosDiskPromptAnswered(1, s.disk);
    EXPECT_EQ(holds(), s.holds) << "after the prompt for disk " << s.disk;
  }
  EXPECT_EQ(drive.MediumCount(), 3u);
  EXPECT_EQ(drive.CurrentMedium(), 1u);
  // A prompt for another drive changes nothing here.
  DosDiskPromptAnswered(3, 0);
  EXPECT_EQ(holds(), "TWO.TXT");
  EXPECT_TRUE(CriticalScript::codes.empty());
}

TEST_F(MediumDriveTest, AFileOpenBeforeAChangeIsGone) {
  MemoryMediaSource one(DiskWith("ONE.TXT", "1111")), two(DiskWith("ONE.TXT", "2222"));
  MapDisks({&one, &two});
  uint16_t handle = 0;
  ASSERT_EQ(DosOpenFile("A:\\ONE.TXT", DosAccess::ReadOnly, handle), 0);
  DosDiskPromptAnswered(1, 2);
  char buffer[4];
  uint16_t done = 0;
  EXPECT_EQ(DosReadFile(handle, buffer, 4, done), DosCode(DosError::InvalidHandle));
  EXPECT_EQ(done, 0);
  EXPECT_EQ(DosCloseFile(handle), 0);
  EXPECT_EQ(ReadAll("A:\\ONE.TXT"), "2222");
}

TEST_F(MediumDriveTest, OneDiskIsReadAfreshAfterEveryPrompt) {
  // A real drive: the floppy is swapped while the prompt is up.
  MemoryMediaSource first(DiskWith("VX.V01", "volume one")),
      second(DiskWith("VX.V02", "volume two"));
  MapDisks({&first});
  EXPECT_EQ(ReadAll("A:\\VX.V01"), "volume one");
  faulty_[0]->SwapAfterRead(faulty_[0]->Reads(), second);
  DosDiskPromptAnswered(1, 2);
  DosDirEntry entry;
  EXPECT_EQ(DosFindFirst("A:\\VX.V01", 0x20, entry), DosCode(DosError::NoMoreFiles));
  EXPECT_EQ(ReadAll("A:\\VX.V02"), "volume two");
  EXPECT_GE(faulty_[0]->Releases(), 1u);
}

TEST_F(MediumDriveTest, NoMediumIsDriveNotReadyUntilADiskIsPutIn) {
  MemoryMediaSource disk(DiskWith("VX.V01", "volume one"));
  MapDisks({&disk});
  faulty_[0]->noMedium = true;
  // R with the door still open asks again; then the disk goes in.
  CriticalScript::replies = {CriticalReply::Retry, CriticalReply::Retry};
  int asked = 0;
  CriticalScript::beforeAnswer = [&] {
    if (++asked == 2) faulty_[0]->noMedium = false;
  };
  DosDirEntry entry;
  EXPECT_EQ(DosFindFirst("A:\\*.V01", 0x20, entry), 0);
  EXPECT_EQ(entry.name, "VX.V01");
  EXPECT_EQ(CriticalScript::codes,
            (std::vector<CriticalCode>{CriticalCode::NotReady, CriticalCode::NotReady}));

  // Every service meets the open door the same way; A fails the request.
  DosDiskPromptAnswered(1, 0);
  faulty_[0]->noMedium = true;
  CriticalScript::codes.clear();
  uint16_t handle = 0;
  EXPECT_EQ(DosOpenFile("A:\\VX.V01", DosAccess::ReadOnly, handle),
            DosCode(DosError::FailedByHandler));
  EXPECT_EQ(DosGetDriveSpace(1).sectorsPerCluster, 255);
  EXPECT_EQ(CriticalScript::codes,
            (std::vector<CriticalCode>{CriticalCode::NotReady, CriticalCode::NotReady}));
}

TEST_F(MediumDriveTest, ABadSectorIsADataErrorThatRetryReadsAgain) {
  const std::string data = std::string(3000, 'x') + std::string(3000, 'y');
  MemoryMediaSource disk(DiskWith("VX.V01", data));
  MapDisks({&disk});
  uint16_t handle = 0;
  ASSERT_EQ(DosOpenFile("A:\\VX.V01", DosAccess::ReadOnly, handle), 0);
  std::string got(data.size(), '\0');
  uint16_t done = 0;
  // The next read fails twice, then reads well: R, R.
  faulty_[0]->badRead = faulty_[0]->Reads() + 1;
  faulty_[0]->badTimes = 2;
  CriticalScript::replies = {CriticalReply::Retry, CriticalReply::Retry};
  ASSERT_EQ(DosReadFile(handle, got.data(), static_cast<uint16_t>(got.size()), done), 0);
  EXPECT_EQ(done, data.size());
  EXPECT_EQ(got, data);
  EXPECT_EQ(CriticalScript::codes,
            (std::vector<CriticalCode>{CriticalCode::DataError, CriticalCode::DataError}));

  // A sector that stays bad, and A: the read fails back to the program.
  const FloppyFormat& f = TestFormat("1.44M");
  faulty_[0]->badOffset =
      (f.reservedSectors + uint64_t{f.fatCount} * f.sectorsPerFat + f.RootSectors()) *
      f.bytesPerSector;
  faulty_[0]->badLength = data.size();
  CriticalScript::codes.clear();
  CriticalScript::replies = {CriticalReply::Fail};
  uint16_t again = 0;
  ASSERT_EQ(DosOpenFile("A:\\VX.V01", DosAccess::ReadOnly, again), 0);
  EXPECT_EQ(DosReadFile(again, got.data(), 100, done), DosCode(DosError::FailedByHandler));
  EXPECT_EQ(CriticalScript::codes, std::vector<CriticalCode>{CriticalCode::DataError});
}

TEST_F(MediumDriveTest, UnknownMediaIsADiskFault) {
  MemoryMediaSource disk(Bytes(1474560, 0x5A));
  MapDisks({&disk});
  DosDirEntry entry;
  EXPECT_EQ(DosFindFirst("A:\\*.V01", 0x20, entry), DosCode(DosError::FailedByHandler));
  EXPECT_EQ(CriticalScript::codes, std::vector<CriticalCode>{CriticalCode::UnknownMedia});
  // The program's handler shows it as a disk fault and lets A fail the request.
  SetDeviceKind(1);
  EXPECT_EQ(CriticalErrorMessage(DosCode(CriticalCode::UnknownMedia)), "Disk fault encountered");
}

// Hostile disks: each ends with its documented answer, nothing is read
// outside the image, nothing hangs.
TEST_F(MediumDriveTest, HostileDisksEndCleanly) {
  const FloppyFormat& f = TestFormat("1.44M");
  const size_t fat = size_t{f.reservedSectors} * f.bytesPerSector;
  struct Case {
    const char* what;
    std::function<void(Bytes&)> spoil;
    const char* read;                    // the file read whole
    std::vector<CriticalCode> critical;  // the critical errors raised, all failed
    size_t soundBytes;                   // what the read gives before it fails
  };
  auto setFat = [fat](Bytes& b, uint16_t cluster, uint16_t value) {
    for (size_t copy = 0; copy < 2; ++copy)
      testing::SetFat12(b.data() + fat + copy * 9 * 512, cluster, value);
  };
  const Case cases[] = {
      {"sound", [](Bytes&) {}, "A:\\VX.V01", {}, 2048},
      {"empty image", [](Bytes& b) { b.clear(); }, "A:\\VX.V01", {CriticalCode::UnknownMedia}, 0},
      {"truncated image",
       [](Bytes& b) { b.resize(b.size() / 2); },
       "A:\\VX.V01",
       {CriticalCode::UnknownMedia},
       0},
      {"zero bytes per sector",
       [](Bytes& b) { b[11] = b[12] = 0; },
       "A:\\VX.V01",
       {CriticalCode::UnknownMedia},
       0},
      {"no FAT", [](Bytes& b) { b[16] = 0; }, "A:\\VX.V01", {CriticalCode::UnknownMedia}, 0},
      // the file's chain loops back after two clusters
      {"chain loops",
       [&](Bytes& b) { setFat(b, 3, 2); },
       "A:\\VX.V01",
       {CriticalCode::DataError},
       1024},
      {"chain leaves the disk",
       [&](Bytes& b) { setFat(b, 2, 0xFEF); },
       "A:\\VX.V01",
       {CriticalCode::DataError},
       512},
      {"chain ends early",
       [&](Bytes& b) { setFat(b, 4, 0xFFF); },
       "A:\\VX.V01",
       {CriticalCode::DataError},
       1536},
      {"chain reaches a free cluster",
       [&](Bytes& b) { setFat(b, 2, 0); },
       "A:\\VX.V01",
       {CriticalCode::DataError},
       512},
      // SUB's one cluster points back to itself
      {"directory loops",
       [&](Bytes& b) { setFat(b, 6, 6); },
       "A:\\SUB\\X.TXT",
       {CriticalCode::UnknownMedia},
       0},
  };
  for (const Case& c : cases) {
    FatImageBuilder image(f);
    image.AddFile(0, "VX.V01", std::string(2048, 'v'));  // clusters 2 to 5
    uint16_t sub = image.AddDirectory(0, "SUB");         // cluster 6
    image.AddFile(sub, "X.TXT", "x");
    Bytes bytes = image.Bytes();
    c.spoil(bytes);
    MemoryMediaSource disk(std::move(bytes));
    MapDisks({&disk});
    CriticalScript::codes.clear();
    uint16_t code = 0;
    std::string got = ReadAll(c.read, &code);
    EXPECT_EQ(CriticalScript::codes, c.critical) << c.what;
    EXPECT_EQ(code, c.critical.empty() ? 0 : DosCode(DosError::FailedByHandler)) << c.what;
    // A broken chain gives the sound part, then the data error.
    EXPECT_EQ(got, std::string(c.soundBytes, 'v')) << c.what;
    EXPECT_EQ(disk.OutOfRangeReads(), 0u) << c.what;
  }
}

// Random damage to the boot sector, the FATs and the directories: every
// service answers, with critical errors only of the media kinds, and no read
// leaves the image.
TEST_F(MediumDriveTest, DamagedDisksNeverReadOutsideTheImage) {
  const Bytes sound = SampleImage();
  const size_t metadata = 33 * 512;  // boot sector, two FATs, root directory
  uint32_t x = 12345;
  auto next = [&x] {
    x = x * 1103515245u + 12345u;
    return x >> 8;
  };
  for (int round = 0; round < 300; ++round) {
    Bytes bytes = sound;
    const int flips = 1 + static_cast<int>(next() % 8);
    for (int i = 0; i < flips; ++i) {
      size_t at = next() % metadata;
      if (round % 3 == 0) at = 11 + next() % 25;  // the parameter block
      bytes[at] = static_cast<uint8_t>(next());
    }
    MemoryMediaSource disk(std::move(bytes));
    MapDisks({&disk});
    CriticalScript::codes.clear();
    DosDirEntry entry;
    for (const char* pattern : {"A:\\*.*", "A:\\SUB\\*.*"}) {
      if (DosFindFirst(pattern, 0x37, entry) == 0 && (entry.attribute & 0x10) == 0) {
        std::string dir = std::string(pattern).substr(0, std::string(pattern).size() - 3);
        ReadAll(dir + entry.name);
      }
    }
    for (const char* path : {"A:\\ZED.TXT", "A:\\ALPHA.TXT", "A:\\SUB\\DEEP.DAT"}) ReadAll(path);
    DosGetDriveSpace(1);
    for (CriticalCode code : CriticalScript::codes) {
      EXPECT_TRUE(code == CriticalCode::NotReady || code == CriticalCode::DataError ||
                  code == CriticalCode::UnknownMedia)
          << "round " << round << ": critical " << int{DosCode(code)};
    }
    ASSERT_EQ(disk.OutOfRangeReads(), 0u) << "round " << round;
  }
}

TEST_F(MediumDriveTest, ASettingNamesADirectoryAnImageOrAListOfImages) {
  std::filesystem::create_directories(Host("dir"));
  Bytes image = DiskWith("ONE.TXT", "1");
  WriteHostFile("one.img", std::string(image.begin(), image.end()));
  image = DiskWith("TWO.TXT", "2");
  WriteHostFile("two.img", std::string(image.begin(), image.end()));
  const std::string dir = Host("").string();
  const char sep = platform::kMediaListSeparator;
  struct Case {
    std::string setting;
    bool medium;
    size_t count;
    const char* first;  // the file on the first disk, "" for none
  } cases[] = {
      {dir + "dir", false, 0, ""},
      {dir + "one.img", true, 1, "ONE.TXT"},
      {dir + "two.img" + sep + dir + "one.img", true, 2, "TWO.TXT"},
      {dir + "one.img" + sep + sep + dir + "two.img" + sep, true, 2, "ONE.TXT"},
      {dir + "missing", false, 0, ""},  // a directory not mounted yet
  };
  for (const Case& c : cases) {
    setenv("DVX_DRIVE_B", c.setting.c_str(), 1);
    InitDrivesFromEnvironment();
    unsetenv("DVX_DRIVE_B");
    auto* medium = dynamic_cast<MediumDrive*>(DriveOf(2));
    ASSERT_EQ(medium != nullptr, c.medium) << c.setting;
    if (!c.medium) continue;
    EXPECT_EQ(medium->MediumCount(), c.count) << c.setting;
    DosDirEntry entry;
    ASSERT_EQ(DosFindFirst("B:\\*.TXT", 0x20, entry), 0) << c.setting;
    EXPECT_EQ(entry.name, c.first) << c.setting;
  }
  // A list whose disk is missing: the drive is not ready.
  setenv("DVX_DRIVE_B", (dir + "gone.img:" + dir + "one.img").c_str(), 1);
  InitDrivesFromEnvironment();
  unsetenv("DVX_DRIVE_B");
  DosDirEntry entry;
  EXPECT_EQ(DosFindFirst("B:\\*.TXT", 0x20, entry), DosCode(DosError::FailedByHandler));
  EXPECT_EQ(CriticalScript::codes, std::vector<CriticalCode>{CriticalCode::NotReady});
}

// An image file in a setting is opened by what it holds, never by its name:
// a raw image (with the first ddrescue mapfile found beside it), an
// ImageDisk or a TeleDisk image; a bad sector any of them records is a data
// error, an image that cannot be read unknown media.
TEST_F(MediumDriveTest, ImageFilesAreToldByTheirContentWithTheMapfileBesideThem) {
  const FloppyFormat& f = TestFormat("1.44M");
  const std::string data = std::string(1500, 'x') + std::string(1500, 'y');
  const Bytes raw = DiskWith("VX.V01", data);
  const uint64_t bad = 35 * 512;  // the file's third sector
  DamageMap damage;
  damage.Mark(bad, bad + 512, SectorState::Unreadable);
  auto teleDisk = [&](const Bytes& bytes) {
    testing::TdImage image;
    for (size_t t = 0; t < f.totalSectors / f.sectorsPerTrack; ++t) {
      image.tracks.push_back(testing::Track(static_cast<uint8_t>(t / 2),
                                            static_cast<uint8_t>(t % 2), bytes, t,
                                            f.sectorsPerTrack, 2, testing::TdEncoding::Raw));
    }
    return image;
  };
  testing::TdImage teleWithBad = teleDisk(raw);
  teleWithBad.tracks[1].sectors[35 - 18].flags = 0x20;  // no data: the sector was not read
  const std::string mapBad = "0 +\n0 0x4600 +\n0x4600 0x200 -\n0x4800 0x163800 +\n";
  const std::string mapSound = "0 +\n0 0x168000 +\n";
  enum class Outcome { Reads, DataError, UnknownMedia };
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // the first is the image
    Outcome outcome;
  };
  auto text = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
  const Case cases[] = {
      {"raw named like an ImageDisk image", {{"disk.imd", text(raw)}}, Outcome::Reads},
      {"ImageDisk named like a raw image",
       {{"disk.img", text(testing::ImageDiskOf(raw, f))}},
       Outcome::Reads},
      {"ImageDisk with a bad sector",
       {{"disk.img", text(testing::ImageDiskOf(raw, f, damage))}},
       Outcome::DataError},
      {"TeleDisk", {{"disk.dsk", text(testing::WriteTeleDisk(teleDisk(raw)))}}, Outcome::Reads},
      {"TeleDisk with a bad sector",
       {{"disk.dsk", text(testing::WriteTeleDisk(teleWithBad))}},
       Outcome::DataError},
      {"NAME.IMG.map", {{"disk.img", text(raw)}, {"disk.img.map", mapBad}}, Outcome::DataError},
      {"NAME.map", {{"disk.img", text(raw)}, {"disk.map", mapBad}}, Outcome::DataError},
      {"NAME.IMG.mapfile",
       {{"disk.img", text(raw)}, {"disk.img.mapfile", mapBad}},
       Outcome::DataError},
      {"the first mapfile found wins",
       {{"disk.img", text(raw)}, {"disk.img.map", mapSound}, {"disk.map", mapBad}},
       Outcome::Reads},
      {"a malformed mapfile",
       {{"disk.img", text(raw)}, {"disk.map", "nonsense\n"}},
       Outcome::UnknownMedia},
      {"a mapfile beside an ImageDisk image",
       {{"disk.img", text(testing::ImageDiskOf(raw, f))}, {"disk.img.map", mapSound}},
       Outcome::UnknownMedia},
      {"an image of a kind not read",
       {{"disk.img", "HXCPICFE" + text(raw)}},
       Outcome::UnknownMedia},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UnmapAllDrivesForTests();  // the last image is closed: Windows removes no open file
    std::filesystem::remove_all(Host("img"));
    std::filesystem::create_directories(Host("img"));
    for (const auto& [name, content] : c.files) WriteHostFile("img/" + name, content);
    setenv("DVX_DRIVE_B", Host("img/" + c.files[0].first).c_str(), 1);
    InitDrivesFromEnvironment();
    unsetenv("DVX_DRIVE_B");
    CriticalScript::codes.clear();
    uint16_t code = 0;
    const std::string got = ReadAll("B:\\VX.V01", &code);
    switch (c.outcome) {
      case Outcome::Reads:
        EXPECT_EQ(got, data);
        EXPECT_TRUE(CriticalScript::codes.empty());
        break;
      case Outcome::DataError:
        EXPECT_EQ(code, DosCode(DosError::FailedByHandler));
        EXPECT_EQ(CriticalScript::codes, std::vector<CriticalCode>{CriticalCode::DataError});
        break;
      case Outcome::UnknownMedia:
        EXPECT_EQ(code, DosCode(DosError::FailedByHandler));
        EXPECT_EQ(CriticalScript::codes, std::vector<CriticalCode>{CriticalCode::UnknownMedia});
        break;
    }
  }
}

// A raw image shorter than its parameter block says is read up to the cut:
// the files before it whole, a read past it a data error, never unknown
// media while the boot sector and the FAT are there.
TEST_F(MediumDriveTest, AnImageCutShortIsReadUpToTheCut) {
  FatImageBuilder image(TestFormat("1.44M"));
  image.AddFile(0, "EARLY.TXT", std::string(2000, 'e'));
  image.AddFile(0, "LATE.TXT", std::string(2000, 'l'));
  Bytes bytes = image.Bytes();
  const size_t lateStart = image.ClusterOffset(6);  // EARLY.TXT takes clusters 2 to 5
  bytes.resize(lateStart + 1000);
  WriteHostFile("cut.img", std::string(bytes.begin(), bytes.end()));
  MapDrive(1, MakeMediumDrive({Host("cut.img").string()}));
  uint16_t code = 0;
  EXPECT_EQ(ReadAll("A:\\EARLY.TXT", &code), std::string(2000, 'e'));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(CriticalScript::codes.empty());
  // The first two sectors of LATE.TXT are there (read a sector at a time).
  EXPECT_EQ(ReadAll("A:\\LATE.TXT", &code), std::string(512, 'l'));
  EXPECT_EQ(code, DosCode(DosError::FailedByHandler));
  EXPECT_EQ(CriticalScript::codes, std::vector<CriticalCode>{CriticalCode::DataError});
  DosDriveSpace space = DosGetDriveSpace(1);
  EXPECT_EQ(space.totalClusters, TestFormat("1.44M").ClusterCount());
}

}  // namespace
}  // namespace dvx::platform
