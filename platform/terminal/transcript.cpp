#include "platform/terminal/transcript.h"

#include <unistd.h>

#include <cstring>
#include <string_view>

#include "platform/terminal/host_write.h"
#include "platform/terminal/screen_render.h"
#include "platform/text/cp437.h"

namespace dvx::platform {
namespace {

struct TranscriptState {
  const Cell* Cells = nullptr;  // the screen window's cells; nullptr: the video cells
  bool RowDue[kScreenRows] = {};
  char Buffer[16384] = {};
  size_t Used = 0;
  std::string* Capture = nullptr;
};
TranscriptState state;

void Flush() {
  if (state.Capture == nullptr) WriteAll(STDOUT_FILENO, state.Buffer, state.Used);
  state.Used = 0;
}

void Put(const char* data, size_t size) {
  if (state.Capture != nullptr) {
    state.Capture->append(data, size);
    return;
  }
  if (state.Used + size > sizeof state.Buffer) Flush();
  std::memcpy(state.Buffer + state.Used, data, size);
  state.Used += size;
}

void PutCells(const Cell* row, size_t count) {
  char utf8[4];
  for (size_t i = 0; i < count; ++i) Put(utf8, AppendUtf8(row[i].ch, utf8));
  Put("\n", 1);
}

const Cell* LineCells() {
  return state.Cells != nullptr ? state.Cells : VideoCells();
}

void WriteDueRow(int row) {
  state.RowDue[row] = false;
  const Cell* line = LineCells() + row * kScreenColumns;
  PutCells(line, TrimmedRowLength(line));
}

// One line of text (code page 437), trailing blanks removed, written as is.
void PutLine(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  Cell line[kScreenColumns];
  if (n > kScreenColumns) n = kScreenColumns;
  for (size_t i = 0; i < n; ++i) line[i].ch = static_cast<uint8_t>(text[i]);
  PutCells(line, n);
}

class Transcript final : public ScreenObserver {
 public:
  void ScreenCells(const Cell* cells) override { state.Cells = cells; }
  void RowTouched(int row) override {
    if (row >= 0 && row < kScreenRows) state.RowDue[row] = true;
  }
  void LineFinished(int row) override {
    if (row >= 0 && row < kScreenRows && state.RowDue[row]) WriteDueRow(row);
  }
  void Scrolled() override {
    std::memmove(&state.RowDue[0], &state.RowDue[1], sizeof(bool) * (kScreenRows - 1));
    state.RowDue[kScreenRows - 1] = true;
  }
  // A dialog's rows as lines, leading blanks dropped, blank rows left out.
  void BoxShown(const Cell* cells, int x, int y, int width, int height) override {
    for (int row = y; row < y + height; ++row) {
      char text[kScreenColumns];
      size_t n = 0;
      for (int column = x; column < x + width && n < sizeof text; ++column) {
        text[n++] = static_cast<char>(cells[row * kScreenColumns + column].ch);
      }
      std::string_view line(text, n);
      size_t first = line.find_first_not_of(' ');
      if (first != std::string_view::npos) PutLine(line.substr(first));
    }
  }
  void Waiting() override { Flush(); }
};
Transcript transcript;

}  // namespace

ScreenObserver& TranscriptOutput() {
  return transcript;
}

void StartTranscript(std::string* capture) {
  state = {};
  state.Capture = capture;
}

void FinishTranscript() {
  for (int row = 0; row < kScreenRows; ++row) {
    if (state.RowDue[row] && TrimmedRowLength(LineCells() + row * kScreenColumns) > 0) {
      WriteDueRow(row);
    }
  }
  Flush();
}

}  // namespace dvx::platform
