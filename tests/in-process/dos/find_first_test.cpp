// Directory searches: 8.3 wildcards on upper-cased host names, attribute
// masks, sorted order, names DOS cannot see.
#include <gtest/gtest.h>

#include <filesystem>

#include "dos/dos.h"
#include "tests/fixtures/host_fixture.h"
#include "tests/support/files.h"

namespace dvx {
namespace {

namespace fs = std::filesystem;

class FindFirst : public testing::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    if (!testing::SymlinksWork(Host(""))) {
      GTEST_SKIP() << testing::kNoSymlinks;
    }
    WriteHostFile("a/vx.v02", "22");
    WriteHostFile("a/VX.V01", "1");
    WriteHostFile("a/zz.v01", "zz");
    WriteHostFile("a/LongFileName.V01", "long");
    WriteHostFile("a/a b.v01", "blank");
    WriteHostFile("a/RO.TXT", "read only");
    fs::permissions(Host("a/RO.TXT"), fs::perms::owner_read);
    fs::create_directory(Host("a/Sets"));
    fs::create_directory(Host("a/Sets.V01"));
    WriteHostFile("a/Sets/BK.V01", "in sets");
    fs::create_directories(Host("outside"));
    WriteHostFile("outside/SECRET.V01", "secret");
    fs::create_symlink(Host("outside/SECRET.V01"), Host("a/AA.V01"));
    fs::create_symlink(Host("a/zz.v01"), Host("a/AB.V01"));
  }
};

TEST_F(FindFirst, PatternsAndMasks) {
  struct Case {
    const char* pattern;
    uint8_t mask;
    const char* name;  // nullptr: no match
    uint8_t attribute;
    uint32_t size;
  } cases[] = {
      // AA.V01 leaves the drive and LONGFILENAME.V01 is no 8.3 name: not seen.
      // AB.V01 is a link inside the drive: seen as its target.
      {"A:\\*.V01", kAttrArchive, "AB.V01", 0x20, 2},
      {"A:\\VX.V0?", kAttrArchive, "VX.V01", 0x20, 1},
      {"a:\\vx.v02", kAttrArchive, "VX.V02", 0x20, 2},
      {"A:\\VX.*", kAttrArchive, "VX.V01", 0x20, 1},
      {"A:\\Z*.V01", kAttrArchive, "ZZ.V01", 0x20, 2},
      {"A:\\SETS.*", kAttrArchive, nullptr, 0, 0},  // directories need mask 16
      {"A:\\SETS.*", kAttrDirectory, "SETS", 0x10, 0},
      {"A:\\SETS", kAttrDirectory, "SETS", 0x10, 0},
      {"A:\\S*.V01", kAttrArchive, nullptr, 0, 0},
      {"A:\\S*.V01", kAttrDirectory, "SETS.V01", 0x10, 0},
      {"A:\\RO.TXT", kAttrArchive, "RO.TXT", 0x21, 9},
      {"A:\\RO.TXT", kAttrDirectory, "RO.TXT", 0x21, 9},  // 16 also finds files
      {"A:\\LONGFILENAME.V01", kAttrArchive, nullptr, 0, 0},
      {"A:\\LONGFI~1.V01", kAttrArchive, nullptr, 0, 0},
      {"A:\\A B.V01", kAttrArchive, nullptr, 0, 0},
      {"A:\\AA.V01", kAttrArchive, nullptr, 0, 0},
      {"A:\\SETS\\*.V01", kAttrArchive, "BK.V01", 0x20, 7},
      {"A:\\SETS\\..\\VX.V01", kAttrArchive, "VX.V01", 0x20, 1},
      {"A:\\*.V03", kAttrArchive, nullptr, 0, 0},
  };
  for (const auto& c : cases) {
    SearchRecord r;
    r.name[0] = '#';
    bool found = ReadFirstEntry(c.pattern, c.mask, r);
    EXPECT_EQ(found, c.name != nullptr) << c.pattern;
    EXPECT_EQ(LastIoError(), 0) << c.pattern;
    if (!found || c.name == nullptr) continue;
    EXPECT_STREQ(r.name, c.name) << c.pattern;
    EXPECT_EQ(r.attribute, c.attribute) << c.pattern;
    EXPECT_EQ(r.size, c.size) << c.pattern;
  }
}

TEST_F(FindFirst, TheFirstMatchIsTheFirstInSortedOrder) {
  for (const char* name : {"m.v01", "C.V01", "b.V01", "Q.v01"})
    WriteHostFile(std::string("c/") + name, "");
  SearchRecord r;
  ASSERT_TRUE(ReadFirstEntry("C:\\*.V01", kAttrArchive, r));
  EXPECT_STREQ(r.name, "B.V01");
}

TEST_F(FindFirst, CaseTwinsAreOrderedByHostName) {
  WriteHostFile("c/set.v01", "lower!");
  WriteHostFile("c/SET.V01", "upper");
  SearchRecord r;
  ASSERT_TRUE(ReadFirstEntry("C:\\SET.V01", kAttrArchive, r));
  EXPECT_EQ(r.size, 5u);  // "SET.V01" sorts before "set.v01"
}

TEST_F(FindFirst, RecordFieldsAreFilledFromTheHost) {
  SearchRecord r;
  ASSERT_TRUE(ReadFirstEntry("A:\\VX.V01", kAttrArchive, r));
  for (uint8_t b : r.reserved) EXPECT_EQ(b, 0);
  EXPECT_NE(r.date, 0);  // today, well after 1980
  EXPECT_EQ(r.name[6], '\0');
}

}  // namespace
}  // namespace dvx
