#include "platform/screen_output.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"

namespace dvx::platform {
namespace {

HostScreen hostScreen = HostScreen::None;
std::atomic<bool> restored{false};

// Terminal state.
Cell shownCells[kScreenCells];
CursorState shownCursor;
bool shownValid = false;
bool dirty = false;
int64_t lastDrawNs = 0;
bool monoTerminal = false;
char renderBuffer[kRenderCapacity];
termios savedModes{};
bool modesSaved = false;

// Transcript state.
const Cell* transcriptCells = nullptr;
bool rowDue[kScreenRows] = {};
char transcriptBuffer[16384];
size_t transcriptUsed = 0;
std::string* transcriptCapture = nullptr;

constexpr int64_t kRedrawIntervalNs = 30'000'000;

int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void WriteLiteral(int fd, const char* text) {
  WriteAll(fd, text, std::strlen(text));
}

// --- Rendering -------------------------------------------------------------

struct Out {
  char* data;
  size_t used = 0;
  void Put(char c) { data[used++] = c; }
  void Put(const char* s) {
    while (*s != '\0') data[used++] = *s++;
  }
  void Number(int value) {
    char digits[12];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0);
    while (n > 0) data[used++] = digits[--n];
  }
};

// PC colour order (blue is 1, red 4) to the ANSI order (red is 1, blue 4).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void PutAttribute(Out& out, uint8_t attr, bool mono) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x0F;
  out.Put("\x1b[0");
  if (mono) {
    // A monochrome display knows normal, bright and reverse video only.
    if ((fg & 8) != 0) out.Put(";1");
    if (bg != 0) out.Put(";7");
  } else {
    out.Put(';');
    out.Number(fg < 8 ? 30 + kAnsiColour[fg] : 90 + kAnsiColour[fg - 8]);
    out.Put(';');
    out.Number(bg < 8 ? 40 + kAnsiColour[bg] : 100 + kAnsiColour[bg - 8]);
  }
  out.Put('m');
}

void PutMove(Out& out, int column, int row) {
  out.Put("\x1b[");
  out.Number(row + 1);
  out.Put(';');
  out.Number(column + 1);
  out.Put('H');
}

size_t TrimmedLength(const Cell* row) {
  size_t n = kScreenColumns;
  while (n > 0 && (row[n - 1].ch == ' ' || row[n - 1].ch == 0 || row[n - 1].ch == 0xFF)) --n;
  return n;
}

void Draw(bool full) {
  const Cell* next = VideoCells();
  const CursorState& cursor = HardwareCursor();
  size_t n =
      RenderScreen(shownCells, next, cursor, monoTerminal, full || !shownValid, renderBuffer);
  WriteAll(STDOUT_FILENO, renderBuffer, n);
  std::memcpy(shownCells, next, sizeof shownCells);
  shownCursor = cursor;
  shownValid = true;
  dirty = false;
  lastDrawNs = NowNs();
}

// --- Transcript ------------------------------------------------------------

void TranscriptFlush() {
  if (transcriptCapture == nullptr) WriteAll(STDOUT_FILENO, transcriptBuffer, transcriptUsed);
  transcriptUsed = 0;
}

void TranscriptPut(const char* data, size_t size) {
  if (transcriptCapture != nullptr) {
    transcriptCapture->append(data, size);
    return;
  }
  if (transcriptUsed + size > sizeof transcriptBuffer) TranscriptFlush();
  std::memcpy(transcriptBuffer + transcriptUsed, data, size);
  transcriptUsed += size;
}

void TranscriptCells(const Cell* row, size_t count) {
  char utf8[4];
  for (size_t i = 0; i < count; ++i) TranscriptPut(utf8, AppendUtf8(row[i].ch, utf8));
  TranscriptPut("\n", 1);
}

void WriteDueRow(int row) {
  rowDue[row] = false;
  const Cell* cells = transcriptCells != nullptr ? transcriptCells : VideoCells();
  const Cell* line = cells + row * kScreenColumns;
  TranscriptCells(line, TrimmedLength(line));
}

// --- Terminal set-up -------------------------------------------------------

void SetRawKeyboard() {
  if (isatty(STDIN_FILENO) == 0 || tcgetattr(STDIN_FILENO, &savedModes) != 0) return;
  modesSaved = true;
  termios raw = savedModes;
  // Keys one by one, no echo, no flow control, Enter as carriage return;
  // Ctrl-C and Ctrl-\ stay signals. Ctrl-Z is an ordinary key, as under DOS:
  // a stopped program would leave the terminal in the alternate screen.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  raw.c_lflag |= ISIG;
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
}

bool TerminalLargeEnough() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return true;
  if (size.ws_col == 0 || size.ws_row == 0) return true;
  return size.ws_col >= kScreenColumns && size.ws_row >= kScreenRows;
}

bool NoColourAsked() {
  const char* noColour = std::getenv("NO_COLOR");
  return noColour != nullptr && noColour[0] != '\0';
}

}  // namespace

int TerminalColours(const char* term, const char* colorTerm) {
  if (colorTerm != nullptr && colorTerm[0] != '\0') return 256;
  if (term == nullptr || term[0] == '\0' || std::strcmp(term, "dumb") == 0) return 0;
  std::string_view t(term);
  if (t.find("mono") != std::string_view::npos || t.starts_with("vt52") || t == "vt100" ||
      t == "vt102" || t.starts_with("vt220") || t.starts_with("vt320")) {
    return 2;
  }
  if (t.find("256") != std::string_view::npos) return 256;
  if (t.find("16color") != std::string_view::npos) return 16;
  return 8;
}

