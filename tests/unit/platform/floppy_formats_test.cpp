#include "platform/media/floppy_formats.h"

#include <gtest/gtest.h>

namespace dvx {
namespace {

TEST(FloppyFormatsTest, FreeBytesOfEveryFormat) {
  struct Case {
    std::string_view name;
    uint32_t imageBytes;
    uint32_t freeBytes;
  };
  const Case cases[] = {
      {"160K", 163840, 160256},    {"180K", 184320, 179712},    {"320K", 327680, 322560},
      {"360K", 368640, 362496},    {"720K", 737280, 730112},    {"1.2M", 1228800, 1213952},
      {"1.44M", 1474560, 1457664}, {"2.88M", 2949120, 2931712}, {"1.68M", 1720320, 1716224},
  };
  for (const Case& c : cases) {
    auto format = FloppyFormatNamed(c.name);
    ASSERT_TRUE(format) << c.name;
    EXPECT_EQ(format->ImageBytes(), c.imageBytes) << c.name;
    EXPECT_EQ(format->FreeBytes(), c.freeBytes) << c.name;
    // FAT12: fewer than 4,085 clusters, and the FAT holds every one of them.
    EXPECT_LT(format->ClusterCount(), 4085u) << c.name;
    EXPECT_GE(uint32_t{format->sectorsPerFat} * 512 * 2 / 3, format->ClusterCount() + 2) << c.name;
  }
}

TEST(FloppyFormatsTest, NamesAreCaseBlindAndUnknownOnesAreRefused) {
  EXPECT_TRUE(FloppyFormatNamed("1.44m"));
  EXPECT_TRUE(FloppyFormatNamed("dmf"));
  EXPECT_FALSE(FloppyFormatNamed("1.45M"));
  EXPECT_FALSE(FloppyFormatNamed(""));
}

TEST(FloppyFormatsTest, ImagesWithoutParameterBlockAreToldBySizeAndMediaByte) {
  EXPECT_EQ(FloppyFormatOf(163840, 0xFE)->name, "160K");
  EXPECT_EQ(FloppyFormatOf(368640, 0xFD)->name, "360K");
  EXPECT_EQ(FloppyFormatOf(1474560, 0xF0)->name, "1.44M");
  EXPECT_FALSE(FloppyFormatOf(368640, 0xF0));
  EXPECT_FALSE(FloppyFormatOf(1000, 0xF0));
}

}  // namespace
}  // namespace dvx
