#include "session/cmdline.h"

#include <vector>

#include "console/text.h"
#include "session/options.h"

namespace dvx {
namespace {

std::string commandTail;
std::vector<std::string> arguments;

// Blanks (character 32 only) separate words; a double quote starts a run in
// which blanks are ordinary, and its closing quote ends the word at once.
std::vector<std::string> SplitTail(std::string_view tail) {
  std::vector<std::string> words;
  size_t i = 0;
  while (true) {
    while (i < tail.size() && tail[i] == ' ') ++i;
    if (i >= tail.size()) break;
    std::string word;
    while (i < tail.size() && tail[i] != ' ') {
      if (tail[i] == '"') {
        ++i;
        while (i < tail.size() && tail[i] != '"') word += tail[i++];
        if (i < tail.size()) ++i;  // the closing quote
        break;
      }
      word += tail[i++];
    }
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace

std::string BuildCommandTail(int argc, const char* const* argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg(argv[i]);
    if (i > 1) tail += ' ';
    if (arg.empty() || arg.find(' ') != std::string_view::npos) {
      tail += '"';
      tail += arg;
      tail += '"';
    } else {
      tail += arg;
    }
  }
  return Cut(tail, kCommandTailCapacity);
}

void SetCommandTail(std::string_view tail) {
  tail = UpToNul(tail.substr(0, kCommandTailCapacity));
  size_t start = tail.find_first_not_of(' ');
  commandTail = start == std::string_view::npos ? std::string() : std::string(tail.substr(start));
  arguments = SplitTail(commandTail);
}

std::string_view CommandTail() {
  return commandTail;
}

uint16_t ArgumentCount() {
  return static_cast<uint16_t>(arguments.size());
}

std::string GetArgument(uint16_t n, size_t capacity) {
  if (n == 0 || n > arguments.size()) return std::string();
  return Cut(arguments[n - 1], capacity);
}

void ParseSwitches() {
  // The tail is upper-cased in place; the arguments were split before and keep their case.
  commandTail = UpperAscii(commandTail);
  const std::string& tail = commandTail;
  auto occurs = [&](std::string_view sw) { return tail.find(sw) != std::string::npos; };
  Options.ListPause = false;
  size_t list = tail.find("/L");
  Options.ListMode = list != std::string::npos;
  if (Options.ListMode) Options.ListPause = list + 2 < tail.size() && tail[list + 2] == '+';
  Options.ShowNotices = !occurs("/N");
  Options.BeginNow = occurs("/B");
  Options.SoundOff = occurs("/S");
  Options.MakePath = occurs("/M");
}

}  // namespace dvx
