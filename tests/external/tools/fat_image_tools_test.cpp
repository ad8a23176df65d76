// The floppy images dvxpack writes, checked by the field's own FAT tools.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/media/floppy_formats.h"
#include "tests/support/content.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"
#include "tools/fat_image.h"

namespace dvx {
namespace {

using testing::Bytes;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// The images pass the field's own tools: fsck.fat finds nothing, mdir lists
// the label and the file with its stamp, mcopy reads the file back.
TEST(FatImageTools, FsckMdirAndMcopyAcceptEveryFormat) {
  if (!testing::HaveTool("fsck.fat") || !testing::HaveTool("mdir") || !testing::HaveTool("mcopy")) {
    GTEST_SKIP() << "dosfstools (fsck.fat) or mtools (mdir, mcopy) not installed";
  }
  TempDir dir;
  for (const FloppyFormat& f : kFloppyFormats) {
    for (uint32_t size : {f.ClusterBytes() * 3 + 17, f.FreeBytes()}) {
      SCOPED_TRACE(std::string(f.name) + " " + std::to_string(size));
      const Bytes data = testing::BytesOf(testing::Binary(size, 11));
      WriteBytes(dir / "data", data);
      std::string image = dir / "DISK.IMG";
      std::string error;
      ASSERT_TRUE(
          WriteFatImage(image, f, "SET1", {"SET1.V07", 0x1EE4, 0x69B5, size}, dir / "data", error))
          << error;
      EXPECT_EQ(ReadBytes(image).size(), f.ImageBytes());

      testing::ShellOutput fsck = testing::RunShell("fsck.fat -n " + testing::ShellQuote(image));
      EXPECT_EQ(fsck.exitCode, 0) << fsck.out;
      const uint32_t clusters = (size + f.ClusterBytes() - 1) / f.ClusterBytes();
      std::string summary = image + ": 2 files, " + std::to_string(clusters) + "/" +
                            std::to_string(f.ClusterCount()) + " clusters\n";
      EXPECT_NE(fsck.out.find("\n" + summary), std::string::npos) << fsck.out;
      EXPECT_EQ(fsck.out.find("\n", fsck.out.find("\n") + 1) + 1, fsck.out.size())
          << "fsck.fat said more than its summary:\n"
          << fsck.out;

      testing::ShellOutput mdir =
          testing::RunShell("mdir -i " + testing::ShellQuote(image) + " ::");
      EXPECT_EQ(mdir.exitCode, 0) << mdir.out;
      EXPECT_NE(mdir.out.find("Volume in drive : is SET1"), std::string::npos) << mdir.out;
      EXPECT_NE(mdir.out.find("SET1     V07 " + std::string(9 - std::to_string(size).size(), ' ') +
                              std::to_string(size) + " 1995-07-04  13:13"),
                std::string::npos)
          << mdir.out;

      std::string copy = dir / "copy";
      std::filesystem::remove(copy);
      testing::ShellOutput mcopy = testing::RunShell("mcopy -n -i " + testing::ShellQuote(image) +
                                                     " ::SET1.V07 " + testing::ShellQuote(copy));
      EXPECT_EQ(mcopy.exitCode, 0) << mcopy.out;
      EXPECT_TRUE(ReadBytes(copy) == data) << "mcopy read the file back differently";
    }
  }
}

}  // namespace
}  // namespace dvx
