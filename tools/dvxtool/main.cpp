// dvxtool: lists, tests, extracts and converts archive sets from scripts,
// never waiting for a key.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dvx_version.h"
#include "platform/text/printable.h"
#include "tools/dvxtool/command_table.h"

namespace {

using dvx::tool::Command;
using dvx::tool::Options;

constexpr char kSourceHelp[] =
    "a folder holding the volumes (NAME.V01, NAME.V02, ...), volume files in any order, "
    "floppy or disk images (also as a ':' list), or an archive holding volumes or images "
    "(zip, tar, tar.gz, 7z, iso, ...)";

constexpr char kExitCodes[] =
    "Exit codes: 0 success; 1 damage, a missing volume or a file not written; 2 a bad "
    "command line or a source that cannot be read.";

int Usage(const std::string& message) {
  std::fprintf(stderr, "dvxtool: %s\n", dvx::platform::PrintableText(message).c_str());
  return dvx::tool::kExitUsage;
}

// The words for the parser, and the file patterns of extract: everything
// after "--", never an option.
struct Words {
  std::vector<std::string> args;
  bool patternsGiven = false;
};

Words SplitPatterns(int argc, char** argv, Options& options) {
  Words words;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (!words.patternsGiven && arg == "--") {
      words.patternsGiven = true;
    } else if (words.patternsGiven) {
      options.patterns.push_back(arg);
    } else {
      words.args.push_back(arg);
    }
  }
  return words;
}

void AddCommon(CLI::App* command, Options& options) {
  command->add_option("SOURCE", options.sources, kSourceHelp)->required();
  command->add_option("--set", options.setName, "the set to read when a source holds several");
  command->add_option("--map", options.maps,
                      "IMAGE=MAPFILE: read the raw image IMAGE with the damage the GNU ddrescue "
                      "mapfile MAPFILE records (one beside it, IMAGE.map, is found alone)");
  command->add_flag("--json", options.json, "print one JSON document on standard output");
  command->add_flag("-q,--quiet", options.quiet, "no progress line, no chatter");
}

// One subcommand for every command of the table.
void AddCommands(CLI::App& app, Options& options) {
  app.set_version_flag("--version", std::string("dvxtool ") + DVX_VERSION);
  app.require_subcommand(1);
  app.footer(kExitCodes);
  for (const Command& command : dvx::tool::Commands()) {
    CLI::App* sub = app.add_subcommand(command.name, command.summary);
    AddCommon(sub, options);
    command.addOptions(*sub, options);
  }
}

// Returns the exit code when the run ends here: help or the version shown,
// or a bad command line.
std::optional<int> Parse(CLI::App& app, std::vector<std::string> args) {
  if (!args.empty() && !args[0].empty() && args[0][0] != '-' &&
      dvx::tool::FindCommand(args[0]) == nullptr) {
    return Usage("unknown command \"" + args[0] + "\" (try --help)");
  }
  try {
    std::reverse(args.begin(), args.end());  // CLI11 takes them last first
    app.parse(args);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return Usage(std::string(e.what()) + " (try --help)");
  }
  return std::nullopt;
}

// The command the parser chose (it requires one).
const Command& Chosen(const CLI::App& app) {
  const CLI::App* sub = app.get_subcommands().front();
  return *dvx::tool::FindCommand(sub->get_name());
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  Words words = SplitPatterns(argc, argv, options);
  CLI::App app{"dvxtool: list, test, extract and convert DVX archive sets.", "dvxtool"};
  AddCommands(app, options);
  if (std::optional<int> rc = Parse(app, std::move(words.args))) return *rc;
  const Command& command = Chosen(app);
  if (words.patternsGiven && std::string_view(command.name) != "extract") {
    return Usage("only extract takes patterns after --");
  }
  return command.run(options);
}