size_t RenderScreen(const Cell* shown, const Cell* next, const CursorState& cursor, bool mono,
                    bool full, char* buffer) {
  Out out{buffer};
  out.Put("\x1b[?25l");
  int lastAttr = -1;
  int atColumn = -1;
  int atRow = -1;
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const Cell& cell = next[row * kScreenColumns + column];
      if (!full && cell == shown[row * kScreenColumns + column]) continue;
      if (row != atRow || column != atColumn) PutMove(out, column, row);
      if (cell.attr != lastAttr) {
        PutAttribute(out, cell.attr, mono);
        lastAttr = cell.attr;
      }
      out.used += AppendUtf8(cell.ch, out.data + out.used);
      atRow = row;
      atColumn = column + 1;
    }
  }
  PutMove(out, cursor.column, cursor.row);
  if (cursor.visible) out.Put("\x1b[?25h");
  return out.used;
}

size_t ScreenText(const Cell* cells, char* out, size_t capacity) {
  int lastRow = kScreenRows - 1;
  while (lastRow >= 0 && TrimmedLength(cells + lastRow * kScreenColumns) == 0) --lastRow;
  size_t used = 0;
  char utf8[4];
  for (int row = 0; row <= lastRow; ++row) {
    const Cell* line = cells + row * kScreenColumns;
    size_t length = TrimmedLength(line);
    for (size_t i = 0; i < length; ++i) {
      size_t n = AppendUtf8(line[i].ch, utf8);
      if (used + n + 1 > capacity) return used;
      std::memcpy(out + used, utf8, n);
      used += n;
    }
    if (used + 1 > capacity) return used;
    out[used++] = '\n';
  }
  return used;
}

void InitHostScreen() {
  restored = false;
  SetRawKeyboard();
  bool colour = !NoColourAsked();
  if (isatty(STDOUT_FILENO) == 0) {
    hostScreen = HostScreen::Transcript;
  } else {
    int colours = TerminalColours(std::getenv("TERM"), std::getenv("COLORTERM"));
    if (colours == 0) {
      hostScreen = HostScreen::Transcript;
    } else if (!TerminalLargeEnough()) {
      WriteLiteral(STDERR_FILENO,
                   "dvx: the terminal is smaller than 80 x 25; writing a plain transcript "
                   "instead.\n");
      hostScreen = HostScreen::Transcript;
    } else {
      hostScreen = HostScreen::Terminal;
      if (colours < 8) colour = false;
      monoTerminal = !colour;
      WriteLiteral(STDOUT_FILENO, "\x1b[?1049h\x1b[0m\x1b[2J");
      shownValid = false;
    }
  }
  SetVideoMode(colour ? 3 : 7);
}

HostScreen CurrentHostScreen() {
  return hostScreen;
}

void ScreenChanged() {
  if (hostScreen != HostScreen::Terminal) return;
  dirty = true;
  if (NowNs() - lastDrawNs >= kRedrawIntervalNs) Draw(false);
}

void FlushScreen() {
  if (hostScreen == HostScreen::Terminal) {
    if (dirty || !shownValid || !(shownCursor == HardwareCursor())) Draw(false);
  } else if (hostScreen == HostScreen::Transcript) {
    TranscriptFlush();
  }
}

void RestoreHostScreen() {
  if (restored.exchange(true)) return;
  if (hostScreen == HostScreen::Terminal) {
    // CAN first: a signal may have cut a redraw in the middle of a sequence.
    WriteLiteral(STDOUT_FILENO, "\x18\x1b[0m\x1b[?25h\x1b[?1049l");
    size_t n = ScreenText(VideoCells(), renderBuffer, sizeof renderBuffer);
    WriteAll(STDOUT_FILENO, renderBuffer, n);
  } else if (hostScreen == HostScreen::Transcript) {
    for (int row = 0; row < kScreenRows; ++row) {
      const Cell* cells = transcriptCells != nullptr ? transcriptCells : VideoCells();
      if (rowDue[row] && TrimmedLength(cells + row * kScreenColumns) > 0) WriteDueRow(row);
    }
    TranscriptFlush();
  }
  if (modesSaved) tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedModes);
}

void SetTranscriptCells(const Cell* cells) {
  transcriptCells = cells;
}

void TranscriptRowTouched(int row) {
  if (row >= 0 && row < kScreenRows) rowDue[row] = true;
}

void TranscriptRowDone(int row) {
  if (hostScreen != HostScreen::Transcript || row < 0 || row >= kScreenRows) return;
  if (rowDue[row]) WriteDueRow(row);
}

void TranscriptScrolled() {
  std::memmove(&rowDue[0], &rowDue[1], sizeof(bool) * (kScreenRows - 1));
  rowDue[kScreenRows - 1] = true;
}

void TranscriptLine(std::string_view text) {
  if (hostScreen != HostScreen::Transcript) return;
  size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  Cell line[kScreenColumns];
  if (n > kScreenColumns) n = kScreenColumns;
  for (size_t i = 0; i < n; ++i) line[i].ch = static_cast<uint8_t>(text[i]);
  TranscriptCells(line, n);
}

void StartTranscriptForTests(std::string* out) {
  ResetHostScreenForTests();
  transcriptCapture = out;
  hostScreen = HostScreen::Transcript;
}

void ResetHostScreenForTests() {
  hostScreen = HostScreen::None;
  restored = false;
  transcriptCapture = nullptr;
  transcriptCells = nullptr;
  transcriptUsed = 0;
  for (bool& due : rowDue) due = false;
  shownValid = false;
  dirty = false;
}

}  // namespace dvx::platform
