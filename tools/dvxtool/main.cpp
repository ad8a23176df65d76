// dvxtool: lists, tests, extracts and converts archive sets from scripts,
// never waiting for a key.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "dvx_version.h"
#include "tools/dvxtool/commands.h"

namespace {

using dvx::tool::Options;
using dvx::tool::Overwrite;

constexpr char kSourceHelp[] =
    "a folder holding the volumes (NAME.V01, NAME.V02, ...), volume files in any order, "
    "floppy or disk images (also as a ':' list), or an archive holding volumes or images "
    "(zip, tar, tar.gz, 7z, iso, ...)";

void AddCommon(CLI::App* command, Options& options) {
  command->add_option("SOURCE", options.sources, kSourceHelp)->required();
  command->add_option("--set", options.setName, "the set to read when a source holds several");
  command->add_flag("--json", options.json, "print one JSON document on standard output");
  command->add_flag("-q,--quiet", options.quiet, "no progress line, no chatter");
}

bool IsCommand(const std::string& word) {
  return word == "list" || word == "test" || word == "extract" || word == "convert";
}

}  // namespace

int main(int argc, char** argv) {
  // Everything after "--" is a file pattern of extract, never an option.
  std::vector<std::string> args;
  Options options;
  bool patternsGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (!patternsGiven && arg == "--") {
      patternsGiven = true;
    } else if (patternsGiven) {
      options.patterns.push_back(arg);
    } else {
      args.push_back(arg);
    }
  }

  CLI::App app{"dvxtool: list, test, extract and convert DVX archive sets.", "dvxtool"};
  app.set_version_flag("--version", std::string("dvxtool ") + DVX_VERSION);
  app.require_subcommand(1);
  app.footer(
      "Exit codes: 0 success; 1 damage, a missing volume or a file not written; 2 a bad "
      "command line or a source that cannot be read.");

  CLI::App* list = app.add_subcommand(
      "list", "List the files of a set: name, size, date and time, first volume, stored size.");
  AddCommon(list, options);
  CLI::App* test = app.add_subcommand(
      "test",
      "Read and decode every block, writing nothing, and say what a salvage would restore; "
      "exit 1 on any damage.");
  AddCommon(test, options);
  CLI::App* extract = app.add_subcommand(
      "extract",
      "Restore the files of a set (all, or those matching the PATTERNs given after --: "
      "dvxtool extract SOURCE... -- PATTERN...) with their "
      "dates and times.");
  AddCommon(extract, options);
  extract->add_option("-C,--directory", options.directory, "the destination (default: .)");
  std::string overwrite = "never";
  extract
      ->add_option("--overwrite", overwrite,
                   "an existing file: never replaced (default), always, or when older than "
                   "the archived one")
      ->check(CLI::IsMember({"never", "always", "older"}));
  extract->add_flag("--stdout", options.toStdout,
                    "write the one selected file's bytes to standard output");
  extract->add_flag("--salvage", options.salvage,
                    "go on past damage and missing volumes: write every file that can be "
                    "saved, at full length with zeros where bytes are lost");
  extract->add_flag("--no-holes", options.noHoles,
                    "with --salvage, write only the files that are whole");
  CLI::App* convert = app.add_subcommand(
      "convert", "Write the files of a set as a .tar, .tar.gz, .tar.xz, .zip or .7z archive.");
  AddCommon(convert, options);
  convert->add_option("-o,--output", options.output, "the archive to write")->required();

  if (!args.empty() && !args[0].empty() && args[0][0] != '-' && !IsCommand(args[0])) {
    std::fprintf(stderr, "dvxtool: unknown command \"%s\" (try --help)\n", args[0].c_str());
    return dvx::tool::kExitUsage;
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
    std::fprintf(stderr, "dvxtool: %s (try --help)\n", e.what());
    return dvx::tool::kExitUsage;
  }
  auto usage = [](const std::string& message) {
    std::fprintf(stderr, "dvxtool: %s\n", message.c_str());
    return dvx::tool::kExitUsage;
  };
  if (patternsGiven && !extract->parsed()) return usage("only extract takes patterns after --");
  if (options.toStdout && options.json) return usage("--stdout and --json cannot go together");
  if (options.toStdout && options.salvage) {
    return usage("--stdout and --salvage cannot go together");
  }
  if (options.noHoles && !options.salvage) return usage("--no-holes needs --salvage");
  options.overwrite = overwrite == "always"  ? Overwrite::kAlways
                      : overwrite == "older" ? Overwrite::kOlder
                                             : Overwrite::kNever;
  if (list->parsed()) return dvx::tool::RunList(options);
  if (test->parsed()) return dvx::tool::RunTest(options);
  if (extract->parsed()) return dvx::tool::RunExtract(options);
  return dvx::tool::RunConvert(options);
}
