#include "platform/terminal/keys.h"

namespace dvx::platform {
namespace {
constexpr uint8_t kEsc = 27;

// F1 to F10 by number.
ScanCode FunctionKey(int number) {
  return static_cast<ScanCode>(static_cast<int>(ScanCode::F1) + number - 1);
}

// "ESC [ n ~" keys by n.
ScanCode TildeKey(int n) {
  switch (n) {
    case 1:
    case 7:
      return ScanCode::Home;
    case 2:
      return ScanCode::Ins;
    case 3:
      return ScanCode::Del;
    case 4:
    case 8:
      return ScanCode::End;
    case 5:
      return ScanCode::PgUp;
    case 6:
      return ScanCode::PgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return FunctionKey(1 + n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return FunctionKey(6 + n - 17);
    case 23:
      return ScanCode::F11;
    case 24:
      return ScanCode::F12;
    default:
      return ScanCode::None;
  }
}

// Final letters of "ESC [ x" and "ESC O x".
ScanCode LetterKey(uint8_t final) {
  switch (final) {
    case 'A':
      return ScanCode::Up;
    case 'B':
      return ScanCode::Down;
    case 'C':
      return ScanCode::Right;
    case 'D':
      return ScanCode::Left;
    case 'H':
      return ScanCode::Home;
    case 'F':
      return ScanCode::End;
    case 'P':
      return FunctionKey(1);
    case 'Q':
      return FunctionKey(2);
    case 'R':
      return FunctionKey(3);
    case 'S':
      return FunctionKey(4);
    default:
      return ScanCode::None;
  }
}

// Scan codes of Alt with a letter (either case) or a digit; None for other
// bytes.
ScanCode AltScan(uint8_t byte) {
  static constexpr uint8_t kLetters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                           49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  if (byte >= 'a' && byte <= 'z') return static_cast<ScanCode>(kLetters[byte - 'a']);
  if (byte >= 'A' && byte <= 'Z') return static_cast<ScanCode>(kLetters[byte - 'A']);
  if (byte >= '1' && byte <= '9') return static_cast<ScanCode>(120 + (byte - '1'));
  if (byte == '0') return static_cast<ScanCode>(129);
  return ScanCode::None;
}
}  // namespace

void KeyDecoder::Emit(KeyEvent key) {
  if (count_ == kQueueSize) return;  // typed far ahead: the BIOS buffer was full too
  queue_[(head_ + count_) % kQueueSize] = key;
  ++count_;
}

void KeyDecoder::EmitExtended(ScanCode scan) {
  if (scan != ScanCode::None) Emit(ExtendedKey(scan));
}

bool KeyDecoder::Next(KeyEvent& key) {
  if (count_ == 0) return false;
  key = queue_[head_];
  head_ = (head_ + 1) % kQueueSize;
  --count_;
  return true;
}

void KeyDecoder::FinishCsi(uint8_t final) {
  ScanCode scan = ScanCode::None;
  if (bracket_) {
    if (final >= 'A' && final <= 'E') scan = FunctionKey(1 + final - 'A');
  } else if (final == '~') {
    scan = TildeKey(paramCount_ > 0 ? params_[0] : 0);
  } else {
    scan = LetterKey(final);  // modifiers (";5") are ignored
  }
  EmitExtended(scan);
  state_ = State::Ground;
}

void KeyDecoder::Feed(uint8_t byte) {
  switch (state_) {
    case State::Ground:
      if (byte == kEsc) {
        state_ = State::Escape;
      } else if (byte == '\r' || byte == '\n') {
        Emit(KeyEvent{13, 0});
      } else if (byte == 0) {
        Emit(ExtendedKey(ScanCode::Ctrl2));  // Ctrl-@, as the PC keyboard gives Ctrl-2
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
      } else if (ScanCode scan = AltScan(byte); scan != ScanCode::None) {
        // A terminal sends Alt with a letter or digit as Escape and the key;
        // the PC keyboard gives it as an extended key.
        EmitExtended(scan);
        state_ = State::Ground;
      } else {
        // Escape followed by something else: Escape was a key of its own.
        Emit(KeyEvent{kEsc, 0});
        state_ = State::Ground;
        Feed(byte);
      }
      return;
    case State::Ss3: {
      EmitExtended(LetterKey(byte));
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
