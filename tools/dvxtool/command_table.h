// The dvxtool commands, one entry each. The command line parser and the
// dispatch are built from this table, and a test checks the shell
// completions against it: a new command is one entry here and its files.
#pragma once

#include <span>
#include <string_view>

#include "tools/dvxtool/commands.h"

namespace CLI {
class App;
}

namespace dvx::tool {

struct Command {
  const char* name = "";
  const char* summary = "";  // the command's line in --help
  // Command lines with what they do, shown at the end of the command's help.
  const char* examples = "";
  // Reads a set: takes SOURCE, --set, --json and --quiet.
  bool readsSet = true;
  // Adds the options of this command alone to its subcommand; those every
  // command that reads a set takes are added before.
  void (*addOptions)(CLI::App& command, Options& options) = nullptr;
  int (*run)(const Options& options) = nullptr;
};

// Every command, in the order --help lists them.
std::span<const Command> Commands();

// The command of that name, or null.
const Command* FindCommand(std::string_view name);

}  // namespace dvx::tool
