// The dvxtool command line: the parser built from the command table, and the
// help it shows, wrapped to the terminal.
#pragma once

#include <string>

#include "tools/dvxtool/commands.h"

namespace CLI {
class App;
}

namespace dvx::tool {

// Adds one subcommand for every command of the table, each with its options
// writing into `options`.
void BuildParser(CLI::App& app, Options& options);

// The help of `command` (empty: of dvxtool), wrapped to `width` columns.
// Empty when there is no such command.
std::string HelpText(const std::string& command, size_t width);

// The help `app` shows now (that of the subcommand chosen, if any), wrapped.
std::string WrappedHelp(const CLI::App& app, size_t width);

// The columns of the terminal on standard output (COLUMNS when it is none,
// else 80), kept between 40 and 100 so that lines stay readable.
size_t HelpWidth();

// Each line of `text` longer than `width` broken at spaces; the lines it
// goes on in start under the column where its description began (CLI11's
// option and command lines) or under its own indent.
std::string Wrap(const std::string& text, size_t width);

}  // namespace dvx::tool
