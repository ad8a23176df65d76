// The cost of the screen during a restore: the per-block progress update
// through the window layer, and turning a changed screen into terminal output.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "console/output.h"
#include "console/window.h"
#include "platform/terminal/screen_output.h"
#include "platform/terminal/video.h"

namespace {
using namespace dvx;

// One block's progress: the percentage written in place on the cursor's row.
void BM_ProgressUpdate(benchmark::State& state) {
  platform::ResetVideoForTests();
  platform::ResetHostScreenForTests();
  InitScreenWindow();
  InitPalette();
  WriteText("Vexilrestoring README.TXT     to C:\\NEW\\", 0);
  const char* percents[] = {" 12.50", " 25.00", " 37.50", " 50.00"};
  size_t i = 0;
  for (auto _ : state) {
    WriteAt(59, CurrentRow(), 14, 0, percents[i++ & 3], 0);
  }
  ResetWindowsForTests();
}
BENCHMARK(BM_ProgressUpdate);

// A terminal redraw after a progress update: six changed cells.
void BM_RenderProgressDiff(benchmark::State& state) {
  std::vector<platform::Cell> shown(platform::kScreenCells);
  std::vector<platform::Cell> next = shown;
  for (int x = 58; x < 64; ++x) next[20 * platform::kScreenColumns + x] = {'5', 0x0E};
  std::string out(platform::kRenderCapacity, '\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(platform::RenderScreen(
        shown.data(), next.data(), platform::CursorState{65, 20, true}, false, false, out.data()));
  }
}
BENCHMARK(BM_RenderProgressDiff);

// The worst redraw: every cell of the screen in changing colours.
void BM_RenderFullScreen(benchmark::State& state) {
  std::vector<platform::Cell> shown(platform::kScreenCells);
  std::vector<platform::Cell> next(platform::kScreenCells);
  for (int i = 0; i < platform::kScreenCells; ++i) {
    next[i] = {static_cast<uint8_t>(0xB0 + i % 4), static_cast<uint8_t>(i % 256)};
  }
  std::string out(platform::kRenderCapacity, '\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(platform::RenderScreen(
        shown.data(), next.data(), platform::CursorState{0, 0, false}, false, true, out.data()));
  }
}
BENCHMARK(BM_RenderFullScreen);

}  // namespace
