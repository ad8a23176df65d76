#include "tools/dvxtool/cli.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <sstream>

#include "dvx_version.h"
#include "tools/dvxtool/command_table.h"
#include "tools/dvxtool/host_paths.h"

namespace dvx::tool {
namespace {

std::string SourceHelp() {
  return std::string(
             "a folder holding the volumes (NAME.V01, NAME.V02, ...), disk images or archives; "
             "volume files in any order; floppy or disk images (also as a '") +
         SourceListSeparator() +
         "' list); or an archive holding volumes or images (zip, tar, tar.gz, 7z, iso, ...)";
}

constexpr char kExitCodes[] =
    "Exit codes: 0 success; 1 damage, a missing volume or a file not written; 2 a bad "
    "command line or a source that cannot be read.\n\n"
    "dvxtool help COMMAND (or dvxtool COMMAND --help) shows a command's options and examples.";

void AddCommon(CLI::App* command, Options& options) {
  command->add_option("SOURCE", options.sources, SourceHelp())->required();
  command->add_option("--set", options.setName, "the set to read when a source holds several");
  command->add_option("--map", options.maps,
                      "IMAGE=MAPFILE: read the raw image IMAGE with the damage the GNU ddrescue "
                      "mapfile MAPFILE records (one beside it, IMAGE.map, is found alone)");
  command->add_flag("--json", options.json, "print one JSON document on standard output");
  command->add_flag("-q,--quiet", options.quiet, "no progress line, no chatter");
}

// Where the description of a CLI11 option or command line begins: after
// the indented name and a gap of two spaces or more; 0 when there is none.
size_t DescriptionColumn(const std::string& line) {
  size_t name = line.find_first_not_of(' ');
  if (name == std::string::npos || name == 0) return 0;
  size_t gap = line.find("  ", name);
  if (gap == std::string::npos) return 0;
  size_t text = line.find_first_not_of(' ', gap);
  return text == std::string::npos ? 0 : text;
}

std::string WrapLine(const std::string& line, size_t width) {
  if (line.size() <= width) return line + "\n";
  size_t indent = DescriptionColumn(line);
  if (indent == 0 || indent > width * 2 / 3) indent = line.find_first_not_of(' ');
  std::string out;
  std::string rest = line;
  while (rest.size() > width) {
    size_t cut = rest.rfind(' ', width);
    if (cut == std::string::npos || cut <= indent) cut = rest.find(' ', width);
    if (cut == std::string::npos) break;
    out += rest.substr(0, cut) + "\n";
    size_t next = rest.find_first_not_of(' ', cut);
    if (next == std::string::npos) {
      rest.clear();
      break;
    }
    rest = std::string(indent, ' ') + rest.substr(next);
  }
  return rest.empty() ? out : out + rest + "\n";
}

}  // namespace

void BuildParser(CLI::App& app, Options& options) {
  app.set_version_flag("--version", std::string("dvxtool ") + DVX_VERSION);
  app.require_subcommand(1);
  app.footer(kExitCodes);
  for (const Command& command : Commands()) {
    CLI::App* sub = app.add_subcommand(command.name, command.summary);
    if (command.readsSet) AddCommon(sub, options);
    command.addOptions(*sub, options);
    if (command.examples[0] != '\0') sub->footer(std::string("Examples:\n") + command.examples);
  }
}

std::string Wrap(const std::string& text, size_t width) {
  std::istringstream lines(text);
  std::string out;
  for (std::string line; std::getline(lines, line);) out += WrapLine(line, width);
  return out;
}

std::string WrappedHelp(const CLI::App& app, size_t width) {
  return Wrap(app.help(), width);
}

std::string HelpText(const std::string& command, size_t width) {
  Options options;
  CLI::App app{"dvxtool: list, test, extract and convert DVX archive sets.", "dvxtool"};
  BuildParser(app, options);
  if (command.empty()) return WrappedHelp(app, width);
  if (FindCommand(command) == nullptr) return "";
  return Wrap(app.get_subcommand(command)->help("dvxtool"), width);
}

size_t HelpWidth() {
  size_t columns = 0;
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    columns = size.ws_col;
  } else if (const char* env = std::getenv("COLUMNS")) {
    columns = std::strtoul(env, nullptr, 10);
  }
  if (columns == 0) columns = 80;
  return std::clamp<size_t>(columns, 40, 100);
}

}  // namespace dvx::tool
