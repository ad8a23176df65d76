// The ddrescue mapfile reader: which bytes of an image a map leaves
// unreadable, the malformed maps with their exact errors, and the maps GNU
// ddrescue and ddrescuelog write.
#include "platform/media/ddrescue_map.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace dvx::platform {
namespace {

using R = ByteRange;
constexpr SectorState U = SectorState::Unreadable;

const std::string kHead =
    "# Mapfile. Created by GNU ddrescue version 1.27\n"
    "# Command line: ddrescue /dev/fd0 disk.img disk.map\n"
    "# current_pos  current_status  current_pass\n"
    "0x00000000     +               1\n"
    "#      pos        size  status\n";

std::vector<R> UnreadableOf(const std::string& text, uint64_t imageBytes) {
  DamageMap map;
  ImageError error;
  EXPECT_TRUE(ReadDdrescueMap(text, imageBytes, map, error))
      << error.message << " at line " << error.offset;
  EXPECT_EQ(map.Bytes(SectorState::Suspect), 0u);
  return map.Ranges(U, 0, UINT64_MAX);
}

TEST(DdrescueMap, EveryByteNotRescuedIsUnreadable) {
  struct Case {
    const char* what;
    std::string text;
    uint64_t imageBytes;
    std::vector<R> unreadable;
  };
  const Case cases[] = {
      {"all rescued", kHead + "0x00000000  0x00168000  +\n", 0x168000, {}},
      {"each status",
       kHead + "0x00000000  0x00000200  +\n"
               "0x00000200  0x00000200  -\n"
               "0x00000400  0x00000200  *\n"
               "0x00000600  0x00000200  +\n"
               "0x00000800  0x00000200  /\n"
               "0x00000A00  0x00000200  ?\n"
               "0x00000C00  0x00000400  +\n",
       0x1000,
       {{0x200, 0x600}, {0x800, 0xC00}}},
      {"decimal and octal numbers, a status line without a pass",
       "0 ?\n0 512 +\n512 01000 -\n1024 0x200 +\n",
       1536,
       {{512, 1024}}},
      {"comments after a blank, blank lines, CRLF",
       "# head\r\n\r\n0x0 / 2 # scraping\r\n0x0\t0x400\t+ # good\r\n   \r\n0x400 0x400 - #bad\r\n",
       0x800,
       {{0x400, 0x800}}},
      {"a map shorter than the image: the rest is unknown",
       kHead + "0x0 0x400 +\n",
       0x1000,
       {{0x400, 0x1000}}},
      {"gaps before and between blocks are unknown",
       kHead + "0x200 0x200 +\n0x600 0x200 +\n",
       0x800,
       {{0, 0x200}, {0x400, 0x600}}},
      {"blocks past the image's end are clipped",
       kHead + "0x0 0x300 +\n0x300 0x200 -\n0x500 0x1000 +\n0x1500 0x100 -\n",
       0x400,
       {{0x300, 0x400}}},
      {"an empty block changes nothing", kHead + "0x0 0x0 -\n0x0 0x400 +\n", 0x400, {}},
      {"only the status line: nothing known", kHead, 0x400, {{0, 0x400}}},
      {"an empty image", kHead + "0x0 0x400 -\n", 0, {}},
      {"the last line without its end",
       kHead + "0x0 0x200 +\n0x200 0x200 -",
       0x400,
       {{0x200, 0x400}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnreadableOf(c.text, c.imageBytes), c.unreadable) << c.what;
  }
}

TEST(DdrescueMap, MalformedMapsNameTheLineAndWhatIsWrong) {
  const std::string longLine = "0x0 0x200 x" + std::string(90, ' ') + "y";
  struct Case {
    const char* what;
    std::string text;
    std::string message;
    uint64_t line;
  };
  const Case cases[] = {
      {"empty", "", "the mapfile has no status line", 0},
      {"only comments", "# Mapfile\n# nothing\n", "the mapfile has no status line", 2},
      {"no status line", "0x0 0x200 +\n",
       "expected the status line (position, status and pass): \"0x0 0x200 +\"", 1},
      {"bad status character", "# c\n0x0 X 1\n",
       "expected the status line (position, status and pass): \"0x0 X 1\"", 2},
      {"bad pass", "0x0 + one\n",
       "expected the status line (position, status and pass): \"0x0 + one\"", 1},
      {"status line too long", "0 + 1 2\n",
       "expected the status line (position, status and pass): \"0 + 1 2\"", 1},
      {"two fields", kHead + "0x0 0x200\n",
       "expected a block (position, size and status): \"0x0 0x200\"", 6},
      {"four fields", kHead + "0x0 0x200 + +\n",
       "expected a block (position, size and status): \"0x0 0x200 + +\"", 6},
      {"not hexadecimal", kHead + "  0x0 0x2G0 +  \n", "bad number in a block: \"0x0 0x2G0 +\"", 6},
      {"not octal", kHead + "0x0 0800 +\n", "bad number in a block: \"0x0 0800 +\"", 6},
      {"negative", kHead + "-1 0x200 +\n", "bad number in a block: \"-1 0x200 +\"", 6},
      {"too large", kHead + "0x10000000000000000 0x200 +\n",
       "bad number in a block: \"0x10000000000000000 0x200 +\"", 6},
      {"a status line status in a block", kHead + "0x0 0x200 F\n",
       "unknown block status: \"0x0 0x200 F\"", 6},
      {"a comment needs a blank before it", kHead + "0x0 0x200 +#\n",
       "unknown block status: \"0x0 0x200 +#\"", 6},
      {"overlap", kHead + "0x0 0x400 +\n0x200 0x200 -\n",
       "the block starts inside the one before it: \"0x200 0x200 -\"", 7},
      {"out of order", kHead + "0x400 0x200 +\n0x0 0x200 -\n",
       "the block starts inside the one before it: \"0x0 0x200 -\"", 7},
      {"past the largest position", kHead + "0xFFFFFFFFFFFFFF00 0xFF -\n0xFFFFFFFFFFFFFFFF 2 -\n",
       "the block ends past the largest position: \"0xFFFFFFFFFFFFFFFF 2 -\"", 7},
      {"a long line is quoted in part", kHead + longLine + "\n",
       "expected a block (position, size and status): \"" + longLine.substr(0, 80) + "...\"", 6},
      {"a line too long", kHead + "# " + std::string(1023, 'x') + "\n",
       "the line is longer than 1024 characters", 6},
  };
  for (const Case& c : cases) {
    DamageMap map;
    map.Mark(0, 1, SectorState::Suspect);
    ImageError error;
    EXPECT_FALSE(ReadDdrescueMap(c.text, 0x10000, map, error)) << c.what;
    EXPECT_EQ(error.message, c.message) << c.what;
    EXPECT_EQ(error.offset, c.line) << c.what;
    EXPECT_EQ(map.Bytes(SectorState::Suspect), 1u) << c.what << ": the map was changed";
  }
}

TEST(DdrescueMap, TheLineCountIsBounded) {
  std::string text = "0 + 1\n" + std::string(kMaxMapLines - 1, '\n');
  DamageMap map;
  ImageError error;
  EXPECT_TRUE(ReadDdrescueMap(text, 0x400, map, error)) << error.message;
  text += "# one more\n";
  EXPECT_FALSE(ReadDdrescueMap(text, 0x400, map, error));
  EXPECT_EQ(error.message, "the mapfile has more than 1048576 lines");
  EXPECT_EQ(error.offset, kMaxMapLines + 1);
}

// --- The peer tools -------------------------------------------------------------

int RunQuietly(const std::string& command) {
  return std::system(("(" + command + ") >/dev/null 2>&1").c_str());
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The finished 512-byte blocks ddrescuelog lists for a map, as byte ranges
// joined where they touch.
std::vector<R> FinishedBlocks(const std::string& map, uint64_t imageBytes) {
  FILE* pipe = popen(("ddrescuelog -b 512 -l+ " + map).c_str(), "r");
  std::vector<R> ranges;
  if (pipe == nullptr) return ranges;
  unsigned long block = 0;
  while (std::fscanf(pipe, "%lu", &block) == 1) {
    const R r{block * 512, std::min<uint64_t>((block + 1) * 512, imageBytes)};
    if (!ranges.empty() && ranges.back().end == r.begin) {
      ranges.back().end = r.end;
    } else {
      ranges.push_back(r);
    }
  }
  pclose(pipe);
  return ranges;
}

// ddrescue copying a whole file, and ddrescue in its test mode finding bad
// blocks where a map made by ddrescuelog says: the reader agrees with
// ddrescuelog on every finished block.
TEST(DdrescueMap, ReadsTheMapsDdrescueWrites) {
  if (RunQuietly("command -v ddrescue && command -v ddrescuelog") != 0) {
    GTEST_SKIP() << "ddrescue (gddrescue) is not installed";
  }
  testing::TempDir dir;
  const uint64_t size = 0x5000;
  std::ofstream(dir / "disk.bin", std::ios::binary) << std::string(size, 'd');

  ASSERT_EQ(RunQuietly("ddrescue -q " + (dir / "disk.bin") + " " + (dir / "copy.img") + " " +
                       (dir / "copy.map")),
            0);
  EXPECT_EQ(UnreadableOf(ReadText(dir / "copy.map"), size), std::vector<R>{});

  // Blocks 0, 1, 4, 7, 8, 9 and 20 on of 40 read well.
  ASSERT_EQ(RunQuietly("printf '0\\n1\\n4\\n7\\n8\\n9\\n" + std::string("20\\n21\\n22\\n") +
                       "' | ddrescuelog -b 512 -s 0x3000 -c " + (dir / "bad.map")),
            0);
  ASSERT_EQ(RunQuietly("ddrescue -q --test-mode=" + (dir / "bad.map") + " " + (dir / "disk.bin") +
                       " " + (dir / "rescued.img") + " " + (dir / "rescued.map")),
            0);
  const std::string text = ReadText(dir / "rescued.map");
  DamageMap map;
  ImageError error;
  ASSERT_TRUE(ReadDdrescueMap(text, size, map, error)) << error.message << "\n" << text;
  const std::vector<R> finished = FinishedBlocks(dir / "rescued.map", size);
  ASSERT_FALSE(finished.empty());
  std::vector<R> good;
  uint64_t at = 0;
  for (const R& bad : map.Ranges(U, 0, size)) {
    if (at < bad.begin) good.push_back({at, bad.begin});
    at = bad.end;
  }
  if (at < size) good.push_back({at, size});
  EXPECT_EQ(good, finished) << text;
  EXPECT_EQ(good, (std::vector<R>{{0, 0x400}, {0x800, 0xA00}, {0xE00, 0x1400}, {0x2800, 0x2E00}}))
      << text;
}

}  // namespace
}  // namespace dvx::platform
