// The six run switches, set once at start-up and only read afterwards.
#pragma once

namespace dvx {

struct OptionFlags {
  bool SoundOff = false;     // /S
  bool ListMode = false;     // /L
  bool ListPause = false;    // /L+
  bool ShowNotices = false;  // cleared by /N
  bool MakePath = false;     // /M
  bool BeginNow = false;     // /B
};

extern OptionFlags Options;

}  // namespace dvx
