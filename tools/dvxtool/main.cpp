// dvxtool: lists, tests, extracts and converts archive sets from scripts,
// never waiting for a key.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/printable.h"
#include "tools/dvxtool/cli.h"
#include "tools/dvxtool/command_table.h"
#include "tools/dvxtool/sources.h"

namespace {

using dvx::tool::Command;
using dvx::tool::Options;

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
  } catch (const CLI::CallForHelp&) {
    const std::string text = dvx::tool::WrappedHelp(app, dvx::tool::HelpWidth());
    std::fwrite(text.data(), 1, text.size(), stdout);
    return dvx::tool::kExitOk;
  } catch (const CLI::CallForAllHelp&) {
    const std::string text = dvx::tool::WrappedHelp(app, dvx::tool::HelpWidth());
    std::fwrite(text.data(), 1, text.size(), stdout);
    return dvx::tool::kExitOk;
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return Usage(std::string(e.what()) + " (try --help)");
  }
  return std::nullopt;
}

// extract takes file names after the sources, as archivers do: once an
// argument names a readable source, the first one after it that names
// nothing here begins the names.
void TakeTrailingNames(Options& options) {
  bool sourceSeen = false;
  for (size_t i = 0; i < options.sources.size(); ++i) {
    if (dvx::tool::NamesSource(options.sources[i])) {
      sourceSeen = true;
    } else if (sourceSeen) {
      options.patterns.assign(options.sources.begin() + static_cast<long>(i),
                              options.sources.end());
      options.sources.resize(i);
      return;
    }
  }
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
  dvx::tool::BuildParser(app, options);
  if (std::optional<int> rc = Parse(app, std::move(words.args))) return *rc;
  const Command& command = Chosen(app);
  const bool extract = std::string_view(command.name) == "extract";
  if (words.patternsGiven && !extract) return Usage("only extract takes patterns after --");
  if (extract && !words.patternsGiven) {
    TakeTrailingNames(options);
    options.namesWithoutDash = true;
  }
  return command.run(options);
}
