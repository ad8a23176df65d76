#include <gtest/gtest.h>

#include "paths/path_text.h"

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

}  // namespace
}  // namespace dvx
