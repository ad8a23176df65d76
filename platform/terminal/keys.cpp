#include "platform/terminal/keys.h"

namespace dvx::platform {
namespace {
constexpr uint8_t kEsc = 27;

KeyEvent Extended(uint8_t scan) {
  return KeyEvent{0, scan};
}

// "ESC [ n ~" keys by n.
uint8_t TildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return kScanHome;
    case 2:
      return kScanIns;
    case 3:
      return kScanDel;
    case 4:
    case 8:
      return kScanEnd;
    case 5:
      return kScanPgUp;
    case 6:
      return kScanPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<uint8_t>(kScanF1 + n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<uint8_t>(64 + n - 17);
    case 23:
      return kScanF11;
    case 24:
      return kScanF12;
    default:
      return 0;
  }
}

// Final letters of "ESC [ x" and "ESC O x".
uint8_t LetterKey(uint8_t final) {
  switch (final) {
    case 'A':
      return kScanUp;
    case 'B':
      return kScanDown;
    case 'C':
      return kScanRight;
    case 'D':
      return kScanLeft;
    case 'H':
      return kScanHome;
    case 'F':
      return kScanEnd;
    case 'P':
      return kScanF1;
    case 'Q':
      return kScanF1 + 1;
    case 'R':
      return kScanF1 + 2;
    case 'S':
      return kScanF1 + 3;
    default:
      return 0;
  }
}
}  // namespace

void KeyDecoder::Emit(KeyEvent key) {
  if (count_ == kQueueSize) return;  // typed far ahead: the BIOS buffer was full too
  queue_[(head_ + count_) % kQueueSize] = key;
  ++count_;
}

bool KeyDecoder::Next(KeyEvent& key) {
  if (count_ == 0) return false;
  key = queue_[head_];
  head_ = (head_ + 1) % kQueueSize;
  --count_;
  return true;
}

void KeyDecoder::FinishCsi(uint8_t final) {
  uint8_t scan = 0;
  if (bracket_) {
    if (final >= 'A' && final <= 'E') scan = static_cast<uint8_t>(kScanF1 + final - 'A');
  } else if (final == '~') {
    scan = TildeKey(paramCount_ > 0 ? params_[0] : 0);
  } else {
    scan = LetterKey(final);  // modifiers (";5") are ignored
  }
  if (scan != 0) Emit(Extended(scan));
  state_ = State::Ground;
}

// Scan codes of Alt with a letter (either case) or a digit; 0 for other bytes.
static uint8_t AltScan(uint8_t byte) {
  static constexpr uint8_t kLetters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                           49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  if (byte >= 'a' && byte <= 'z') return kLetters[byte - 'a'];
  if (byte >= 'A' && byte <= 'Z') return kLetters[byte - 'A'];
  if (byte >= '1' && byte <= '9') return static_cast<uint8_t>(120 + (byte - '1'));
  if (byte == '0') return 129;
  return 0;
}

void KeyDecoder::Feed(uint8_t byte) {
  switch (state_) {
    case State::Ground:
      if (byte == kEsc) {
        state_ = State::Escape;
      } else if (byte == '\r' || byte == '\n') {
        Emit(KeyEvent{13, 0});
      } else if (byte == 0) {
        Emit(Extended(kScanCtrl2));  // Ctrl-@, as the PC keyboard gives Ctrl-2
      } else if (byte == 127) {
        Emit(KeyEvent{8, 0});  // the terminal's Backspace
      } else {
        Emit(KeyEvent{byte, 0});
      }
      return;
    case State::Escape:
      if (byte == '[') {
        state_ = State::Csi;
        paramCount_ = 0;
        params_[0] = 0;
        bracket_ = false;
      } else if (byte == 'O') {
        state_ = State::Ss3;
      } else if (uint8_t scan = AltScan(byte); scan != 0) {
        // A terminal sends Alt with a letter or digit as Escape and the key;
        // the PC keyboard gives it as an extended key.
        Emit(Extended(scan));
        state_ = State::Ground;
      } else {
        // Escape followed by something else: Escape was a key of its own.
        Emit(KeyEvent{kEsc, 0});
        state_ = State::Ground;
        Feed(byte);
      }
      return;
    case State::Ss3: {
      uint8_t scan = LetterKey(byte);
      if (scan != 0) Emit(Extended(scan));
      state_ = State::Ground;
      return;
    }
    case State::Csi:
      if (byte >= '0' && byte <= '9') {
        if (paramCount_ == 0) paramCount_ = 1;
        int& p = params_[paramCount_ - 1];
        if (p < 1000) p = p * 10 + (byte - '0');
      } else if (byte == ';') {
        if (paramCount_ == 0) paramCount_ = 1;
        if (paramCount_ < 4) params_[paramCount_++] = 0;
      } else if (byte == '[' && paramCount_ == 0 && !bracket_) {
        bracket_ = true;
      } else if (byte >= 0x40 && byte <= 0x7E) {
        FinishCsi(byte);
      } else if (byte < 0x20 || byte > 0x7E) {
        state_ = State::Ground;  // broken sequence: dropped
      }
      return;
  }
}

void KeyDecoder::Timeout() {
  if (state_ == State::Escape) {
    Emit(KeyEvent{kEsc, 0});
  } else if (state_ == State::Csi && paramCount_ == 0 && !bracket_) {
    Emit(KeyEvent{kEsc, 0});  // Escape then "[" typed quickly
    Emit(KeyEvent{'[', 0});
  } else if (state_ == State::Ss3) {
    Emit(KeyEvent{kEsc, 0});
    Emit(KeyEvent{'O', 0});
  }
  state_ = State::Ground;
}

}  // namespace dvx::platform
