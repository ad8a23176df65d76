#include "tools/dvxtool/command_table.h"

#include <CLI/CLI.hpp>

namespace dvx::tool {
namespace {

void NoOptions(CLI::App&, Options&) {}

void ExtractOptions(CLI::App& extract, Options& options) {
  extract.add_option("-C,--directory", options.directory, "the destination (default: .)");
  extract
      .add_option_function<std::string>(
          "--overwrite",
          [&options](const std::string& when) {
            options.overwrite = when == "always"  ? Overwrite::kAlways
                                : when == "older" ? Overwrite::kOlder
                                                  : Overwrite::kNever;
          },
          "an existing file: never replaced (default), always, or when older than "
          "the archived one")
      ->check(CLI::IsMember({"never", "always", "older"}));
  extract.add_flag("--stdout", options.toStdout,
                   "write the one selected file's bytes to standard output");
  extract.add_flag("--salvage", options.salvage,
                   "go on past damage and missing volumes: write every file that can be "
                   "saved, at full length with zeros where bytes are lost");
  extract.add_flag("--no-holes", options.noHoles,
                   "with --salvage, write only the files that are whole");
  extract.add_flag("-v,--verbose", options.verbose, "list every file written or kept");
}

void ConvertOptions(CLI::App& convert, Options& options) {
  convert.add_option("-o,--output", options.output, "the archive to write")->required();
  convert
      .add_option_function<std::string>(
          "--overwrite",
          [&options](const std::string& when) {
            options.overwrite = when == "always" ? Overwrite::kAlways : Overwrite::kNever;
          },
          "an existing OUT: never replaced (default) or always")
      ->check(CLI::IsMember({"never", "always"}));
  convert.add_flag("-v,--verbose", options.verbose, "list every file put in the archive");
}

constexpr Command kCommands[] = {
    {"list", "List the files of a set: name, size, date and time, first volume, stored size.",
     NoOptions, RunList},
    {"test",
     "Read and decode every block, writing nothing, and say what a salvage would restore; "
     "exit 1 on any damage.",
     NoOptions, RunTest},
    {"extract",
     "Restore the files of a set (all, or those matching the PATTERNs given after --: "
     "dvxtool extract SOURCE... -- PATTERN...) with their dates and times.",
     ExtractOptions, RunExtract},
    {"convert", "Write the files of a set as a .tar, .tar.gz, .tar.xz, .zip or .7z archive.",
     ConvertOptions, RunConvert},
};

}  // namespace

std::span<const Command> Commands() {
  return kCommands;
}

const Command* FindCommand(std::string_view name) {
  for (const Command& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

}  // namespace dvx::tool
