// The hints dvx gives on standard error after a run (platform/terminal/
// host_hints.h), worked out from the host command line and the drive
// settings before the run starts.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace dvx {

// What the hints need to know of the host, so that tests can give it.
struct HintHost {
  std::function<bool(char letter)> mapped;              // a drive letter has a drive
  std::function<std::string(char letter)> setting;      // DVX_DRIVE_x, "" when unset
  std::function<bool(const std::string& path)> exists;  // a host path names something
};

// The text of each hint for these arguments ("" when it does not apply).
// A source or destination letter no setting maps:
std::string UnmappedDriveHint(const std::vector<std::string>& args, const HintHost& host);
// An argument that starts with "/" and names an existing host path:
std::string HostPathHint(const std::vector<std::string>& args, const HintHost& host);
// Where dvxtool can look into a damaged set read from the source drive:
std::string DamageHint(const std::vector<std::string>& args, const HintHost& host);

// Works the hints out for this process's arguments, environment and drives:
// the first two are raised at once, the damage hint when the run ends on
// damage.
void PrepareHostHints(int argc, const char* const* argv);

}  // namespace dvx
