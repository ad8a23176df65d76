// dvx reading a set from a damaged disk image under A:: a sector the image
// records as bad is the data error a floppy with that bad sector gives, with
// the same dialog (R reads it again and fails again, A gives up), and the
// files before the damage are restored whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos_host/drives.h"
#include "platform/dos_host/medium_drive.h"
#include "platform/media/damage_map.h"
#include "tests/fixtures/imagedisk_writer.h"
#include "tests/fixtures/run_fixture.h"
#include "tests/support/bytes.h"
#include "tests/support/content.h"
#include "tests/support/files.h"
#include "tools/fat_image.h"
#include "tools/pack_set.h"

namespace dvx::testing {
namespace {

using Lines = std::vector<std::string>;
using platform::DamageMap;
using platform::SectorState;

const Lines kDiskFault = {"Disk fault encountered. A)bort, R)etry?"};
const char* const kIntegrity = "Integrity error. Cannot recover block: SECOND.BIN in A:\\VX.V01";

class DamagedMediaRun : public RunInProcess {
 protected:
  void SetUp() override {
    RunInProcess::SetUp();
    first_ = Binary(3000, 1);
    second_ = Binary(200000, 2);
    std::filesystem::create_directories(Host("files"));
    std::filesystem::create_directories(Host("disks"));
    WriteFile(Host("files/FIRST.BIN"), first_);
    WriteFile(Host("files/SECOND.BIN"), second_);
    PackOptions options;
    options.outDir = Host("set").string();
    options.image = *FloppyFormatNamed("1.44M");
    options.blockBytes = 4096;
    std::string error;
    ASSERT_TRUE(PackSet(
        options, {Host("files/FIRST.BIN").string(), Host("files/SECOND.BIN").string()}, error))
        << error;
    raw_ = ReadBytes(Host("set/VX01.IMG"));
  }

  // A: holds the image file `name`, written with `bytes`.
  void PutInDriveA(const std::string& name, const Bytes& bytes) {
    WriteBytes(Host("disks/" + name), bytes);
    platform::MapDrive(1, platform::MakeMediumDrive({Host("disks/" + name).string()}));
  }

  // The disk offset of byte `at` of the volume file (its clusters follow one
  // another from cluster 2).
  static uint64_t VolumeByte(uint64_t at) {
    return FatDataOffset(*FloppyFormatNamed("1.44M")) + at;
  }

  std::string Restored(const char* name) const { return ReadHost(DriveC() / "OUT" / name); }

  std::string first_, second_;
  Bytes raw_;
};

TEST_F(DamagedMediaRun, ABadSectorInAVolumeIsTheDataErrorOfAFloppy) {
  const FloppyFormat format = *FloppyFormatNamed("1.44M");
  // A sector well inside SECOND.BIN's blocks, far past FIRST.BIN.
  const uint64_t bad = VolumeByte(150000) / 512 * 512;
  auto imdWith = [&](SectorState state) {
    DamageMap damage;
    damage.Mark(bad, bad + 512, state);
    return ImageDiskOf(raw_, format, damage);
  };
  struct Case {
    const char* what;
    std::function<Bytes()> image;
    const char* keys;
    int code;
    size_t dialogs;
  };
  const Case cases[] = {
      {"sound ImageDisk image", [&] { return ImageDiskOf(raw_, format); }, "", 0, 0},
      {"sector without data, A", [&] { return imdWith(SectorState::Unreadable); }, "A", 1, 1},
      {"sector without data, R then A", [&] { return imdWith(SectorState::Unreadable); }, "RA", 1,
       2},
      {"sector read with a data error, A", [&] { return imdWith(SectorState::Suspect); }, "A", 1,
       1},
      // a raw image cut short inside the volume: past the cut, every sector is bad
      {"raw image cut inside the volume", [&] { return Bytes(raw_.begin(), raw_.begin() + bad); },
       "A", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(DriveC() / "OUT");
    // Named so that no extension could tell the kind: it is told by content.
    PutInDriveA("disk.img", c.image());
    Keys().TypeLater(c.keys);
    EXPECT_EQ(Run("A: C:\\OUT /M /B /S"), c.code);
    EXPECT_EQ(Keys().Left(), 0u);
    EXPECT_EQ(BoxesSeen(), std::vector<Lines>(c.dialogs, kDiskFault));
    EXPECT_EQ(Restored("FIRST.BIN"), first_);
    if (c.code == 0) {
      EXPECT_EQ(Restored("SECOND.BIN"), second_);
      EXPECT_EQ(LastLines(1), Lines{"Task completed."});
      continue;
    }
    EXPECT_EQ(LastLines(2), (Lines{kIntegrity, "Vexilrestore aborted."}));
    // The blocks before the bad sector's block, nothing after it.
    const std::string partial = Restored("SECOND.BIN");
    EXPECT_LT(partial.size(), 150000u);
    EXPECT_GT(partial.size(), 100000u);
    EXPECT_EQ(partial, second_.substr(0, partial.size()));
  }
}

}  // namespace
}  // namespace dvx::testing
