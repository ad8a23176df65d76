// The whole run in this process, where the real binary cannot be driven:
// keys typed during the copying, and a host file system that fails on demand.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "tests/fixtures/run_fixture.h"
#include "tests/fixtures/set_builder.h"
#include "tests/support/content.h"

namespace dvx::testing {
namespace {

using Lines = std::vector<std::string>;

constexpr size_t kBlock = 100;  // bytes per block of the test sets

class WholeRun : public RunInProcess {
 protected:
  // DATA.BIN of `blocks` raw blocks of 100 bytes, cut into volumes after the
  // given numbers of bytes of the stream.
  std::string WriteSet(int blocks, std::vector<size_t> cuts = {}) {
    data_ = Text(static_cast<size_t>(blocks) * kBlock);
    FileSpec file{"DATA.BIN", data_};
    file.blockBytes = kBlock;
    set_ = SetSpec{{file}};
    WriteVolumes(DriveA(), BuildStream(set_), cuts);
    return data_;
  }
  // Offset in the stream of block i's record (0-based).
  size_t BlockAt(int i) const { return DirectoryEnd(set_) + static_cast<size_t>(i) * (4 + kBlock); }
  std::string Restored() const { return ReadHost(DriveC() / "OUT" / "DATA.BIN"); }
  // Fails the n-th read of a block's data (a read of 100 bytes) with err.
  void FailDataRead(int n, int err) {
    Fs().onRead = [this, n, err, seen = 0](size_t count) mutable {
      if (count == kBlock && ++seen == n) Fs().rules.emplace_back(FsOp::Read, err);
    };
  }

  // Truncates A:\VX.V01 to n bytes at the first read of a block's data.
  void TruncateVolumeAtFirstDataRead(size_t n) {
    Fs().onRead = [this, n, done = false](size_t count) mutable {
      if (count != kBlock || done) return;
      done = true;
      std::filesystem::resize_file(DriveA() / "VX.V01", n);
    };
  }
  static std::string Dump() {
    std::string text;
    for (const std::string& row : ScreenNow()) text += row + "\n";
    return text;
  }

