#include "driver/run_hints.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "platform/dos_host/drives.h"
#include "platform/terminal/host_hints.h"
#include "platform/text/ascii.h"

namespace dvx {
namespace {

constexpr char kCurrentDrive = 'C';

// The drive an argument names: its "X:" prefix, else the current drive.
char DriveLetterOf(std::string_view arg) {
  if (arg.size() >= 2 && arg[1] == ':') {
    char letter = platform::UpperAscii(arg[0]);
    if (letter >= 'A' && letter <= 'Z') return letter;
  }
  return kCurrentDrive;
}

// The program finds "/L" anywhere in the upper-cased command tail.
bool ListMode(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg.find("/L") != std::string::npos || arg.find("/l") != std::string::npos) return true;
  }
  return false;
}

bool HasDestination(const std::vector<std::string>& args) {
  return args.size() >= 2 && !args[1].starts_with('/') && !ListMode(args);
}

// A word made of the program's own switches ("/M", "/L+/B", ...) is meant
// as switches even where a host path of that name exists.
bool IsSwitchWord(std::string_view arg) {
  if (arg.size() < 2) return false;
  for (size_t i = 0; i < arg.size(); ++i) {
    if (arg[i] != '/') return false;
    if (++i >= arg.size()) return false;
    char letter = platform::UpperAscii(arg[i]);
    if (std::string_view("LBSNM").find(letter) == std::string_view::npos) return false;
    if (letter == 'L' && i + 1 < arg.size() && arg[i + 1] == '+') ++i;
  }
  return true;
}

bool IsHostPath(std::string_view arg, const HintHost& host) {
  return arg.size() > 1 && arg[0] == '/' && !IsSwitchWord(arg) && host.exists(std::string(arg));
}

// A word as a POSIX shell reads it back: bare when it holds only characters
// no shell treats specially, else between single quotes.
std::string ShellWord(std::string_view word) {
  bool bare = !word.empty();
  for (char ch : word) {
    bool plain = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                 std::string_view("@%+=:,./_-").find(ch) != std::string_view::npos;
    bare = bare && plain;
  }
  if (bare) return std::string(word);
  std::string quoted = "'";
  for (char ch : word) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return quoted + "'";
}

// The letters from D: on that neither a drive nor an argument uses.
std::vector<char> FreeLetters(const std::vector<std::string>& args, const HintHost& host) {
  std::vector<char> free;
  for (char letter = 'D'; letter <= 'Z'; ++letter) {
    bool used = host.mapped(letter) || !host.setting(letter).empty();
    for (const std::string& arg : args)
      used = used || (arg.size() >= 2 && DriveLetterOf(arg) == letter);
    if (!used) free.push_back(letter);
  }
  return free;
}

}  // namespace

std::string UnmappedDriveHint(const std::vector<std::string>& args, const HintHost& host) {
  if (args.empty()) return "";
  std::vector<char> letters = {DriveLetterOf(args[0])};
  if (HasDestination(args) && DriveLetterOf(args[1]) != letters[0]) {
    letters.push_back(DriveLetterOf(args[1]));
  }
  std::string text;
  for (char letter : letters) {
    if (host.mapped(letter)) continue;
    text += std::string("dvx: ") + letter + ": is not mapped: set DVX_DRIVE_" + letter +
            " to a folder, an image or a ':' list of images\n";
  }
  return text;
}

std::string HostPathHint(const std::vector<std::string>& args, const HintHost& host) {
  std::string text;
  std::vector<char> free = FreeLetters(args, host);
  std::string settings;
  std::string command = "dvx";
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!IsHostPath(arg, host)) {
      command += " " + ShellWord(arg);
      continue;
    }
    text += "dvx: " + ShellWord(arg) +
            " is a host path, but dvx reads a word that starts with \"/\" as DOS switches";
    text += i == 1 && !ListMode(args) ? ", so the files are restored into the current directory\n"
                                      : "\n";
    if (free.empty()) return text;
    char letter = free.front();
    free.erase(free.begin());
    settings += std::string("DVX_DRIVE_") + letter + "=" + ShellWord(arg) + " ";
    command += std::string(" ") + letter + ":";
  }
  if (text.empty()) return "";
  return text + "dvx: name it through a drive letter instead: " + settings + command + "\n";
}

std::string DamageHint(const std::vector<std::string>& args, const HintHost& host) {
  if (args.empty()) return "";
  char letter = DriveLetterOf(args[0]);
  std::string source = host.setting(letter);
  if (source.empty() && letter == kCurrentDrive) source = ".";
  if (source.empty()) return "";
  return "dvx: the run ended on damage in the set; dvxtool tells what is whole and saves what "
         "can be read:\n"
         "  dvxtool test " +
         ShellWord(source) + "\n  dvxtool extract --salvage -C SALVAGED " + ShellWord(source) +
         "\n";
}

void PrepareHostHints(int argc, const char* const* argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  HintHost host;
  host.mapped = [](char letter) {
    return platform::DriveOf(static_cast<uint8_t>(letter - 'A' + 1)) != nullptr;
  };
  host.setting = [](char letter) {
    std::string name = std::string("DVX_DRIVE_") + letter;
    const char* value = std::getenv(name.c_str());
    return std::string(value != nullptr ? value : "");
  };
  host.exists = [](const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
  };
  using platform::HostHint;
  platform::SetHostHintText(HostHint::UnmappedDrive, UnmappedDriveHint(args, host));
  platform::SetHostHintText(HostHint::HostPathAsSwitches, HostPathHint(args, host));
  platform::SetHostHintText(HostHint::EndedOnDamage, DamageHint(args, host));
  platform::RaiseHostHint(HostHint::UnmappedDrive);
  platform::RaiseHostHint(HostHint::HostPathAsSwitches);
}

}  // namespace dvx
