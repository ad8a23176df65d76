#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/terminal/host_write.h"
#include "platform/terminal/screen_output.h"
#include "platform/terminal/transcript.h"

namespace dvx::platform {
namespace {

struct TerminalState {
  HostScreen Mode = HostScreen::None;
  Cell ShownCells[kScreenCells] = {};  // what the terminal shows
  CursorState ShownCursor;
  bool ShownValid = false;
  bool Dirty = false;
  int64_t LastDrawNs = 0;
  bool MonoTerminal = false;
  termios SavedModes{};
  termios RawModes{};
  bool ModesSaved = false;
  // A terminal one row short shows ViewRows rows of the screen from ViewTop.
  int ViewRows = kScreenRows;
  int ViewTop = 0;
  // The rows of a box that came up at this wait (frame included), -1: none.
  int BoxTop = -1;
  int BoxBottom = -1;
  // The terminal grew to 25 rows when asked: at the end it is asked back.
  bool Grown = false;
};
TerminalState state;
std::atomic<bool> restored{false};
// A stop (SIGTSTP) has put the terminal back; it is taken over again when
// the process continues.
std::atomic<bool> suspended{false};
// Draw is writing; a redraw the continue handler asks for meanwhile is done
// by Draw when it has finished, since the handler must not share its buffer.
std::atomic<bool> drawing{false};
std::atomic<bool> redrawPending{false};
char renderBuffer[kRenderCapacity];

constexpr int64_t kRedrawIntervalNs = 30'000'000;

int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void WriteLiteral(int fd, const char* text) {
  WriteAll(fd, text, std::strlen(text));
}

void Draw(bool full) {
  drawing.store(true);
  const Cell* next = VideoCells();
  const CursorState& cursor = HardwareCursor();
  if (state.ViewRows < kScreenRows) {
    // The part shown moves with the cursor and a new box: every row moves.
    int top = ViewTopFor(state.ViewTop, state.ViewRows, cursor.row, state.BoxTop, state.BoxBottom);
    full = full || top != state.ViewTop;
    state.ViewTop = top;
  }
  size_t n = RenderScreen(state.ShownCells, next, cursor, state.MonoTerminal,
                          full || !state.ShownValid, renderBuffer, state.ViewTop, state.ViewRows);
  WriteAll(STDOUT_FILENO, renderBuffer, n);
  std::memcpy(state.ShownCells, next, sizeof state.ShownCells);
  state.ShownCursor = cursor;
  state.ShownValid = true;
  state.Dirty = false;
  state.LastDrawNs = NowNs();
  drawing.store(false);
  if (redrawPending.exchange(false)) {
    // CAN: the stop may have cut this draw in the middle of a sequence.
    WriteLiteral(STDOUT_FILENO, "\x18");
    Draw(true);
  }
}

// The terminal as a screen observer: only changed cells are redrawn, at most
// about every 30 ms, and at once before a wait.
class Terminal final : public ScreenObserver {
 public:
  void CellsChanged() override {
    state.Dirty = true;
    if (NowNs() - state.LastDrawNs >= kRedrawIntervalNs) Draw(false);
  }
  void BoxShown(const Cell* /*cells*/, int /*x*/, int y, int /*width*/, int height) override {
    state.BoxTop = std::max(0, y - 1);
    state.BoxBottom = std::min(kScreenRows - 1, y + height);
  }
  void Waiting() override {
    if (state.Dirty || !state.ShownValid || !(state.ShownCursor == HardwareCursor()) ||
        state.BoxTop >= 0) {
      Draw(false);
    }
    state.BoxTop = state.BoxBottom = -1;
  }
};
Terminal terminal;

// --- Terminal set-up -------------------------------------------------------

void SetRawKeyboard() {
  if (isatty(STDIN_FILENO) == 0 || tcgetattr(STDIN_FILENO, &state.SavedModes) != 0) return;
  state.ModesSaved = true;
  termios raw = state.SavedModes;
  // Keys one by one, no echo, no flow control, Enter as carriage return;
  // Ctrl-C and Ctrl-\ stay signals. Ctrl-Z is an ordinary key, as under DOS:
  // a stopped program would leave the terminal in the alternate screen.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  raw.c_lflag |= ISIG;
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  state.RawModes = raw;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
}

enum class TerminalFit { Whole, OneRowShort, TooSmall };

// A size the terminal does not tell counts as large enough.
TerminalFit FitOfTerminal() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return TerminalFit::Whole;
  if (size.ws_col == 0 || size.ws_row == 0) return TerminalFit::Whole;
  if (size.ws_col < kScreenColumns || size.ws_row < kScreenRows - 1) return TerminalFit::TooSmall;
  return size.ws_row >= kScreenRows ? TerminalFit::Whole : TerminalFit::OneRowShort;
}

// Asks a terminal of 24 rows for 25 (the window resize request of xterm,
// which many terminals honour; the others ignore it) and waits a little for
// it to grow. Returns whether it did.
bool AskForTheLastRow() {
  WriteLiteral(STDOUT_FILENO, "\x1b[8;25t");
  constexpr int kPolls = 20;
  for (int i = 0; i < kPolls; ++i) {
    timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
    if (FitOfTerminal() == TerminalFit::Whole) return true;
  }
  return false;
}

bool NoColourAsked() {
  const char* noColour = std::getenv("NO_COLOR");
  return noColour != nullptr && noColour[0] != '\0';
}

}  // namespace

