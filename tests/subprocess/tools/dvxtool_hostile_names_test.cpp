// Names from outside never reach the terminal as they are: a set's directory
// holding a file named ESC[2J.TXT (clear the screen) or with a bell in it, a
// container member named with a title sequence, a path with bytes of no
// character. Text output and messages show them escaped; JSON keeps their
// exact bytes, escaped the JSON way.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "tests/fixtures/dvxtool_container_writer.h"
#include "tests/fixtures/dvxtool_fixture.h"
#include "tests/fixtures/fat_image_builder.h"
#include "tests/fixtures/set_builder.h"
#include "tests/support/files.h"

namespace dvx::testing {
namespace {

namespace fs = std::filesystem;

// Nothing in `text` acts on a terminal: no C0 control but the line end, no
// DEL, no C1 control.
void ExpectPrintable(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<uint8_t>(text[i]);
    EXPECT_TRUE((c >= 0x20 && c != 0x7F) || c == '\n') << "byte " << int{c} << " at " << i;
    if (c == 0xC2 && i + 1 < text.size()) {
      EXPECT_FALSE(static_cast<uint8_t>(text[i + 1]) < 0xA0) << "a C1 control at " << i;
    }
  }
}

class DvxtoolHostileNames : public DvxtoolTest {
 protected:
  void SetUp() override {
    DvxtoolTest::SetUp();
    SetSpec spec;
    spec.files = {{"\x1B[2J.TXT", "clear"}, {"BELL\a.TXT", "ding"}, {"OK.TXT", "fine"}};
    volume = BuildStream(spec);
    WriteVolumes(dir / "set", volume, {});
  }
  ToolResult Run(const std::vector<std::string>& args) {
    ToolResult r = RunTool(args, dir);
    ExpectPrintable(r.out);
    ExpectPrintable(r.err);
    return r;
  }
  std::string volume;
};

TEST_F(DvxtoolHostileNames, NamesInTheSetsDirectoryAreShownEscaped) {
  ToolResult list = Run({"list", "set"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(list.out,
            "Set VX: 3 files, 13 bytes\n"
            "Name               Size  Date                 Volume      Stored\n"
            "\\x1b[2J.TXT           5  1995-07-04 13:13:42       1           9\n"
            "BELL\\x07.TXT          4  1995-07-04 13:13:42       1           8\n"
            "OK.TXT                4  1995-07-04 13:13:42       1           8\n"
            "3 files, 13 bytes, 25 stored; volumes: 1\n");

  ToolResult test = Run({"test", "set"});
  EXPECT_EQ(test.exitCode, 0) << test.err;
  EXPECT_NE(test.out.find("\\x1b[2J.TXT: ok\nBELL\\x07.TXT: ok\nOK.TXT: ok\n"), std::string::npos)
      << test.out;

  ToolResult extract = Run({"extract", "-C", "out", "set"});
  EXPECT_EQ(extract.exitCode, 1);
  EXPECT_EQ(extract.err,
            "dvxtool: \\x1b[2J.TXT: not a plain DOS file name; not written\n"
            "dvxtool: BELL\\x07.TXT: not a plain DOS file name; not written\n");

  ToolResult convert = Run({"convert", "set", "-o", "all.tar"});
  EXPECT_EQ(convert.exitCode, 1);
  EXPECT_EQ(convert.err,
            "dvxtool: \\x1b[2J.TXT: not a plain DOS file name\n"
            "dvxtool: BELL\\x07.TXT: not a plain DOS file name\n"
            "dvxtool: no archive written\n");
}

TEST_F(DvxtoolHostileNames, JsonKeepsTheExactBytes) {
  ToolResult r = RunTool({"list", "--json", "set"}, dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\"\\u001b[2J.TXT\""), std::string::npos);
  Json doc = r.json();
  EXPECT_EQ(doc["files"][0]["name"], "\x1B[2J.TXT");
  EXPECT_EQ(doc["files"][1]["name"], "BELL\a.TXT");
}

TEST_F(DvxtoolHostileNames, ContainerMembersAndPathsInMessagesAreShownEscaped) {
  std::string other = volume;
  other.back() ^= 1;
  WriteTar(dir / "m.tar", {Member("\x1B]0;owned\a/VX.V01", other), Member("VX.V01", volume)});
  ToolResult twice = Run({"list", "m.tar"});
  EXPECT_EQ(twice.exitCode, 2);
  EXPECT_EQ(twice.err,
            "dvxtool: volume 1 of set VX found twice: m.tar:\\x1b]0;owned\\x07/VX.V01 and "
            "m.tar:VX.V01, with different contents\n");

  ToolResult path = Run({"list", "\xFF\xC2\x9B.zip"});
  EXPECT_EQ(path.exitCode, 2);
  EXPECT_EQ(path.err, "dvxtool: cannot find \\xff\\u009b.zip\n");
}

TEST_F(DvxtoolHostileNames, DirectoryNamesOnDiskImagesAreShownEscaped) {
  std::string other = volume;
  other.back() ^= 1;
  FatImageBuilder disk(TestFormat("1.44M"));
  const uint16_t sub = disk.AddDirectory(0, "\x1B[2J\x07\x9B  EXT");
  disk.AddFile(sub, "VX.V01", other);
  disk.AddFile(0, "VX.V01", volume);
  WriteBytes((dir / "disk.img").string(), disk.Bytes());
  ToolResult twice = Run({"list", "disk.img"});
  EXPECT_EQ(twice.exitCode, 2);
  // 0x9B is the cent sign in code page 437: a letter, shown as such.
  EXPECT_EQ(twice.err,
            "dvxtool: volume 1 of set VX found twice: disk.img:VX.V01 and "
            "disk.img:\\x1b[2J\\x07\xC2\xA2.EXT/VX.V01, with different contents\n");
}

}  // namespace
}  // namespace dvx::testing
