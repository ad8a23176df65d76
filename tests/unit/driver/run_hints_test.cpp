// The hints written after a run and the host's own --help and --version:
// exact texts, worked out from the arguments and a host given by the test.
#include "driver/run_hints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "driver/host_requests.h"
#include "platform/terminal/host_hints.h"

namespace dvx {
namespace {

// C: is mapped; A: too when it has a setting; the paths in `paths` exist.
struct FakeHost {
  std::map<char, std::string> settings;
  std::set<std::string> paths;

  HintHost Host() const {
    HintHost host;
    host.mapped = [this](char letter) { return letter == 'C' || settings.count(letter) != 0; };
    host.setting = [this](char letter) {
      auto it = settings.find(letter);
      return it == settings.end() ? std::string() : it->second;
    };
    host.exists = [this](const std::string& path) { return paths.count(path) != 0; };
    return host;
  }
};

TEST(RunHints, UnmappedDrive) {
  struct Case {
    std::vector<std::string> args;
    std::map<char, std::string> settings;
    std::string hint;
  };
  const std::string a =
      "dvx: A: is not mapped: set DVX_DRIVE_A to a folder, an image or a ':' list of images\n";
  const std::string e =
      "dvx: E: is not mapped: set DVX_DRIVE_E to a folder, an image or a ':' list of images\n";
  const Case cases[] = {
      {{}, {}, ""},                                    // the help: no drive read
      {{"A:"}, {}, a},                                 // the source
      {{"a:\\SETS\\"}, {}, a},                         // lower case, with a folder
      {{"A:"}, {{'A', "/mnt"}}, ""},                   // mapped
      {{"VX"}, {}, ""},                                // the current drive
      {{"A:", "E:\\OUT"}, {{'A', "/mnt"}}, e},         // the destination
      {{"A:", "E:\\OUT"}, {}, a + e},                  // both
      {{"A:", "A:\\OUT"}, {}, a},                      // one letter once
      {{"A:", "E:\\OUT", "/L"}, {{'A', "/mnt"}}, ""},  // a listing has no destination
      {{"A:", "/E:"}, {{'A', "/mnt"}}, ""},            // switches, not a destination
  };
  for (const Case& c : cases) {
    FakeHost fake{c.settings, {}};
    EXPECT_EQ(UnmappedDriveHint(c.args, fake.Host()), c.hint) << ::testing::PrintToString(c.args);
  }
}

TEST(RunHints, HostPathReadAsSwitches) {
  FakeHost fake{{{'A', "/media/floppy"}, {'D', "/srv"}},
                {"/home/me/OUT", "/home/me/it's here", "/tmp", "/M", "/L+"}};
  struct Case {
    std::vector<std::string> args;
    std::string hint;
  };
  const Case cases[] = {
      {{"A:", "/home/me/OUT"},
       "dvx: /home/me/OUT is a host path, but dvx reads a word that starts with \"/\" as DOS "
       "switches, so the files are restored into the current directory\n"
       "dvx: name it through a drive letter instead: DVX_DRIVE_E=/home/me/OUT dvx A: E:\n"},
      {{"A:", "/home/me/OUT", "/L"},
       "dvx: /home/me/OUT is a host path, but dvx reads a word that starts with \"/\" as DOS "
       "switches\n"
       "dvx: name it through a drive letter instead: DVX_DRIVE_E=/home/me/OUT dvx A: E: /L\n"},
      {{"/tmp", "/home/me/it's here", "/S"},
       "dvx: /tmp is a host path, but dvx reads a word that starts with \"/\" as DOS switches\n"
       "dvx: '/home/me/it'\\''s here' is a host path, but dvx reads a word that starts with "
       "\"/\" as DOS switches, so the files are restored into the current directory\n"
       "dvx: name it through a drive letter instead: DVX_DRIVE_E=/tmp "
       "DVX_DRIVE_F='/home/me/it'\\''s here' dvx E: F: /S\n"},
      {{"A:", "C:\\OUT", "/M"}, ""},     // "/M" is a switch, even where /M exists
      {{"A:", "/L+"}, ""},               // so is "/L+"
      {{"A:", "/home/me/MISSING"}, ""},  // nothing of that name on the host
      {{"E:", "/home/me/OUT"},           // a letter the command uses is not offered
       "dvx: /home/me/OUT is a host path, but dvx reads a word that starts with \"/\" as DOS "
       "switches, so the files are restored into the current directory\n"
       "dvx: name it through a drive letter instead: DVX_DRIVE_F=/home/me/OUT dvx E: F:\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HostPathHint(c.args, fake.Host()), c.hint) << ::testing::PrintToString(c.args);
  }
}

TEST(RunHints, DamagePointsToDvxtoolOnTheSourceDrive) {
  FakeHost fake{{{'A', "/media/disk 1.img:/media/disk2.img"}}, {}};
  EXPECT_EQ(DamageHint({"A:"}, fake.Host()),
            "dvx: the run ended on damage in the set; dvxtool tells what is whole and saves what "
            "can be read:\n"
            "  dvxtool test '/media/disk 1.img:/media/disk2.img'\n"
            "  dvxtool extract --salvage -C SALVAGED '/media/disk 1.img:/media/disk2.img'\n");
  EXPECT_EQ(DamageHint({"SETS\\VX"}, fake.Host()),
            "dvx: the run ended on damage in the set; dvxtool tells what is whole and saves what "
            "can be read:\n"
            "  dvxtool test .\n"
            "  dvxtool extract --salvage -C SALVAGED .\n");
  EXPECT_EQ(DamageHint({"B:"}, fake.Host()), "");  // unmapped: no set was read
  EXPECT_EQ(DamageHint({}, fake.Host()), "");
}

TEST(RunHints, OnlyRaisedHintsWithATextAreWritten) {
  using platform::HostHint;
  platform::ResetHostHintsForTests();
  platform::SetHostHintText(HostHint::UnmappedDrive, "one\n");
  platform::SetHostHintText(HostHint::EndedOnDamage, "three\n");
  platform::RaiseHostHint(HostHint::HostPathAsSwitches);  // no text: nothing
  platform::RaiseHostHint(HostHint::EndedOnDamage);
  char out[64];
  EXPECT_EQ(std::string(out, platform::HostHintsText(out, sizeof out)), "three\n");
  platform::RaiseHostHint(HostHint::UnmappedDrive);
  EXPECT_EQ(std::string(out, platform::HostHintsText(out, sizeof out)), "one\nthree\n");
  platform::ResetHostHintsForTests();
  EXPECT_EQ(platform::HostHintsText(out, sizeof out), 0u);
}

TEST(HostRequests, OnlyAsTheOnlyArgument) {
  const char* help[] = {"dvx", "--help"};
  const char* version[] = {"dvx", "--version"};
  const char* withSource[] = {"dvx", "A:", "--help"};
  const char* upper[] = {"dvx", "--HELP"};
  EXPECT_EQ(HostRequestOf(2, help), HostRequest::Help);
  EXPECT_EQ(HostRequestOf(2, version), HostRequest::Version);
  EXPECT_EQ(HostRequestOf(3, withSource), HostRequest::None);
  EXPECT_EQ(HostRequestOf(2, upper), HostRequest::None);
  EXPECT_EQ(HostRequestOf(1, help), HostRequest::None);
}

TEST(HostRequests, HelpIsTheBoxInUtf8) {
  std::string text = HostRequestText(HostRequest::Help);
  EXPECT_TRUE(text.starts_with("╔════════════════════════════ DVX Help ═══"));
  EXPECT_NE(text.find("║ Enter DVX <Source> <Path> </L{+}/B/S/N/M>"), std::string::npos);
  EXPECT_TRUE(text.ends_with(" Comments and suggestions appreciated ══════════════╝\n"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 20);
  EXPECT_TRUE(HostRequestText(HostRequest::Version).starts_with("dvx "));
}

}  // namespace
}  // namespace dvx