void InitHostScreen() {
  restored = false;
  suspended = false;
  SetRawKeyboard();
  bool colour = !NoColourAsked();
  if (isatty(STDOUT_FILENO) == 0) {
    state.Mode = HostScreen::Transcript;
  } else {
    int colours = TerminalColours(std::getenv("TERM"), std::getenv("COLORTERM"));
    if (colours == 0) {
      state.Mode = HostScreen::Transcript;
    } else if (FitOfTerminal() == TerminalFit::TooSmall) {
      WriteLiteral(STDERR_FILENO,
                   "dvx: the terminal is smaller than 80 x 25; writing a plain transcript "
                   "instead.\n");
      state.Mode = HostScreen::Transcript;
    } else {
      state.Mode = HostScreen::Terminal;
      if (FitOfTerminal() == TerminalFit::OneRowShort) {
        state.Grown = AskForTheLastRow();
        if (!state.Grown) state.ViewRows = kScreenRows - 1;
      }
      if (colours < 8) colour = false;
      state.MonoTerminal = !colour;
      WriteLiteral(STDOUT_FILENO, "\x1b[?1049h\x1b[0m\x1b[2J");
      state.ShownValid = false;
    }
  }
  if (state.Mode == HostScreen::Transcript) {
    StartTranscript(nullptr);
    SetScreenObserver(&TranscriptOutput());
  } else {
    SetScreenObserver(&terminal);
  }
  SetVideoMode(colour ? 3 : 7);
}

HostScreen CurrentHostScreen() {
  return state.Mode;
}

void RestoreHostScreen() {
  if (restored.exchange(true)) return;
  if (state.Mode == HostScreen::Terminal) {
    // CAN first: a signal may have cut a redraw in the middle of a sequence.
    // A stopped run has left the alternate screen already.
    if (!suspended.load()) WriteLiteral(STDOUT_FILENO, "\x18\x1b[0m\x1b[?25h\x1b[?1049l");
    // The terminal that grew for the run gets its own size back.
    if (state.Grown) WriteLiteral(STDOUT_FILENO, "\x1b[8;24t");
    size_t n = ScreenText(VideoCells(), renderBuffer, sizeof renderBuffer);
    WriteAll(STDOUT_FILENO, renderBuffer, n);
  } else if (state.Mode == HostScreen::Transcript) {
    FinishTranscript();
  }
  if (state.ModesSaved) tcsetattr(STDIN_FILENO, TCSAFLUSH, &state.SavedModes);
}

void SuspendHostScreen() {
  if (restored.load() || suspended.exchange(true)) return;
  if (state.Mode == HostScreen::Terminal) {
    WriteLiteral(STDOUT_FILENO, "\x18\x1b[0m\x1b[?25h\x1b[?1049l");
  }
  if (state.ModesSaved) tcsetattr(STDIN_FILENO, TCSADRAIN, &state.SavedModes);
}

void ResumeHostScreen() {
  if (restored.load() || !suspended.load()) return;
  if (state.ModesSaved) tcsetattr(STDIN_FILENO, TCSAFLUSH, &state.RawModes);
  suspended.store(false);
  if (state.Mode != HostScreen::Terminal) return;
  WriteLiteral(STDOUT_FILENO, "\x18\x1b[?1049h\x1b[0m\x1b[2J");
  if (drawing.load()) {
    redrawPending.store(true);
  } else {
    Draw(true);
  }
}

void StartTranscriptForTests(std::string* out) {
  ResetHostScreenForTests();
  StartTranscript(out);
  state.Mode = HostScreen::Transcript;
  SetScreenObserver(&TranscriptOutput());
}

void ResetHostScreenForTests() {
  state = {};
  restored = false;
  suspended = false;
  redrawPending = false;
  StartTranscript(nullptr);
  SetScreenObserver(nullptr);
}

}  // namespace dvx::platform
