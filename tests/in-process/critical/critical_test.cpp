#include "critical/critical.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "dos/dos.h"
#include "paths/drive_space.h"
#include "platform/dos_host/dos_host.h"
#include "platform/dos_host/drives.h"
#include "platform/terminal/video.h"
#include "tests/fixtures/host_fixture.h"

namespace dvx {
namespace {

namespace fs = std::filesystem;
using testing::DialogScript;
using testing::FsOp;
using testing::ProcessEnded;

std::vector<int> exitProcCalls;
void RecordExitProc(uint8_t code) {
  exitProcCalls.push_back(code);
}
// Like the driver's Terminate: prints, then ends the process normally.
void TerminateLike(uint8_t code) {
  exitProcCalls.push_back(code);
  EndProcess(0);
}

class Critical : public testing::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    exitProcCalls.clear();
    InstallCriticalErrorHandler();
    SetDialogProc(DialogScript::Dialog);
    SetDeviceKind(1);
  }
};

TEST_F(Critical, MessagesByCode) {
  struct Case {
    uint8_t code;
    uint16_t deviceKind;
    const char* message;
  } cases[] = {
      {0, 1, "Disk write protected, unprotect or swap disks"},
      {2, 1, "Drive not ready, insert disk and close door"},
      {9, 1, "Printer out of paper/off line"},
      {4, 1, "Disk fault encountered"},
      {10, 1, "Disk fault encountered"},
      {12, 1, "Disk fault encountered"},
      {1, 2, "Printer fault encountered"},
      {0, 2, "Disk write protected, unprotect or swap disks"},
      {4, 0, "Disk fault encountered"},  // not a valid kind: the disk
  };
  for (const auto& c : cases) {
    SetDeviceKind(c.deviceKind);
    EXPECT_EQ(CriticalErrorMessage(c.code), c.message) << int(c.code);
  }
}

TEST_F(Critical, DecisionTable) {
  enum Outcome { kRetry, kIgnore, kFail, kEnd };
  struct Case {
    bool allowFail;
    bool halt;
    uint8_t code;
    char letter;
    Outcome outcome;
  } cases[] = {
      {true, true, 4, 'R', kRetry},  {true, true, 0, 'R', kRetry},   {true, true, 4, 'r', kRetry},
      {true, true, 4, 'I', kIgnore}, {false, true, 4, 'I', kIgnore}, {false, true, 4, 'A', kEnd},
      {false, false, 9, 'A', kEnd},  {true, true, 0, 'A', kEnd},     {true, true, 2, 'A', kEnd},
      {true, true, 9, 'A', kFail},   {true, true, 4, 'A', kFail},    {true, true, 10, 'A', kFail},
      {true, false, 0, 'A', kFail},  {true, false, 2, 'A', kFail},   {true, true, 4, 'x', kFail},
  };
  for (const auto& c : cases) {
    SetAllowFail(c.allowFail);
    SetHaltOnDiskAbort(c.halt);
    DialogScript::answers = {c.letter};
    std::string what = std::string(1, c.letter) + " on " + std::to_string(c.code);
    try {
      CriticalAction action = CriticalErrorHandler(c.code);
      EXPECT_NE(c.outcome, kEnd) << what;
      CriticalAction expected = c.outcome == kRetry    ? CriticalAction::Retry
                                : c.outcome == kIgnore ? CriticalAction::Ignore
                                                       : CriticalAction::Fail;
      EXPECT_EQ(action, expected) << what;
    } catch (const ProcessEnded& e) {
      EXPECT_EQ(c.outcome, kEnd) << what;
      EXPECT_EQ(e.code, 1) << what;  // outside a request the end is the aborted one
    }
    EXPECT_EQ(LastCriticalAnswer(), c.letter) << what;
  }
}

TEST_F(Critical, AnAbortCallsTheExitProcWithTheAbortedCodeOnlyWhenAskedTo) {
  SetExitProc(RecordExitProc);
  DialogScript::answers = {'A', 'A'};
  EXPECT_THROW(CriticalErrorHandler(0), ProcessEnded);
  EXPECT_TRUE(exitProcCalls.empty());  // CallExitProc is off after start-up
  SetCallExitProc(true);
  EXPECT_THROW(CriticalErrorHandler(0), ProcessEnded);
  EXPECT_EQ(exitProcCalls, std::vector<int>{0});
}

TEST_F(Critical, TheAnswerIsKeptUntilTheNextCriticalError) {
  EXPECT_EQ(LastCriticalAnswer(), 0);
  DialogScript::answers = {'A'};
  CriticalErrorHandler(4);
  EXPECT_EQ(LastCriticalAnswer(), 'A');
  SetReportIoErrors(false);
  Open("C:\\NOPE");  // no critical error: the answer stays
  EXPECT_EQ(LastCriticalAnswer(), 'A');
}

