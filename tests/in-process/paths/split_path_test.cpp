#include <gtest/gtest.h>

#include <filesystem>

#include "dos/dos.h"
#include "driver/run.h"
#include "paths/destination.h"
#include "paths/path_text.h"
#include "paths/source.h"
#include "session/cmdline.h"
#include "session/session.h"
#include "tests/fixtures/host_fixture.h"

namespace dvx {
namespace {

TEST(SplitPath, Table) {
  struct Case {
    const char* path;
    const char* drive;
    const char* directory;
    const char* name;
    const char* extension;
  };
  const Case cases[] = {
      {"a:\\arc\\Backup.V07", "A:", "\\ARC\\", "BACKUP", ".V07"},
      {"B:SET", "B:", "", "SET", ""},
      {"\\ARC\\", "", "\\ARC\\", "", ""},
      {"LONGARCHIVE", "", "", "LONGARCH", ""},
      {"A:", "A:", "", "", ""},
      {"A:\\", "A:", "\\", "", ""},
      {"A:.V01", "A:", "", "", ".V01"},
      {"A:BACKUP.V03", "A:", "", "BACKUP", ".V03"},
      {"A:\\SETS.OLD\\BACKUP", "A:", "\\SETS.OLD\\", "BACKUP", ""},  // dot in the directory
      {"A:\\SETS.OLD\\BACKUP.V07", "A:", "\\SETS.OLD\\", "BACKUP", ".V07"},
      {"SETS\\BACKUP", "", "SETS\\", "BACKUP", ""},
      {"*", "", "", "*", ""},
      {"A:*.*", "A:", "", "*", ".*"},
      {"X.LONGEXT", "", "", "X", ".LON"},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    PathParts p = SplitPath(c.path);
    EXPECT_EQ(p.drive, c.drive) << c.path;
    EXPECT_EQ(p.directory, c.directory) << c.path;
    EXPECT_EQ(p.name, c.name) << c.path;
    EXPECT_EQ(p.extension, c.extension) << c.path;
  }
}

// Drives C: and A: in a fresh directory; the current drive is C:, its current
// directory the root.
using PathsOnDrives = testing::HostTest;

TEST_F(PathsOnDrives, NormalizePath) {
  const std::string x60(60, 'X');
  const std::string x61(61, 'X');
  struct Case {
    std::string path;
    bool finalBackslash;
    std::string expected;
  };
  const Case cases[] = {
      {"", true, "C:\\"},
      {"\\out", true, "C:\\OUT\\"},
      {"c:\\new", true, "C:\\NEW\\"},
      {"C:\\NEW\\", true, "C:\\NEW\\"},
      {"a:sets\\", true, "A:\\SETS\\"},
      {"A:SUB", true, "A:\\SUB\\"},
      {"A:", true, "A:\\"},
      {"A:\\", true, "A:\\"},
      {"A:", false, "A:\\"},
      {"A:SETS", false, "A:\\SETS"},
      {"sub\\out", true, "C:\\SUB\\OUT\\"},             // below the current directory
      {"C:\\" + x61, true, "C:\\" + x61},               // no room left for the final "\\"
      {"C:\\" + x60 + "YZ", true, "C:\\" + x60 + "Y"},  // cut at 64
  };
  for (const Case& c : cases) {
    std::string path = c.path;
    NormalizePath(path, c.finalBackslash);
    EXPECT_EQ(path, c.expected) << c.path;
  }
}

TEST_F(PathsOnDrives, NormalFormFitsOnlyUncutWithItsFinalBackslash) {
  struct Case {
    std::string path;
    bool fits;
  };
  const Case cases[] = {
      {"", true},
      {"C:\\" + std::string(60, 'X'), true},         // 64 with the final "\\"
      {"C:\\" + std::string(60, 'X') + "\\", true},  // the same, typed
      {"C:\\" + std::string(61, 'X'), false},        // the final "\\" has no room
      {"C:" + std::string(61, 'X'), false},          // nor the one after the drive
      {std::string(60, 'X'), true},                  // C:\\ + 60 + \\ is 64
      {std::string(61, 'X'), false},
      {std::string(65, 'X'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalFormFits(c.path), c.fits) << c.path;
}

class ResolvingSource : public testing::HostTest {
 protected:
  void TearDown() override {
    ResetProgramForTests();
    SetCommandTail("");
    testing::HostTest::TearDown();
  }
  // What the run sequence gives ResolveSource to start from.
  static void Resolve(std::string_view tail) {
    ResetProgramForTests();
    Session.VolumeBase = "VX.V";
    SetCommandTail(tail);
    ResolveSource();
  }
};

TEST_F(ResolvingSource, SourceDirAndVolumeBase) {
  struct Case {
    const char* argument;
    const char* sourceDir;
    const char* volumeBase;
  };
  const Case cases[] = {
      {"A:", "A:\\", "VX.V"},
      {"A:\\", "A:\\", "VX.V"},
      {"a:backup", "A:\\", "BACKUP.V"},
      {"A:\\SETS\\BACKUP.V07", "A:\\SETS\\", "BACKUP.V"},  // the typed volume is ignored
      {"A:SETS\\", "A:\\SETS\\", "VX.V"},
      {"A:LONGARCHIVE", "A:\\", "LONGARCH.V"},
      {"A:.V01", "A:\\", "VX.V"},
      {"\\ARC\\BACKUP", "C:\\ARC\\", "BACKUP.V"},
      {"BACKUP", "C:\\", "BACKUP.V"},
      {"A:B*", "A:\\", "B*.V"},  // a star later in the name starts no search
      {"\"\"", "C:\\", "VX.V"},  // an empty argument: the current directory
      {"/L", "C:\\", "/L.V"},    // a switch word as argument 1 is a name
  };
  for (const Case& c : cases) {
    Resolve(c.argument);
    EXPECT_EQ(Session.SourceDir, c.sourceDir) << c.argument;
    EXPECT_EQ(Session.VolumeBase, c.volumeBase) << c.argument;
  }
  Resolve("");  // no argument: nothing is set
  EXPECT_EQ(Session.SourceDir, "");
  EXPECT_EQ(Session.VolumeBase, "VX.V");
}

TEST_F(ResolvingSource, StarTakesTheFirstSetInDirectoryOrder) {
  WriteHostFile("a/ZZ.V01", "z");
  WriteHostFile("a/backup.v01", "b");
  WriteHostFile("a/AAA.V02", "only a second volume");
  std::filesystem::create_directory(Host("a/DIR.V01"));
  for (const char* argument : {"A:*", "A:*.*", "a:*xyz", "A:\\*"}) {
    Resolve(argument);
    EXPECT_EQ(Session.SourceDir, "A:\\") << argument;
    EXPECT_EQ(Session.VolumeBase, "BACKUP.V") << argument;
  }
}

TEST_F(PathsOnDrives, DirectoryExists) {
  std::filesystem::create_directory(Host("c/Sub"));
  WriteHostFile("c/PLAIN.TXT", "a file");
  EXPECT_TRUE(DirectoryExists("C:\\SUB\\"));
  EXPECT_TRUE(DirectoryExists("C:\\SUB"));
  EXPECT_TRUE(DirectoryExists("C:\\PLAIN.TXT\\"));  // DOS reports files for the mask too
  EXPECT_FALSE(DirectoryExists("C:\\MISSING\\"));
  EXPECT_FALSE(DirectoryExists("C:\\SUB\\MISSING\\"));
  EXPECT_EQ(HostNames("c"), (std::vector<std::string>{"PLAIN.TXT", "Sub"}));  // nothing made
}

TEST_F(PathsOnDrives, RootIsTestedWithAMarkerFileLeftInPlace) {
  for (const char* root : {"A:\\", "A:"}) {
    EXPECT_TRUE(DirectoryExists(root)) << root;
    EXPECT_EQ(HostNames("a"), (std::vector<std::string>{"exists.yes"}));
    EXPECT_EQ(ReadHostFile("a/exists.yes"), "");
    EXPECT_TRUE(ReportIoErrors());  // put back as it was
  }
  SetReportIoErrors(false);
  EXPECT_TRUE(DirectoryExists("A:\\"));
  EXPECT_FALSE(ReportIoErrors());
  // A root where the marker can be neither opened nor created counts as missing.
  faultFs_.rules.emplace_back(testing::FsOp::Open, EACCES, 0, -1, "exists.yes");
  EXPECT_FALSE(DirectoryExists("C:\\"));
  EXPECT_EQ(LastIoError(), 5);
}

}  // namespace
}  // namespace dvx
