// The one gate of DOS requests: a request made while another is in progress
// writes "Dos Re-entered" and ends the process with 23.
#include <gtest/gtest.h>

#include "critical/critical.h"
#include "dos/dos.h"
#include "platform/process/process.h"
#include "platform/process/signals.h"
#include "platform/terminal/video.h"
#include "tests/fixtures/host_fixture.h"

namespace dvx {
namespace {

using testing::DialogScript;
using testing::ProcessEnded;

class DosGate : public testing::HostTest {};

TEST_F(DosGate, EveryRequestPassesTheGate) {
  struct Case {
    const char* what;
    void (*run)();
  } cases[] = {
      {"Open", [] { Open("C:\\X"); }},
      {"OpenReadOnly", [] { OpenReadOnly("C:\\X"); }},
      {"Create", [] { Create("C:\\X"); }},
      {"Close", [] { Close(5); }},
      {"RdBin",
       [] {
         char b;
         RdBin(5, &b, 1);
       }},
      {"WrBin", [] { WrBin(5, "x", 1); }},
      {"ReadFirstEntry",
       [] {
         SearchRecord r;
         ReadFirstEntry("C:\\*.*", 16, r);
       }},
      {"MkDir", [] { MkDir("C:\\X"); }},
      {"GetDir", [] { GetDir(0); }},
      {"CurrentDrive", [] { CurrentDrive(); }},
      {"SetFileDateTime", [] { SetFileDateTime(5, 0, 0); }},
      {"DriveSpaceRequest", [] { DriveSpaceRequest(0); }},
      {"LargestFreeBlock", [] { LargestFreeBlock(); }},
      {"EndProcess", [] { EndProcess(0); }},
  };
  for (const auto& c : cases) {
    platform::HardwareCursor() = platform::CursorState{};
    ASSERT_TRUE(platform::EnterDosGate());
    try {
      c.run();
      ADD_FAILURE() << c.what << " did not meet the gate";
    } catch (const ProcessEnded& e) {
      EXPECT_EQ(e.code, 23) << c.what;
    }
    EXPECT_EQ(ScreenRow(0), "Dos Re-entered") << c.what;
    EXPECT_EQ(platform::HardwareCursor().row, 1) << c.what;  // followed by CR LF
    EXPECT_EQ(platform::HardwareCursor().column, 0) << c.what;
    platform::LeaveDosGate();
  }
}

TEST_F(DosGate, EndProcessOutsideARequestEndsWithItsCode) {
  for (int code : {0, 1, 255}) {
    try {
      EndProcess(code);
    } catch (const ProcessEnded& e) {
      EXPECT_EQ(e.code, code);
    }
  }
  EXPECT_EQ(ScreenRow(0), "");
  EXPECT_FALSE(platform::DosGateBusy());
}

TEST_F(DosGate, ARequestFromTheCriticalDialogEndsTheRun) {
  InstallCriticalErrorHandler();
  SetDialogProc([](std::string_view) -> char {
    Open("C:\\ANYTHING");  // a DOS request while the failing one is in progress
    return 'R';
  });
  faultFs_.rules.push_back({testing::FsOp::Open, EROFS, 0, 1, "NEW.TXT"});
  try {
    Create("C:\\NEW.TXT");
    ADD_FAILURE() << "the run went on";
  } catch (const ProcessEnded& e) {
    EXPECT_EQ(e.code, 23);
  }
  EXPECT_EQ(ScreenRow(0), "Dos Re-entered");
  // The failed request let go of the gate as the stack unwound.
  EXPECT_FALSE(platform::DosGateBusy());
}

}  // namespace
}  // namespace dvx
