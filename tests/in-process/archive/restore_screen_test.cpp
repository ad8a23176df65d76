// What a run leaves on the screen, cell by cell: the columns and colours of
// the summary, the restore display and the listing; and the memory test made
// before the copy buffers are taken.
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos_host/dos_host.h"
#include "platform/terminal/video.h"
#include "tests/fixtures/run_fixture.h"
#include "tests/fixtures/set_builder.h"

namespace dvx::testing {
namespace {

constexpr uint8_t kWhite = 0x0F;   // logical 15 on 0
constexpr uint8_t kYellow = 0x0E;  // logical 14 on 0

// Columns from..to (1-based) of the first row that starts with rowPrefix
// hold text, every cell in colour attr.
struct Field {
  std::string rowPrefix;
  int from;
  int to;
  std::string text;
  uint8_t attr;
};

class RunScreen : public RunInProcess {
 protected:
  static std::string Dump() {
    std::string text;
    for (const std::string& row : ScreenNow()) text += row + "\n";
    return text;
  }

  static void ExpectFields(const std::vector<Field>& fields) {
    const Screen screen = ScreenNow();
    for (const Field& f : fields) {
      SCOPED_TRACE("row \"" + f.rowPrefix + "\", column " + std::to_string(f.from));
      int row = -1;
      for (size_t y = 0; y < screen.size() && row < 0; ++y) {
        if (screen[y].rfind(f.rowPrefix, 0) == 0) row = static_cast<int>(y);
      }
      ASSERT_GE(row, 0) << Dump();
      std::string text;
      int wrongColour = 0;
      for (int x = f.from - 1; x < f.to; ++x) {
        platform::Cell cell = platform::VideoCell(x, row);
        text.push_back(static_cast<char>(cell.ch));
        if (cell.attr != f.attr) ++wrongColour;
      }
      EXPECT_EQ(text, f.text) << Dump();
      EXPECT_EQ(wrongColour, 0) << "cells not in colour " << int{f.attr};
    }
  }
};

TEST_F(RunScreen, RestoreDisplayColumnsAndColours) {
  SetSpec set{{FileSpec{"A.TXT", "hello"}, FileSpec{"ABCDEFGH.TXT", std::string(300, 'x')}}};
  set.files[1].blockBytes = 100;
  WriteVolumes(DriveA(), BuildStream(set), {});
  ASSERT_EQ(Run("A: C:\\OUT /M /B /S"), 0) << Dump();
  const std::string headings(58, ' ');
  // A name of 12 characters gets no blanks before " to ", A.TXT gets 7.
  const std::string a = "Vexilrestoring A.TXT        to C:\\OUT\\";
  const std::string abc = "Vexilrestoring ABCDEFGH.TXT to C:\\OUT\\";
  ExpectFields({
      {"Total number of files in archive: ", 35, 35, "2", kWhite},
      {"Total destination space needed  : ", 35, 37, "305", kWhite},
      {headings + "Complete", 59, 66, "Complete", kWhite},
      {headings + "Complete", 75, 78, "Disk", kWhite},
      {a, 59, 65, "100.00%", kYellow},
      {a, 66, 72, ", done.", kWhite},
      {a, 77, 78, " 1", kYellow},
      {abc, 59, 65, "100.00%", kYellow},
      {abc, 66, 72, ", done.", kWhite},
      {abc, 77, 78, " 1", kYellow},
  });
}

TEST_F(RunScreen, ListingColumnsAndColours) {
  SetSpec set{{FileSpec{"A.TXT", "hello"}, FileSpec{"EMPTY", "", 0xBF7D, 0x32CF},
               FileSpec{"HUGE.BIN", "x"}}};
  std::string stream = BuildStream(set);
  // The listing reads only the directory: the last entry may claim any size.
  std::memset(stream.data() + 11 + 2 * 21 + 17, 0xFF, 4);
  WriteVolumes(DriveA(), stream, {});
  ASSERT_EQ(Run("A: /L /B /S"), 0) << Dump();
  const std::string head = "Name                    Date      Time            Size";
  ExpectFields({
      {head, 1, 4, "Name", kWhite},
      {head, 25, 28, "Date", kWhite},
      {head, 35, 38, "Time", kWhite},
      {head, 51, 54, "Size", kWhite},
      {"A.TXT ", 1, 5, "A.TXT", kWhite},
      {"A.TXT ", 25, 32, "07-04-95", kWhite},
      {"A.TXT ", 35, 42, "13:13:42", kWhite},
      {"A.TXT ", 51, 51, "5", kWhite},
      {"EMPTY ", 25, 32, "06-15-05", kWhite},
      {"EMPTY ", 35, 42, "23:59:58", kWhite},
      {"EMPTY ", 51, 51, "0", kWhite},
      {"HUGE.BIN ", 51, 60, "4294967295", kWhite},
  });
}

// The two copy buffers need 63,488 bytes; one byte less ends the run before
// any file is touched.
TEST_F(RunScreen, CopyBuffersNeed63488Bytes) {
  struct Case {
    uint32_t freeBytes;
    int exitCode;
  };
  for (const Case& c : {Case{63487, 1}, Case{63488, 0}}) {
    SCOPED_TRACE(c.freeBytes);
    WriteVolumes(DriveA(), BuildStream(SetSpec{{FileSpec{"A.TXT", "hello"}}}), {});
    platform::NoteHeldMemory(int64_t{platform::DosLargestFreeBlock()} - c.freeBytes);
    EXPECT_EQ(Run("A: C:\\OUT /M /B /S"), c.exitCode) << Dump();
    if (c.exitCode == 0) {
      EXPECT_EQ(ReadHost(DriveC() / "OUT" / "A.TXT"), "hello");
      continue;
    }
    EXPECT_EQ(LastLines(6), (std::vector<std::string>{"Time to Devexil..........", "", "",
                                                      "Not enough memory for copy buffers.",
                                                      "63487 free.", "Vexilrestore aborted."}))
        << Dump();
    EXPECT_FALSE(std::filesystem::exists(DriveC() / "OUT" / "A.TXT"));
  }
}

}  // namespace
}  // namespace dvx::testing
