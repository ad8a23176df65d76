// The whole run in this process, where the real binary cannot be driven:
// keys typed during the copying, and a host file system that fails on demand.
#include <cerrno>
#include <filesystem>

#include "tests/driver/run_fixture.h"
#include "tests/e2e/run_dvx.h"
#include "tests/e2e/set_builder.h"

namespace dvx::testing {
namespace {

using test::BuildStream;
using test::DirectoryEnd;
using test::FileSpec;
using test::SetSpec;
using test::WriteVolumes;
using Lines = std::vector<std::string>;

constexpr size_t kBlock = 100;  // bytes per block of the test sets

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i * 7 % 26);
  return s;
}

class WholeRun : public RunInProcess {
 protected:
  // DATA.BIN of `blocks` raw blocks of 100 bytes, cut into volumes after the
  // given numbers of bytes of the stream.
  std::string WriteSet(int blocks, std::vector<size_t> cuts = {}) {
    data_ = Pattern(static_cast<size_t>(blocks) * kBlock);
    FileSpec file{"DATA.BIN", data_};
    file.blockBytes = kBlock;
    set_ = SetSpec{{file}};
    WriteVolumes(DriveA(), BuildStream(set_), cuts);
    return data_;
  }
  // Offset in the stream of block i's record (0-based).
  size_t BlockAt(int i) const { return DirectoryEnd(set_) + static_cast<size_t>(i) * (4 + kBlock); }
  std::string Restored() const { return ReadHost(DriveC() / "OUT" / "DATA.BIN"); }
  // Fails the next read of a block's data (a read of 100 bytes) with err.
  void FailDataRead(int n, int err) {
    Fs().onRead = [this, n, err, seen = 0](size_t count) mutable {
      if (count == kBlock && ++seen == n) Fs().rules.emplace_back(FsOp::Read, err);
    };
  }

  static std::string Critical(const std::string& text) { return text + ". A)bort, R)etry?"; }

  std::string data_;
  SetSpec set_;
};

const char* const kRun = "A: C:\\OUT /M /B /S";
const Lines kProgressHead = {"Vexilrestoring DATA.BIN     to C:\\OUT\\"};

// Escape is polled once per block: keys typed while block 1 is read are taken
// one per block, others ignored, and Escape ends the run after the block in
// hand.
TEST_F(WholeRun, EscapeTypedDuringTheCopyingEndsTheRunAtTheNextBlock) {
  struct Case {
    const char* what;
    std::vector<platform::KeyEvent> typed;
    int blocksWritten;
    const char* percent;  // columns 59 to 65 of the last row
  };
  const Case cases[] = {
      {"escape alone", {kEscKey}, 1, " 25.00%"},
      {"a letter, then escape", {Key('x'), kEscKey}, 2, " 50.00%"},
      {"a letter and an extended key, then escape", {Key('x'), kF1Key, kEscKey}, 3, " 75.00%"},
      {"no escape", {Key('x'), Key('q')}, 4, "100.00%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(DriveC() / "OUT");
    WriteSet(4);
    const size_t tonesBefore = Tones().size();
    bool typed = false;
    Fs().onRead = [&](size_t count) {
      if (count != kBlock || typed) return;
      typed = true;
      for (platform::KeyEvent key : c.typed) Keys().TypeAhead({key});
    };
    // Without /S: one tick per block written.
    int code = Run("A: C:\\OUT /M /B");
    bool all = c.blocksWritten == 4;
    EXPECT_EQ(code, all ? 0 : 1);
    EXPECT_EQ(Restored(), data_.substr(0, static_cast<size_t>(c.blocksWritten) * kBlock));
    size_t ticks = 0;
    for (size_t i = tonesBefore; i < Tones().size(); ++i) {
      if (Tones()[i] == platform::Tone{1000, 3}) ++ticks;
    }
    EXPECT_EQ(ticks, static_cast<size_t>(c.blocksWritten));
    EXPECT_EQ(Keys().Left(), 0u);
    Lines last = LastLines(2);
    ASSERT_EQ(last.size(), 2u);
    if (all) {
      EXPECT_EQ(last[1], "Task completed.");
    } else {
      // The closing line overwrites the unfinished progress row from column 1.
      EXPECT_EQ(last[1].substr(0, 21), "Vexilrestore aborted.");
      EXPECT_EQ(last[1].substr(21, 17), "IN     to C:\\OUT\\");
      last[1].resize(80, ' ');
      EXPECT_EQ(last[1].substr(58, 7), c.percent);
      EXPECT_EQ(last[1].substr(65, 13), "            1");
    }
    EXPECT_TRUE(BoxesSeen().empty());
  }
}

}  // namespace
}  // namespace dvx::testing
