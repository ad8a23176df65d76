// The dvxtool command table against the shell completions: bash and zsh
// offer every command of the table, and nothing they treat as a command is
// missing from it.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tools/dvxtool/command_table.h"

namespace dvx::tool {
namespace {

std::string ReadSource(const std::string& path) {
  std::ifstream in(std::string(DVX_SOURCE_DIR) + "/" + path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::set<std::string> TableNames() {
  std::set<std::string> names;
  for (const Command& command : Commands()) names.insert(command.name);
  return names;
}

// Every first capture of `pattern` in `text`.
std::set<std::string> Captures(const std::string& text, const std::string& pattern) {
  std::set<std::string> found;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it) {
    found.insert((*it)[1].str());
  }
  return found;
}

// The text from the line that starts with `opening` to the next line that
// is `closing` (both trimmed of their indent).
std::string Block(const std::string& text, const std::string& opening, const std::string& closing) {
  std::istringstream lines(text);
  std::string line;
  std::string block;
  bool inside = false;
  while (std::getline(lines, line)) {
    const std::string trimmed = line.substr(std::min(line.find_first_not_of(' '), line.size()));
    if (!inside && trimmed.rfind(opening, 0) == 0) {
      inside = true;
    } else if (inside && trimmed == closing) {
      return block;
    } else if (inside) {
      block += trimmed + "\n";
    }
  }
  return "";
}

// The labels of a shell case block: "list|test) ;;" gives list and test;
// the catch-all "*)" is no command.
std::set<std::string> CaseLabels(const std::string& block) {
  std::set<std::string> labels;
  for (const std::string& alternatives : Captures(block, R"((?:^|\n)([a-z|]+)\))")) {
    std::istringstream words(alternatives);
    std::string word;
    while (std::getline(words, word, '|')) labels.insert(word);
  }
  return labels;
}

std::set<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::set<std::string> words;
  for (std::string word; in >> word;) words.insert(word);
  return words;
}

TEST(DvxtoolCommandTable, EveryEntryIsWholeAndFoundByName) {
  ASSERT_FALSE(Commands().empty());
  for (const Command& command : Commands()) {
    SCOPED_TRACE(command.name);
    EXPECT_NE(std::string(command.name), "");
    EXPECT_NE(std::string(command.summary), "");
    EXPECT_NE(std::string(command.examples), "") << "every command's help ends with examples";
    EXPECT_NE(command.addOptions, nullptr);
    EXPECT_NE(command.run, nullptr);
    EXPECT_EQ(FindCommand(command.name), &command);
  }
  EXPECT_EQ(TableNames().size(), Commands().size()) << "a name given twice";
  EXPECT_EQ(FindCommand("--help"), nullptr);
  EXPECT_EQ(FindCommand(""), nullptr);
}

TEST(DvxtoolCommandTable, TheBashCompletionOffersEveryCommand) {
  const std::string bash = ReadSource("completions/dvxtool.bash");
  ASSERT_FALSE(bash.empty());
  const std::set<std::string> lists = Captures(bash, R"(local commands='([^']*)')");
  ASSERT_EQ(lists.size(), 1u) << "one \"local commands=\" line";
  EXPECT_EQ(Words(*lists.begin()), TableNames()) << "the words after \"local commands=\"";
  for (const std::string& label : CaseLabels(Block(bash, "case $command in", "esac"))) {
    EXPECT_TRUE(FindCommand(label)) << "options completed for \"" << label << "\"";
  }
}

TEST(DvxtoolCommandTable, TheZshCompletionOffersEveryCommand) {
  const std::string zsh = ReadSource("completions/_dvxtool");
  ASSERT_FALSE(zsh.empty());
  const std::set<std::string> offered =
      Captures(Block(zsh, "commands=(", ")"), R"('([^:']+):[^']*')");
  EXPECT_EQ(offered, TableNames()) << "the entries of \"commands=(\"";
  std::set<std::string> labels = CaseLabels(Block(zsh, "case $words[2] in", "esac"));
  EXPECT_EQ(labels, TableNames()) << "the commands whose options are completed";
}

TEST(DvxtoolCommandTable, TheManPageHasEveryCommandAndItsExamples) {
  const std::string man = ReadSource("man/dvxtool.1.scd");
  ASSERT_FALSE(man.empty());
  const size_t examples = man.find("\n# EXAMPLES\n");
  ASSERT_NE(examples, std::string::npos);
  const std::string shown = man.substr(examples, man.find("\n# ", examples + 1) - examples);
  for (const Command& command : Commands()) {
    SCOPED_TRACE(command.name);
    EXPECT_NE(man.find(std::string("\n*") + command.name + "*"), std::string::npos)
        << "described under COMMANDS";
    EXPECT_NE(shown.find(std::string("$ dvxtool ") + command.name + " "), std::string::npos)
        << "shown under EXAMPLES";
  }
}

}  // namespace
}  // namespace dvx::tool