// Host conditions raise their critical-error codes, and a failed request
// comes back as DOS error 255.
TEST_F(Critical, HostConditionsRaiseTheirCodes) {
  static std::vector<uint8_t> raised;
  platform::SetCriticalErrorHook([](uint8_t code) {
    raised.push_back(code);
    return platform::CriticalReply::Fail;
  });
  WriteHostFile("c/IN.BIN", "data");
  SetReportIoErrors(false);
  struct Case {
    const char* what;
    testing::FaultRule rule;
    uint8_t code;
    void (*run)();
  } cases[] = {
      {"read EIO",
       {FsOp::Read, EIO},
       4,
       [] {
         FileHandle h = Open("C:\\IN.BIN");
         char b[4];
         EXPECT_EQ(RdBin(h, b, 4), 65535);
         Close(h);
       }},
      {"write EIO",
       {FsOp::Write, EIO},
       10,
       [] {
         FileHandle h = Create("C:\\OUT.BIN");
         WrBin(h, "x", 1);
         EXPECT_FALSE(IoOk());
         EXPECT_EQ(LastIoError(), 255);
         Close(h);
       }},
      {"write EROFS",
       {FsOp::Write, EROFS},
       0,
       [] {
         FileHandle h = Create("C:\\OUT.BIN");
         WrBin(h, "x", 1);
         EXPECT_EQ(LastIoError(), 255);
         Close(h);
       }},
      {"create EROFS",
       {FsOp::Open, EROFS},
       0,
       [] {
         EXPECT_EQ(Create("C:\\OUT.BIN"), kNoFile);
         EXPECT_EQ(LastIoError(), 255);
       }},
      {"open for writing EROFS",
       {FsOp::Open, EROFS},
       0,
       [] {
         EXPECT_EQ(Open("C:\\IN.BIN"), kNoFile);
         EXPECT_EQ(LastIoError(), 255);
       }},
      {"mkdir EROFS",
       {FsOp::MakeDirectory, EROFS},
       0,
       [] {
         MkDir("C:\\NEWDIR");
         EXPECT_EQ(LastIoError(), 255);
       }},
      {"no medium",
       {FsOp::Open, ENOMEDIUM},
       2,
       [] {
         EXPECT_EQ(OpenReadOnly("C:\\IN.BIN"), kNoFile);
         EXPECT_EQ(LastIoError(), 255);
       }},
      {"search EIO",
       {FsOp::ListDirectory, EIO},
       4,
       [] {
         SearchRecord r;
         EXPECT_FALSE(ReadFirstEntry("C:\\*.*", 16, r));
         EXPECT_EQ(LastIoError(), 255);
       }},
      {"drive space EIO",
       {FsOp::Space, EIO},
       4,
       [] { EXPECT_EQ(DriveSpaceRequest(3).sectorsPerCluster, 255); }},
      {"drive directory unreadable",
       {FsOp::ListDirectory, EACCES, 0, 1, "/c"},
       2,
       [] { EXPECT_EQ(DriveSpaceRequest(3).sectorsPerCluster, 255); }},
      {"open EIO",
       {FsOp::Open, EIO},
       4,
       [] {
         EXPECT_EQ(Open("C:\\IN.BIN"), kNoFile);
         EXPECT_EQ(LastIoError(), 255);
       }},
      {"drive directory gone",
       {FsOp::LinkStat, ENOENT, 0, 1, "/c"},
       2,
       [] { EXPECT_EQ(DriveSpaceRequest(3).sectorsPerCluster, 255); }},
  };
  for (const auto& c : cases) {
    raised.clear();
    faultFs_.rules = {c.rule};
    c.run();
    EXPECT_EQ(raised, std::vector<uint8_t>{c.code}) << c.what;
  }
  faultFs_.rules.clear();
  raised.clear();
  FileHandle h = OpenReadOnly("C:\\IN.BIN");  // reading read-only media is no write
  EXPECT_NE(h, kNoFile);
  EXPECT_TRUE(raised.empty());
}

TEST_F(Critical, RetryAfterADataErrorReadsOnAsIfNothingHappened) {
  WriteHostFile("c/IN.BIN", "0123456789");
  faultFs_.maxTransfer = 4;
  faultFs_.rules.push_back({FsOp::Read, EIO, 1, 2});  // the 2nd and 3rd host reads fail
  DialogScript::answers = {'R', 'R'};
  FileHandle h = Open("C:\\IN.BIN");
  char buf[10];
  EXPECT_EQ(RdBin(h, buf, 10), 10);
  EXPECT_TRUE(IoOk());
  EXPECT_EQ(std::string(buf, 10), "0123456789");
  EXPECT_EQ(DialogScript::messages,
            (std::vector<std::string>{"Disk fault encountered", "Disk fault encountered"}));
  Close(h);
}

