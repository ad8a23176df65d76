#include "driver/host_requests.h"

#include <string_view>

#include "dvx_version.h"
#include "platform/text/cp437.h"
#include "session/help.h"

namespace dvx {

HostRequest HostRequestOf(int argc, const char* const* argv) {
  if (argc != 2) return HostRequest::None;
  std::string_view arg = argv[1];
  if (arg == "--help") return HostRequest::Help;
  if (arg == "--version") return HostRequest::Version;
  return HostRequest::None;
}

std::string HostRequestText(HostRequest request) {
  std::string text;
  if (request == HostRequest::Version) {
    text = "dvx " DVX_VERSION "\n";
  } else if (request == HostRequest::Help) {
    for (const std::string& line : HelpLines(true)) {
      for (char ch : line) text += platform::Cp437ToUtf8(static_cast<uint8_t>(ch));
      text += '\n';
    }
  }
  return text;
}

}  // namespace dvx
