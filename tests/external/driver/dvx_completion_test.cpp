// The bash completion of dvx and dvxpack, run in bash with the two helpers
// of the bash-completion package they use replaced by minimal ones.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/shell.h"

namespace dvx::testing {
namespace {

// What the completion offers for the command line `line` (the word under
// the cursor is its last word; a line ending in a blank completes an empty
// word), one candidate per line.
std::string Complete(const std::string& file, const std::string& function,
                     const std::string& line) {
  std::string script =
      "_init_completion() { words=(\"${COMP_WORDS[@]}\"); cword=$COMP_CWORD;"
      " cur=${words[cword]}; prev=${words[cword-1]}; split=false; }\n"
      "__ltrim_colon_completions() { :; }\n"
      "_filedir() { COMPREPLY=(FILES); }\n"
      "source " +
      ShellQuote(std::string(DVX_SOURCE_DIR) + "/completions/" + file) +
      "\n"
      "COMP_LINE=" +
      ShellQuote(line) +
      "\n"
      "read -ra all <<< \"$COMP_LINE\"\n"
      "COMP_WORDS=()\n"
      "for w in \"${all[@]}\"; do [[ $w == DVX_DRIVE_* ]] || COMP_WORDS+=(\"$w\"); done\n"
      "[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')\n"
      "COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n" +
      function + "\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
  ShellOutput out = RunShell("bash -c " + ShellQuote(script));
  EXPECT_EQ(out.exitCode, 0) << out.out;
  return out.out;
}

TEST(DvxCompletion, SwitchesDrivesAndHostOptions) {
  struct Case {
    const char* line;
    const char* offered;
  };
  const Case cases[] = {
      {"dvx A: /", "/L\n/L+\n/B\n/S\n/N\n/M\n"},
      {"dvx A: /l", "/L\n/L+\n"},
      {"dvx --", "--help\n--version\n"},
      {"dvx ", "C:\n"},
      {"DVX_DRIVE_A=disk1.img:disk2.img DVX_DRIVE_E=out dvx ", "C:\nA:\nE:\n"},
      {"DVX_DRIVE_A=x dvx a", "A:\n"},
      {"DVX_DRIVE_A=x dvx A: ", "C:\nA:\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Complete("dvx.bash", "_dvx", c.line), c.offered) << c.line;
  }
}

TEST(DvxpackCompletion, OffersDosNames) {
  EXPECT_EQ(Complete("dvxpack.bash", "_dvxpack", "dvxpack --do"), "--dos-names\n");
}

}  // namespace
}  // namespace dvx::testing