TEST_F(Critical, RetryAfterADataErrorWhileReadingAheadLosesNoByte) {
  std::string data(3000, ' ');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  WriteHostFile("c/IN.BIN", data);
  faultFs_.readAhead = true;
  faultFs_.rules.push_back({FsOp::Read, EIO, 1, 1});  // the 2nd host read fails
  DialogScript::answers = {'R'};
  FileHandle h = OpenReadOnly("C:\\IN.BIN");
  std::string got;
  for (uint16_t size : {uint16_t{100}, uint16_t{4}, uint16_t{900}, uint16_t{4}, uint16_t{1992}}) {
    std::vector<char> buf(size);
    ASSERT_EQ(RdBin(h, buf.data(), size), size);
    got.append(buf.data(), size);
  }
  EXPECT_EQ(got, data);
  EXPECT_EQ(DialogScript::messages, std::vector<std::string>{"Disk fault encountered"});
  Close(h);
}

TEST_F(Critical, AbortOfADataErrorFailsTheReadBack) {
  WriteHostFile("c/IN.BIN", "0123456789");
  SetReportIoErrors(false);
  faultFs_.rules.push_back({FsOp::Read, EIO});
  DialogScript::answers = {'A'};
  FileHandle h = Open("C:\\IN.BIN");
  char buf[10];
  EXPECT_EQ(RdBin(h, buf, 10), 65535);
  EXPECT_FALSE(IoOk());
  EXPECT_EQ(LastIoError(), 0);
  EXPECT_EQ(MostRecentDosFailure(), 255);
  EXPECT_EQ(LastCriticalAnswer(), 'A');
  Close(h);
}

TEST_F(Critical, RetryAfterWriteProtectCreatesTheFile) {
  faultFs_.rules.push_back({FsOp::Open, EROFS, 0, 1, "OUT.TXT"});
  DialogScript::answers = {'R'};
  FileHandle h = Create("C:\\OUT.TXT");
  EXPECT_NE(h, kNoFile);
  EXPECT_EQ(LastIoError(), 0);
  EXPECT_EQ(DialogScript::messages,
            std::vector<std::string>{"Disk write protected, unprotect or swap disks"});
  Close(h);
  EXPECT_TRUE(fs::exists(Host("c/OUT.TXT")));
}

TEST_F(Critical, AbortOfWriteProtectEndsTheRunThroughTheExitProc) {
  struct Case {
    const char* what;
    CriticalExitFn exitProc;
  } cases[] = {{"exit proc returns", RecordExitProc},
               {"exit proc ends the process", TerminateLike}};
  SetCallExitProc(true);
  for (const auto& c : cases) {
    exitProcCalls.clear();
    platform::HardwareCursor() = platform::CursorState{};
    SetExitProc(c.exitProc);
    faultFs_.rules = {{FsOp::Open, EROFS, 0, -1, "OUT.TXT"}};
    DialogScript::answers = {'A'};
    try {
      Create("C:\\OUT.TXT");
      ADD_FAILURE() << c.what << ": the request returned";
    } catch (const ProcessEnded& e) {
      EXPECT_EQ(e.code, 23) << c.what;  // the end meets the busy gate
    }
    EXPECT_EQ(exitProcCalls, std::vector<int>{0}) << c.what;
    EXPECT_EQ(ScreenRow(0), "Dos Re-entered") << c.what;
  }
}

TEST_F(Critical, DriveNotReadyUntilTheMediumIsBack) {
  fs::remove(Host("a"));
  DialogScript::answers = {'R', 'R'};
  DialogScript::beforeAnswer = [] {
    // The second time the dialog shows, the user has put the disk in.
    if (DialogScript::messages.size() == 2) {
      fs::create_directory(fs::path(platform::DriveDirectory(1)));
    }
  };
  DriveSpaceInfo info = DriveSpaceRequest(1);
  EXPECT_EQ(info.sectorsPerCluster, 64);
  EXPECT_EQ(info.bytesPerSector, 512);
  EXPECT_EQ(DialogScript::messages,
            (std::vector<std::string>{"Drive not ready, insert disk and close door",
                                      "Drive not ready, insert disk and close door"}));
  EXPECT_EQ(LastCriticalAnswer(), 'R');
}

TEST_F(Critical, IgnoreEndsTheRequestWithTheExtendedErrorCode) {
  SetReportIoErrors(false);
  SetDialogProc([](std::string_view) { return 'I'; });
  WriteHostFile("c/IN.BIN", "x");
  faultFs_.rules = {{FsOp::Open, ENOMEDIUM}};
  EXPECT_EQ(Open("C:\\IN.BIN"), kNoFile);
  EXPECT_EQ(LastIoError(), 21);  // "Drive not ready"
  faultFs_.rules = {{FsOp::MakeDirectory, EROFS}};
  MkDir("C:\\NEW");
  EXPECT_EQ(LastIoError(), 19);  // "Attempt to write on write-protected diskette"
}

TEST_F(Critical, WithoutAHandlerTheRequestFails) {
  ResetCriticalForTests();
  SetReportIoErrors(false);
  faultFs_.rules = {{FsOp::Open, EROFS}};
  EXPECT_EQ(Create("C:\\OUT.TXT"), kNoFile);
  EXPECT_EQ(LastIoError(), 255);
}

}  // namespace
}  // namespace dvx