  std::string data_;
  SetSpec set_;
};

const char* const kRun = "A: C:\\OUT /M /B /S";
const char* const kAborted = "Vexilrestore aborted.";
const char* const kProgressRow = "Vexilrestoring DATA.BIN     to C:\\OUT\\";
const Lines kDiskFault = {"Disk fault encountered. A)bort, R)etry?"};
const Lines kNotReady = {"Drive not ready, insert disk and close door. A)bort, R)etry?"};
const Lines kWriteProtected = {"Disk write protected, unprotect or swap disks. A)bort, R)etry?"};
const Lines kInaccessible = {"This target disk is inaccessible.", "Try with another disk? (y/n)"};
const Lines kAnotherDisk = {"Insert another disk into drive A:", "Hit <enter> when ready."};
const Lines kDisk2 = {"Insert disk 2 or hit <esc> to quit.", "Hit enter to continue"};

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

// Escape typed while the last block of a file is read: the file is finished,
// dated and closed, and the poll at the next file's first block ends the run
// with that file created and still empty.
TEST_F(WholeRun, EscapeDuringTheLastBlockIsNoticedAtTheNextFile) {
  FileSpec first{"FIRST.TXT", Text(2 * kBlock)};
  FileSpec second{"SECOND.TXT", Text(kBlock)};
  first.blockBytes = second.blockBytes = kBlock;
  WriteVolumes(DriveA(), BuildStream(SetSpec{{first, second}}), {});
  Fs().onRead = [this, seen = 0](size_t count) mutable {
    if (count == kBlock && ++seen == 2) Keys().TypeAhead({kEscKey});
  };
  EXPECT_EQ(Run(kRun), 1) << Dump();
  EXPECT_EQ(ReadHost(DriveC() / "OUT" / "FIRST.TXT"), first.data);
  EXPECT_TRUE(std::filesystem::exists(DriveC() / "OUT" / "SECOND.TXT"));
  EXPECT_EQ(ReadHost(DriveC() / "OUT" / "SECOND.TXT"), "");
  Lines last = LastLines(2);
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[0],
            "Vexilrestoring FIRST.TXT    to C:\\OUT\\                    100.00%, done.     1");
  EXPECT_EQ(last[1].substr(0, 21), kAborted);
  EXPECT_EQ(last[1].substr(21, 17), ".TXT   to C:\\OUT\\");
}

// EIO on the space query of A: is a data error; "A" fails the request back,
// and the sequencer takes that as an inaccessible disk.
TEST_F(WholeRun, UnreadableSourceDiskOffersAnotherDisk) {
  struct Case {
    const char* what;
    const char* keys;
    int code;
    std::vector<Lines> boxes;
  };
  const Case cases[] = {
      // After Y and another disk the loop finds the file; the "A" still
      // recorded brings the box back neither there nor for volume 2.
      {"yes", "AY\r\r", 0, {kDiskFault, kInaccessible, kAnotherDisk, kDisk2}},
      {"no", "AN", 1, {kDiskFault, kInaccessible}},
      {"escape for no", "A\x1b", 1, {kDiskFault, kInaccessible}},
      {"escape at another disk", "AY\x1b", 1, {kDiskFault, kInaccessible, kAnotherDisk}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(DriveC() / "OUT");
    WriteSet(4, {BlockAt(2)});
    Fs().rules = {FaultRule(FsOp::Space, EIO, 0, 1, DriveA().string())};
    Keys().TypeLater(c.keys);
    EXPECT_EQ(Run(kRun), c.code) << Dump();
    EXPECT_EQ(BoxesSeen(), c.boxes);
    EXPECT_EQ(Keys().Left(), 0u);
    if (c.code == 0) {
      EXPECT_EQ(Restored(), data_);
      EXPECT_EQ(LastLines(1), Lines{"Task completed."});
    } else {
      EXPECT_FALSE(std::filesystem::exists(DriveC() / "OUT" / "DATA.BIN"));
      EXPECT_EQ(LastLines(1), Lines{kAborted});
    }
  }
}

// A: mapped to a directory that is missing is a drive that is not ready.
TEST_F(WholeRun, SourceDriveNotReady) {
  struct Case {
    const char* what;
    const char* keys;
    int mendAtWait;  // the directory comes back at this wait (0: never)
    int code;
    size_t dialogs;
  };
  const Case cases[] = {
      {"retry after the directory is back", "R", 1, 0, 1},
      {"retry too early, then again", "RR", 2, 0, 2},
      {"abort", "A", 0, 23, 1},
      {"retry too early, then abort", "RA", 0, 23, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(DriveC() / "OUT");
    std::filesystem::remove_all(DriveA());
    WriteSet(4);
    std::filesystem::rename(DriveA(), Host("away"));
    int waits = 0;
    OnWait() = [&] {
      if (++waits == c.mendAtWait) std::filesystem::rename(Host("away"), DriveA());
    };
    Keys().TypeLater(c.keys);
    EXPECT_EQ(Run(kRun), c.code) << Dump();
    OnWait() = nullptr;
    EXPECT_EQ(BoxesSeen(), std::vector<Lines>(c.dialogs, kNotReady));
    if (c.code == 0) {
      EXPECT_EQ(Restored(), data_);
      EXPECT_EQ(LastLines(1), Lines{"Task completed."});
    } else {
      // Ended from inside the failing request: the end meets the busy gate.
      EXPECT_EQ(LastLines(2), (Lines{kAborted, "Dos Re-entered"}));
      std::filesystem::rename(Host("away"), DriveA());
    }
  }
}

// The run ends inside a block's read: at the critical-error dialog by A, or by
// a signal. The blocks restored before it are on the destination although
// they were still waiting in the output area for a large write.
TEST_F(WholeRun, AbortAtADialogDuringABlockKeepsTheBlocksBefore) {
  WriteSet(4);
  FailDataRead(3, ENXIO);
  Keys().TypeLater("A");
  EXPECT_EQ(Run(kRun), 23) << Dump();
  EXPECT_EQ(BoxesSeen(), std::vector<Lines>{kNotReady});
  EXPECT_EQ(LastLines(1), Lines{"Dos Re-entered"});
  EXPECT_EQ(Restored(), data_.substr(0, 2 * kBlock));
}

// In a child process, since the signal ends the process: SIGTERM and SIGHUP
// end it at once inside the read, Ctrl-C when the read returns; either way
// with 255 and the blocks before the one in hand kept.
TEST_F(WholeRun, SignalDuringABlockKeepsTheBlocksBefore) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(sig);
    std::filesystem::remove_all(DriveC() / "OUT");
    WriteSet(4);
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Fs().onRead = [sig, seen = 0](size_t count) mutable {
        if (count == kBlock && ++seen == 3) raise(sig);
      };
      int code = 100;
      try {
        code += Run(kRun);
      } catch (...) {
      }
      _exit(code);  // the signal did not end the run
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_EQ(Restored(), data_.substr(0, 2 * kBlock));
  }
}

// A block's data read that fails; "A" makes RdBin return 65535.
TEST_F(WholeRun, FailedDataReadIsAnIntegrityError) {
  WriteSet(4);
  FailDataRead(2, EIO);
  Keys().TypeLater("A");
  EXPECT_EQ(Run(kRun), 1) << Dump();
  EXPECT_EQ(BoxesSeen(), std::vector<Lines>{kDiskFault});
  Lines last = LastLines(3);
  ASSERT_EQ(last.size(), 3u);
  EXPECT_EQ(last[0].substr(0, 38), kProgressRow);
  EXPECT_EQ(last[1], "Integrity error. Cannot recover block: DATA.BIN in A:\\VX.V01");
  EXPECT_EQ(last[2], kAborted);
  EXPECT_EQ(Restored(), data_.substr(0, kBlock));
}

TEST_F(WholeRun, RetriedDataReadGoesOn) {
  WriteSet(4);
  FailDataRead(2, EIO);
  Keys().TypeLater("R");
  EXPECT_EQ(Run(kRun), 0) << Dump();
  EXPECT_EQ(BoxesSeen(), std::vector<Lines>{kDiskFault});
  EXPECT_EQ(Restored(), data_);
}

// The host file shrinks after the search: the reads give less than the
// search said, before the volume's end by its size.
TEST_F(WholeRun, VolumeShorterThanItsSearchSize) {
  struct Case {
    const char* what;
    int cutAfterBlock1;  // bytes of the stream kept after block 1
    Lines lines;
  };
  const Case cases[] = {
      {"inside block 2's data",
       4 + 50,
       {"Integrity error. Cannot recover block: DATA.BIN in A:\\VX.V01", kAborted}},
      {"inside block 2's record",
       2,
       {"File read error: A:\\VX.V01", "Cannot recover block record: DATA.BIN in A:\\VX.V01",
        kAborted}},
      {"at block 2's record",
       0,
       {"File read error: A:\\VX.V01", "Cannot recover block record: DATA.BIN in A:\\VX.V01",
        kAborted}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteSet(4);
    TruncateVolumeAtFirstDataRead(BlockAt(1) + static_cast<size_t>(c.cutAfterBlock1));
    EXPECT_EQ(Run(kRun), 1) << Dump();
    Lines last = LastLines(c.lines.size() + 1);
    EXPECT_EQ(last[0].substr(0, 38), kProgressRow);
    EXPECT_EQ(Lines(last.begin() + 1, last.end()), c.lines);
    EXPECT_EQ(Restored(), data_.substr(0, kBlock));
    EXPECT_TRUE(BoxesSeen().empty());
  }
}

// A write that moves fewer bytes than asked (a full disk) or fails.
TEST_F(WholeRun, ShortOrFailedWriteEndsTheRun) {
  struct Case {
    const char* what;
    size_t maxTransfer;
    int err;
    int skip;  // writes that pass first
    const char* keys;
    std::vector<Lines> boxes;
    size_t kept;  // bytes of the output file
  };
  const Case cases[] = {
      // The blocks of a file go out together: the host takes maxTransfer
      // bytes a call, and the call after the skipped ones fails.
      {"disk full at block 2", kBlock, ENOSPC, 1, "", {}, kBlock},
      {"disk full inside block 1", 30, ENOSPC, 1, "", {}, 30},
      {"quota full inside block 3", 40, EDQUOT, 6, "", {}, 2 * kBlock + 40},
      {"write fault answered A", kBlock, EIO, 1, "A", {kDiskFault}, kBlock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteSet(4);
    Fs().maxTransfer = c.maxTransfer;
    Fs().rules = {FaultRule(FsOp::Write, c.err, c.skip)};
    Keys().TypeLater(c.keys);
    EXPECT_EQ(Run(kRun), 1) << Dump();
    EXPECT_EQ(BoxesSeen(), c.boxes);
    Lines last = LastLines(3);
    ASSERT_EQ(last.size(), 3u);
    EXPECT_EQ(last[0].substr(0, 38), kProgressRow);
    EXPECT_EQ(last[1], "File write error: C:\\OUT\\DATA.BIN");
    EXPECT_EQ(last[2], kAborted);
    // The output stays on the destination as far as it got.
    EXPECT_EQ(Restored(), data_.substr(0, c.kept));
  }
}

// A close that fails: of the output file at its end, of a volume at the switch.
TEST_F(WholeRun, FailedCloseEndsTheRun) {
  struct Case {
    const char* what;
    std::vector<size_t> cuts;
    Lines lines;  // the last three rows
    size_t kept;
  };
  WriteSet(4);
  const Case cases[] = {
      // ", done." ended the progress row: the empty line stands on its own.
      {"output file", {}, {"", "Cannot close C:\\OUT\\DATA.BIN", kAborted}, 4 * kBlock},
      // The empty line ends the unfinished progress row.
      {"volume 1 at the switch",
       {BlockAt(2)},
       {"Vexilrestoring DATA.BIN     to C:\\OUT\\                     50.00%            1",
        "Cannot close A:\\VX.V01", kAborted},
       2 * kBlock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(DriveA());
    WriteSet(4, c.cuts);
    Fs().rules = {FaultRule(FsOp::Close, EIO)};
    EXPECT_EQ(Run(kRun), 1) << Dump();
    EXPECT_EQ(LastLines(3), c.lines);
    EXPECT_TRUE(BoxesSeen().empty());
    EXPECT_EQ(Restored(), data_.substr(0, c.kept));
  }
}

// The search finds the volume, but opening it fails.
TEST_F(WholeRun, VolumeThatCannotBeOpened) {
  struct Case {
    const char* what;
    int err;
    const char* keys;
    std::vector<Lines> boxes;
  };
  const Case cases[] = {
      {"access denied", EACCES, "", {}},
      {"unreadable, answered A", EIO, "A", {kDiskFault}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteSet(4);
    Fs().rules = {FaultRule(FsOp::Open, c.err, 0, 1, "VX.V01")};
    Keys().TypeLater(c.keys);
    EXPECT_EQ(Run(kRun), 1) << Dump();
    EXPECT_EQ(BoxesSeen(), c.boxes);
    EXPECT_EQ(LastLines(2), (Lines{"File Open error: A:\\VX.V01", kAborted}));
  }
}

// EROFS on creating the output file: write protect.
TEST_F(WholeRun, WriteProtectedDestination) {
  struct Case {
    const char* what;
    int faults;  // creates that fail
    const char* keys;
    int code;
  };
  const Case cases[] = {
      {"abort", 1, "A", 23},
      {"retry after the fault clears", 1, "R", 0},
      {"retry too early, then again", 2, "RR", 0},
      {"retry too early, then abort", 2, "RA", 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(DriveC() / "OUT");
    WriteSet(4);
    Fs().rules = {FaultRule(FsOp::Open, EROFS, 0, c.faults, "DATA.BIN")};
    Keys().TypeLater(c.keys);
    EXPECT_EQ(Run(kRun), c.code) << Dump();
    EXPECT_EQ(BoxesSeen(), std::vector<Lines>(std::string_view(c.keys).size(), kWriteProtected));
    if (c.code == 0) {
      EXPECT_EQ(Restored(), data_);
      EXPECT_EQ(LastLines(1), Lines{"Task completed."});
    } else {
      Lines last = LastLines(2);
      ASSERT_EQ(last.size(), 2u);
      // No reason line: the create never returns. The closing line covers
      // the start of the unfinished progress row.
      EXPECT_EQ(last[0].substr(0, 21), kAborted);
      EXPECT_EQ(last[1], "Dos Re-entered");
      EXPECT_FALSE(std::filesystem::exists(DriveC() / "OUT" / "DATA.BIN"));
    }
  }
}

}  // namespace
}  // namespace dvx::testing
