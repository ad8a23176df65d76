// The window layer tells the one screen observer what happened; it knows
// nothing of the terminal or the transcript behind it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/output.h"
#include "console/window.h"
#include "platform/terminal/screen_observer.h"
#include "tests/fixtures/console_fixture.h"

namespace dvx::testing {
namespace {

class Recorder final : public platform::ScreenObserver {
 public:
  std::vector<std::string> events;
  const platform::Cell* screenCells = nullptr;
  void ScreenCells(const platform::Cell* cells) override { screenCells = cells; }
  void RowTouched(int row) override { events.push_back("touched " + std::to_string(row)); }
  void LineFinished(int row) override { events.push_back("finished " + std::to_string(row)); }
  void Scrolled() override { events.push_back("scrolled"); }
  void BoxShown(const platform::Cell* cells, int x, int y, int width, int height) override {
    std::string first;
    for (int c = x; c < x + width; ++c) first += static_cast<char>(cells[y * 80 + c].ch);
    events.push_back("box " + std::to_string(x) + "," + std::to_string(y) + " " +
                     std::to_string(width) + "x" + std::to_string(height) + " [" + first + "]");
  }
  void Waiting() override { events.push_back("waiting"); }
};

class ScreenEvents : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    platform::SetScreenObserver(&recorder_);
    InitScreenWindow();
    recorder_.events.clear();
  }
  void TearDown() override {
    platform::SetScreenObserver(nullptr);
    ConsoleTest::TearDown();
  }
  Recorder recorder_;
};

TEST_F(ScreenEvents, LinesOfTheScreenWindowAreTouchedAndFinished) {
  EXPECT_NE(recorder_.screenCells, nullptr);
  UseWindow(ScreenWindow());
  WriteAt(1, 1, kLabelColour, kBackgroundColour, "AB", 1);
  EXPECT_EQ(recorder_.events,
            (std::vector<std::string>{"touched 0", "touched 0", "finished 0", "touched 1"}));
}

TEST_F(ScreenEvents, FullScreenScrollIsPublished) {
  UseWindow(ScreenWindow());
  WriteAt(1, 25, kLabelColour, kBackgroundColour, "X", 1);
  ASSERT_FALSE(recorder_.events.empty());
  EXPECT_EQ(recorder_.events.back(), "scrolled");
}

TEST_F(ScreenEvents, ABoxIsAnnouncedOnceAtTheFirstWaitItIsShownAt) {
  PrepareForKeyWait();
  EXPECT_EQ(recorder_.events, (std::vector<std::string>{"waiting"}));
  WindowDef def;
  def.x1 = 10;
  def.y1 = 5;
  def.x2 = 19;
  def.y2 = 7;
  WindowHandle box = OpenWindow(def);
  WriteText("Hi", 0);
  recorder_.events.clear();
  PrepareForKeyWait();
  PrepareForKeyWait();
  EXPECT_EQ(recorder_.events,
            (std::vector<std::string>{"box 10,5 10x3 [Hi        ]", "waiting", "waiting"}));
  CloseWindow(box);
  EXPECT_EQ(recorder_.screenCells != nullptr, true) << "the screen window stays";
}

}  // namespace
}  // namespace dvx::testing
