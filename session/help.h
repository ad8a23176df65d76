// The boxed usage text.
#pragma once

#include <string>
#include <vector>

namespace dvx {

// The lines of the help box, 68 characters each (16 with /N, 20 without).
std::vector<std::string> HelpLines(bool showNotices);
void ShowHelp();

// The one-line authorship notice shown under the title.
extern const char* const kNoticeLine;

}  // namespace dvx
