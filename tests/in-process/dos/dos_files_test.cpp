// The file services through dos/dos.h: results, failure values, LastIoError
// and IoOk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "dos/dos.h"
#include "dos/fault.h"
#include "tests/fixtures/host_fixture.h"

namespace dvx {
namespace {

namespace fs = std::filesystem;
using testing::FaultReported;
using testing::FsOp;

class DosFiles : public testing::HostTest {};

TEST_F(DosFiles, CreateWriteReadBackKeepsTheNameAsGiven) {
  FileHandle out = Create("C:\\README.TXT");
  ASSERT_NE(out, kNoFile);
  WrBin(out, "hello, world", 12);
  EXPECT_TRUE(IoOk());
  Close(out);
  EXPECT_EQ(LastIoError(), 0);
  EXPECT_EQ(HostNames("c"), std::vector<std::string>{"README.TXT"});

  FileHandle in = Open("c:\\readme.txt");
  ASSERT_NE(in, kNoFile);
  char buf[32] = {};
  EXPECT_EQ(RdBin(in, buf, 5), 5);
  EXPECT_TRUE(IoOk());
  EXPECT_EQ(std::string(buf, 5), "hello");
  Close(in);

  FileHandle lower = Create("C:\\sub.dat");
  Close(lower);
  EXPECT_TRUE(fs::exists(Host("c/sub.dat")));
}

TEST_F(DosFiles, CreateTruncatesAnExistingFileOfAnyCase) {
  WriteHostFile("c/Notes.Txt", "old contents");
  FileHandle h = Create("C:\\NOTES.TXT");
  ASSERT_NE(h, kNoFile);
  WrBin(h, "new", 3);
  Close(h);
  EXPECT_EQ(HostNames("c"), std::vector<std::string>{"Notes.Txt"});
  EXPECT_EQ(ReadHostFile("c/Notes.Txt"), "new");
}

TEST_F(DosFiles, ReadAtTheEndOfAFileIsShort) {
  WriteHostFile("c/DATA.BIN", "abcdef");
  FileHandle h = Open("C:\\DATA.BIN");
  char buf[16];
  EXPECT_EQ(RdBin(h, buf, 4), 4);
  EXPECT_TRUE(IoOk());
  EXPECT_EQ(RdBin(h, buf, 4), 2);  // the bytes that were left
  EXPECT_FALSE(IoOk());
  EXPECT_EQ(std::string(buf, 2), "ef");
  EXPECT_EQ(LastIoError(), 0);
  EXPECT_EQ(RdBin(h, buf, 4), 0);
  EXPECT_FALSE(IoOk());
  EXPECT_EQ(RdBin(h, buf, 0), 0);
  EXPECT_TRUE(IoOk());
  Close(h);
}

TEST_F(DosFiles, ReadsGoOnAfterShortHostReads) {
  std::string big(40000, 'x');
  WriteHostFile("c/BIG.BIN", big);
  FileHandle h = OpenReadOnly("C:\\BIG.BIN");
  faultFs_.maxTransfer = 1000;  // the host hands the data over in pieces
  std::vector<char> buf(40000);
  EXPECT_EQ(RdBin(h, buf.data(), 40000), 40000);
  EXPECT_TRUE(IoOk());
  Close(h);
}

// A read-only handle reads on past each request; whatever the sizes asked,
// the bytes come back in order, the end of the file is where it was, and the
// small reads after large ones cost no host read of their own.
TEST_F(DosFiles, ReadAheadGivesEveryByteInOrderWithFewerHostReads) {
  std::string data;
  for (int i = 0; i < 7000; ++i) data += static_cast<char>(i * 7 + i / 251);
  WriteHostFile("c/SET.V01", data);
  faultFs_.readAhead = true;
  FileHandle h = OpenReadOnly("C:\\SET.V01");
  ASSERT_NE(h, kNoFile);
  // A record and a block in turn, with sizes around the read-ahead's edges.
  const uint16_t sizes[] = {11, 21, 4, 1000, 4, 511, 4, 512, 4, 513, 1, 0, 2000, 4, 3};
  std::string got;
  size_t requests = 0;
  faultFs_.calls.clear();
  for (uint16_t size : sizes) {
    std::vector<char> buf(size + 1u);
    ASSERT_EQ(RdBin(h, buf.data(), size), size);
    EXPECT_TRUE(IoOk());
    got.append(buf.data(), size);
    ++requests;
  }
  EXPECT_LT(faultFs_.calls.size(), requests / 2);
  std::vector<char> rest(8000);
  const size_t left = data.size() - got.size();
  EXPECT_EQ(RdBin(h, rest.data(), 8000), left);  // short at the end, as without read-ahead
  EXPECT_FALSE(IoOk());
  got.append(rest.data(), left);
  EXPECT_EQ(got, data);
  EXPECT_EQ(RdBin(h, rest.data(), 4), 0);
  Close(h);

  // The same handle number for another file starts with nothing read ahead.
  WriteHostFile("c/OTHER.BIN", "other");
  FileHandle again = OpenReadOnly("C:\\OTHER.BIN");
  char buf[8] = {};
  EXPECT_EQ(RdBin(again, buf, 8), 5);
  EXPECT_EQ(std::string(buf, 5), "other");
  Close(again);
}

TEST_F(DosFiles, AHandleOpenForWritingNeverReadsAhead) {
  WriteHostFile("c/DATA.BIN", "0123456789");
  faultFs_.readAhead = true;
  FileHandle h = Open("C:\\DATA.BIN");
  char buf[4];
  EXPECT_EQ(RdBin(h, buf, 4), 4);
  WrBin(h, "ab", 2);  // lands right after the bytes read
  EXPECT_TRUE(IoOk());
  Close(h);
  EXPECT_EQ(ReadHostFile("c/DATA.BIN"), "0123ab6789");
}

TEST_F(DosFiles, RefusedReadReturns65535AndLeavesLastIoErrorAlone) {
  SetReportIoErrors(false);
  char buf[4];
  EXPECT_EQ(RdBin(77, buf, 4), 65535);
  EXPECT_FALSE(IoOk());
  EXPECT_EQ(LastIoError(), 0);
  EXPECT_EQ(MostRecentDosFailure(), 6);
}

TEST_F(DosFiles, FailureValuesOfEachOperation) {
  fs::create_directory(Host("c/DIR"));
  WriteHostFile("c/LOCKED.TXT", "x");
  fs::permissions(Host("c/LOCKED.TXT"), fs::perms::owner_read | fs::perms::group_read);
  WriteHostFile("c/DIR/EXISTS", "");
  ASSERT_EQ(mkfifo(Host("c/PIPE").c_str(), 0666), 0);
  struct Case {
    const char* what;
    void (*run)();
    uint16_t lastIoError;
  } cases[] = {
      {"Open missing file", [] { EXPECT_EQ(Open("C:\\NOPE.TXT"), kNoFile); }, 2},
      {"Open in a missing directory", [] { EXPECT_EQ(Open("C:\\NOPE\\A.TXT"), kNoFile); }, 3},
      {"Open on an unknown drive", [] { EXPECT_EQ(Open("Q:\\A.TXT"), kNoFile); }, 15},
      {"Open a directory", [] { EXPECT_EQ(Open("C:\\DIR"), kNoFile); }, 5},
      {"Open a read-only file for writing", [] { EXPECT_EQ(Open("C:\\LOCKED.TXT"), kNoFile); }, 5},
      {"Open a named pipe (no file: must not block)",
       [] { EXPECT_EQ(OpenReadOnly("C:\\PIPE"), kNoFile); }, 5},
      {"Create over a named pipe", [] { EXPECT_EQ(Create("C:\\PIPE"), kNoFile); }, 5},
      {"OpenReadOnly missing", [] { EXPECT_EQ(OpenReadOnly("C:\\NOPE.TXT"), kNoFile); }, 2},
      {"Create in a missing directory", [] { EXPECT_EQ(Create("C:\\NOPE\\A.TXT"), kNoFile); }, 3},
      {"Create over a directory", [] { EXPECT_EQ(Create("C:\\DIR"), kNoFile); }, 5},
      {"Create over a read-only file", [] { EXPECT_EQ(Create("C:\\LOCKED.TXT"), kNoFile); }, 5},
      {"Create a wildcard name", [] { EXPECT_EQ(Create("C:\\A*.TXT"), kNoFile); }, 3},
      {"Close a handle that is not open", [] { Close(99); }, 6},
      {"Close no file", [] { Close(kNoFile); }, 6},
      {"MkDir that exists", [] { MkDir("C:\\dir"); }, 80},
      {"MkDir with a missing parent", [] { MkDir("C:\\NOPE\\NEW"); }, 3},
      {"MkDir of a bare drive", [] { MkDir("C:"); }, 5},
      {"MkDir on an unknown drive", [] { MkDir("Q:\\NEW"); }, 15},
      {"ReadFirstEntry in a missing directory",
       [] {
         SearchRecord r;
         EXPECT_FALSE(ReadFirstEntry("C:\\NOPE\\*.*", kAttrArchive, r));
       },
       3},
      {"ReadFirstEntry without a match (18 is not recorded)",
       [] {
         SearchRecord r;
         EXPECT_FALSE(ReadFirstEntry("C:\\*.V01", kAttrArchive, r));
       },
       0},
  };
  SetReportIoErrors(false);
  for (const auto& c : cases) {
    Open("C:\\NOPE.TXT");  // a failure first: every operation starts from 0
    c.run();
    EXPECT_EQ(LastIoError(), c.lastIoError) << c.what;
  }
}

TEST_F(DosFiles, ReadFirstEntryWithoutAMatchIsStillTheMostRecentFailure) {
  SearchRecord r;
  EXPECT_FALSE(ReadFirstEntry("C:\\*.V01", kAttrArchive, r));
  EXPECT_EQ(LastIoError(), 0);
  EXPECT_EQ(MostRecentDosFailure(), 18);
}

TEST_F(DosFiles, SuccessClearsLastIoErrorButNotTheMostRecentFailure) {
  SetReportIoErrors(false);
  Open("C:\\NOPE.TXT");
  EXPECT_EQ(LastIoError(), 2);
  FileHandle h = Create("C:\\NEW.TXT");
  EXPECT_EQ(LastIoError(), 0);
  EXPECT_EQ(MostRecentDosFailure(), 2);
  Close(h);
}

TEST_F(DosFiles, DiskFullWriteIsShortAndCarriesTheEarlierFailure) {
  SetReportIoErrors(false);
  FileHandle h = Create("C:\\OUT.BIN");
  // The host takes 3 bytes, then the disk is full.
  faultFs_.maxTransfer = 3;
  faultFs_.rules.push_back({FsOp::Write, ENOSPC, 1, -1, ""});
  struct Case {
    const char* what;
    uint16_t earlier;  // the most recent failure before the write
  } cases[] = {{"no earlier failure", 0}, {"after a failed open", 2}};
  for (const auto& c : cases) {
    if (c.earlier != 0) Open("C:\\NOPE.TXT");
    faultFs_.rules[0].skip = 1;
    WrBin(h, "abcdef", 6);
    EXPECT_FALSE(IoOk()) << c.what;
    EXPECT_EQ(LastIoError(), c.earlier) << c.what;
  }
  EXPECT_EQ(ReadHostFile("c/OUT.BIN"), "abcabc");
  Close(h);
}

TEST_F(DosFiles, WriteToAHandleThatIsNotOpenRecordsTheCode) {
  SetReportIoErrors(false);
  WrBin(42, "x", 1);
  EXPECT_FALSE(IoOk());
  EXPECT_EQ(LastIoError(), 6);
}

TEST_F(DosFiles, GetDirAndCurrentDrive) {
  EXPECT_EQ(CurrentDrive(), 3);
  EXPECT_EQ(GetDir(0), "\\");
  EXPECT_EQ(GetDir(3), "\\");
  EXPECT_EQ(GetDir(1), "\\");
  EXPECT_EQ(LastIoError(), 0);

  // An unknown drive: LastIoError takes the most recent earlier failure,
  // and this failure is not recorded as the most recent one.
  SetReportIoErrors(false);
  Open("C:\\NOPE\\X");
  GetDir(17);
  EXPECT_EQ(LastIoError(), 3);
  EXPECT_EQ(MostRecentDosFailure(), 3);
}

TEST_F(DosFiles, NamesAreCutAt64Characters) {
  SetReportIoErrors(false);
  std::string name = "C:\\" + std::string(61, 'A');  // 64 characters
  FileHandle h = Create(name + "IGNORED");
  ASSERT_NE(h, kNoFile);
  Close(h);
  EXPECT_EQ(HostNames("c"), std::vector<std::string>{std::string(61, 'A')});
  std::string withNul("C:\\SHORT\0.TXT", 13);
  Close(Create(withNul));
  EXPECT_TRUE(fs::exists(Host("c/SHORT")));
}

TEST_F(DosFiles, HandlesRunOut) {
  WriteHostFile("c/F", "");
  SetReportIoErrors(false);
  int opened = 0;
  while (Open("C:\\F") != kNoFile) ++opened;
  EXPECT_EQ(opened, 250);  // DOS handles 5 to 254
  EXPECT_EQ(LastIoError(), 4);
}

TEST_F(DosFiles, ReportIoErrorsHandsFailuresToTheFaultReport) {
  struct Case {
    const char* what;
    void (*run)();
    const char* text;
  } cases[] = {
      {"open", [] { Open("C:\\NOPE.TXT"); }, "Open : C:\\NOPE.TXT. Dos Error Code 2"},
      {"read-only open", [] { OpenReadOnly("a:\\vx.v01"); }, "Open : a:\\vx.v01. Dos Error Code 2"},
      {"create", [] { Create("C:\\NO\\X"); }, "Create : C:\\NO\\X. Dos Error Code 3"},
      {"close", [] { Close(9); }, "Close : . Dos Error Code 6"},
      {"read",
       [] {
         char b;
         RdBin(9, &b, 1);
       },
       "RdBin : . Dos Error Code 6"},
      {"write", [] { WrBin(9, "x", 1); }, "WrBin : . Dos Error Code 6"},
      {"search",
       [] {
         SearchRecord r;
         ReadFirstEntry("C:\\NO\\*.*", 16, r);
       },
       "ReadFirstEntry : C:\\NO\\*.*. Dos Error Code 3"},
      {"mkdir", [] { MkDir("C:\\NO\\NEW"); }, "MkDir : C:\\NO\\NEW. Dos Error Code 3"},
      {"getdir", [] { GetDir(20); }, "GetDir : . Dos Error Code 15"},
  };
  for (const auto& c : cases) {
    try {
      c.run();
      ADD_FAILURE() << c.what << ": no fault";
    } catch (const FaultReported& f) {
      EXPECT_EQ(f.number, FaultCode(FaultNumber::IoError)) << c.what;
      EXPECT_EQ(f.text, c.text) << c.what;
    }
  }
  // Not failures: no match of a search, the end of a file.
  SearchRecord r;
  EXPECT_FALSE(ReadFirstEntry("C:\\*.V01", kAttrArchive, r));
  WriteHostFile("c/E", "");
  FileHandle h = Open("C:\\E");
  char b;
  EXPECT_EQ(RdBin(h, &b, 1), 0);
  Close(h);
}

TEST_F(DosFiles, DiskFullIsReportedAsCode240) {
  FileHandle h = Create("C:\\OUT.BIN");
  faultFs_.rules.push_back({FsOp::Write, ENOSPC, 0, -1, ""});
  try {
    WrBin(h, "abc", 3);
    ADD_FAILURE() << "no fault";
  } catch (const FaultReported& f) {
    EXPECT_EQ(f.text, "WrBin : . Dos Error Code 240");
  }
}

TEST_F(DosFiles, StampsAreSetAndReadBack) {
  FileHandle h = Create("C:\\STAMP.TXT");
  WrBin(h, "x", 1);
  const uint16_t time = (12 << 11) | (34 << 5) | 28;  // 12:34:56
  const uint16_t date = (14 << 9) | (7 << 5) | 15;    // 1994-07-15
  SetFileDateTime(h, time, date);
  Close(h);
  SearchRecord r;
  ASSERT_TRUE(ReadFirstEntry("C:\\STAMP.TXT", kAttrArchive, r));
  EXPECT_EQ(r.time, time);
  EXPECT_EQ(r.date, date);

  struct tm local {};
  local.tm_year = 94;
  local.tm_mon = 6;
  local.tm_mday = 15;
  local.tm_hour = 12;
  local.tm_min = 34;
  local.tm_sec = 56;
  local.tm_isdst = -1;
  EXPECT_EQ(
      fs::last_write_time(Host("c/STAMP.TXT")).time_since_epoch(),
      fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(mktime(&local)))
          .time_since_epoch());
}

TEST_F(DosFiles, ABadStampIsIgnored) {
  FileHandle h = Create("C:\\STAMP.TXT");
  auto before = fs::last_write_time(Host("c/STAMP.TXT"));
  SetFileDateTime(h, 0, 0);  // month 0, day 0
  SetFileDateTime(99, 0, (14 << 9) | (7 << 5) | 15);
  EXPECT_EQ(LastIoError(), 0);
  Close(h);
  EXPECT_EQ(fs::last_write_time(Host("c/STAMP.TXT")), before);
}

TEST_F(DosFiles, LargestFreeBlockLeavesRoomForTheCopyBuffers) {
  uint32_t free = LargestFreeBlock();
  EXPECT_EQ(free, 655360u - 98304u - 16u);
  EXPECT_GE(free / 32, 1984u);
}

}  // namespace
}  // namespace dvx
