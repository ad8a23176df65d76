#include "platform/dos_host/drives.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>

#include "tests/fixtures/host_fixture.h"
#include "tests/support/files.h"

namespace dvx::platform {
namespace {

namespace fs = std::filesystem;

class DriveResolution : public testing::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    if (!testing::SymlinksWork(Host(""))) {
      GTEST_SKIP() << testing::kNoSymlinks;
    }
    fs::create_directories(Host("c/Sub/Deep"));
    WriteHostFile("c/Sub/File.txt", "sub");
    WriteHostFile("c/README.TXT", "upper");
    WriteHostFile("c/readme.txt", "lower");
    WriteHostFile("c/Mixed.Txt", "mixed");
    fs::create_directories(Host("outside"));
    WriteHostFile("outside/SECRET.TXT", "secret");
    fs::create_directory_symlink(Host("outside"), Host("c/escape"));
    fs::create_symlink(Host("outside/SECRET.TXT"), Host("c/leak.txt"));
    fs::create_directory_symlink(Host("c/Sub"), Host("c/inner"));
    fs::create_symlink("..", Host("c/Sub/up"));
    fs::create_symlink("../..", Host("c/Sub/out"));
    fs::create_symlink(Host("c/nowhere"), Host("c/dangling"));
  }
  std::string Root() const { return fs::canonical(Host("c")).string(); }
};

TEST_F(DriveResolution, PathsResolveBelowTheDrive) {
  struct Case {
    const char* dos;
    const char* host;  // relative to the drive, "" for the root
    HostKind kind;
    bool blocked;
  } cases[] = {
      {"C:\\SUB\\FILE.TXT", "Sub/File.txt", HostKind::File, false},
      {"c:/sub/file.txt", "Sub/File.txt", HostKind::File, false},
      {"\\Sub\\.\\File.txt", "Sub/File.txt", HostKind::File, false},
      {"SUB\\FILE.TXT", "Sub/File.txt", HostKind::File, false},
      {"C:SUB\\DEEP", "Sub/Deep", HostKind::Directory, false},
      {"C:\\SUB\\\\DEEP\\", "Sub/Deep", HostKind::Directory, false},
      // exact match first, then the first case-blind match in sorted order
      {"C:\\README.TXT", "README.TXT", HostKind::File, false},
      {"C:\\readme.txt", "readme.txt", HostKind::File, false},
      {"C:\\Readme.Txt", "README.TXT", HostKind::File, false},
      {"C:\\MIXED.TXT", "Mixed.Txt", HostKind::File, false},
      // ".." stops at the root
      {"C:\\..\\..\\README.TXT", "README.TXT", HostKind::File, false},
      {"C:\\SUB\\..\\..\\..\\SUB\\FILE.TXT", "Sub/File.txt", HostKind::File, false},
      {"C:\\..", "", HostKind::Directory, false},
      {"C:", "", HostKind::Directory, false},
      // links inside the drive are followed to their target
      {"C:\\INNER\\FILE.TXT", "Sub/File.txt", HostKind::File, false},
      {"C:\\SUB\\UP", "", HostKind::Directory, false},
      // a missing last component is where a new one would go, in the given case
      {"C:\\SUB\\New.Dat", "Sub/New.Dat", HostKind::Missing, false},
      // links that leave the drive, or lead nowhere, are not followed
      {"C:\\LEAK.TXT", "leak.txt", HostKind::Missing, true},
      {"C:\\ESCAPE", "escape", HostKind::Missing, true},
      {"C:\\DANGLING", "dangling", HostKind::Missing, true},
      {"C:\\SUB\\OUT", "Sub/out", HostKind::Missing, true},
  };
  for (const auto& c : cases) {
    ResolvedPath r;
    DosFailure f = ResolveDosPath(c.dos, r);
    ASSERT_FALSE(f.Failed()) << c.dos << " failed with " << DosCode(f.code);
    std::string expected = *c.host ? Root() + "/" + c.host : Root();
    EXPECT_EQ(r.hostPath, expected) << c.dos;
    EXPECT_EQ(r.stat.kind, c.kind) << c.dos;
    EXPECT_EQ(r.blocked, c.blocked) << c.dos;
    EXPECT_TRUE(InsideRoot(Root(), r.hostPath)) << c.dos;
  }
}

TEST_F(DriveResolution, RandomPathsNeverLeaveTheDrive) {
  const unsigned seed = 20261212;
  std::cout << "seed " << seed << "\n";
  std::mt19937 rng(seed);
  const char* parts[] = {"..",       ".",          "SUB",   "sub", "DEEP",
                         "escape",   "leak.txt",   "inner", "up",  "out",
                         "dangling", "README.TXT", "NEW",   "...", ""};
  const char* separators[] = {"\\", "/", "\\\\"};
  for (int n = 0; n < 2000; ++n) {
    std::string path = (rng() % 2) ? "C:" : "";
    int count = 1 + static_cast<int>(rng() % 7);
    for (int i = 0; i < count; ++i) {
      path += separators[rng() % 3];
      path += parts[rng() % (sizeof parts / sizeof parts[0])];
    }
    ResolvedPath r;
    if (ResolveDosPath(path, r).Failed()) continue;
    EXPECT_TRUE(InsideRoot(Root(), r.hostPath))
        << "seed " << seed << ": " << path << " -> " << r.hostPath;
    if (r.stat.kind != HostKind::Missing) {
      EXPECT_TRUE(InsideRoot(Root(), fs::canonical(r.hostPath).string()))
          << "seed " << seed << ": " << path;
    }
  }
}

TEST_F(DriveResolution, FailuresNameTheDosError) {
  fs::create_directories(Host("a-file-not-a-dir"));
  WriteHostFile("plain", "x");
  SetDriveForTests('D', Host("gone").string());
  SetDriveForTests('E', Host("plain").string());
  struct Case {
    const char* dos;
    DosFailure answer;
  } cases[] = {
      {"C:\\NOPE\\FILE.TXT", DosFailure::Error(DosError::PathNotFound)},
      {"C:\\README.TXT\\X", DosFailure::Error(DosError::PathNotFound)},
      {"C:\\ESCAPE\\SECRET.TXT", DosFailure::Error(DosError::PathNotFound)},
      {"C:\\DANGLING\\X", DosFailure::Error(DosError::PathNotFound)},
      {"Q:\\X", DosFailure::Error(DosError::InvalidDrive)},
      {"1:\\X", DosFailure::Error(DosError::InvalidDrive)},
      {"D:\\X", DosFailure::Critical(CriticalCode::NotReady)},  // the drive's directory is missing
      {"E:\\X", DosFailure::Critical(CriticalCode::NotReady)},  // ... or is no directory
      {"D:", DosFailure::Critical(CriticalCode::NotReady)},
  };
  for (const auto& c : cases) {
    ResolvedPath r;
    DosFailure f = ResolveDosPath(c.dos, r);
    EXPECT_EQ(f, c.answer) << c.dos;
  }
}

TEST_F(DriveResolution, UnreadableDriveDirectoryIsNotReady) {
  faultFs_.rules.push_back({testing::FsOp::ListDirectory, EACCES, 0, -1, "/c"});
  ResolvedPath r;
  DosFailure f = ResolveDosPath("C:\\README.TXT", r);
  EXPECT_TRUE(f.critical);
  EXPECT_EQ(f.criticalCode, CriticalCode::NotReady);
}

TEST(DriveMap, EnvironmentMapsLettersAndCDefaultsToTheWorkingDirectory) {
#ifdef _WIN32
  GTEST_SKIP() << "the settings here are POSIX paths (/, ~); Windows paths start with a drive";
#endif
  UnmapAllDrivesForTests();
  const char* home = std::getenv("HOME");
  setenv("DVX_DRIVE_A", "/mnt/floppy", 1);
  setenv("DVX_DRIVE_D", "~/data", 1);
  setenv("DVX_DRIVE_E", "rel/dir", 1);
  setenv("DVX_DRIVE_F", "", 1);
  unsetenv("DVX_DRIVE_C");
  InitDrivesFromEnvironment();
  std::string cwd = fs::canonical(fs::current_path()).string();
  EXPECT_EQ(DriveDirectory(1), "/mnt/floppy");
  EXPECT_EQ(DriveDirectory(2), "");
  EXPECT_EQ(DriveDirectory(3), cwd);
  if (home != nullptr) {
    EXPECT_EQ(DriveDirectory(4), std::string(home) + "/data");
  }
  EXPECT_EQ(DriveDirectory(5), cwd + "/rel/dir");
  EXPECT_EQ(DriveDirectory(6), "");
  EXPECT_EQ(DriveDirectory(26), "");
  EXPECT_EQ(DriveDirectory(0), "");
  EXPECT_EQ(DriveDirectory(27), "");

  setenv("DVX_DRIVE_C", "/srv/c", 1);
  InitDrivesFromEnvironment();
  EXPECT_EQ(DriveDirectory(3), "/srv/c");
  for (const char* name :
       {"DVX_DRIVE_A", "DVX_DRIVE_C", "DVX_DRIVE_D", "DVX_DRIVE_E", "DVX_DRIVE_F"}) {
    unsetenv(name);
  }
  UnmapAllDrivesForTests();
}

TEST(DriveMap, DriveOfAPath) {
  EXPECT_EQ(DriveOfDosPath("A:\\VX.V01"), 1);
  EXPECT_EQ(DriveOfDosPath("z:"), 26);
  EXPECT_EQ(DriveOfDosPath("\\OUT"), kDriveC);
  EXPECT_EQ(DriveOfDosPath("OUT"), kDriveC);
  EXPECT_EQ(DriveOfDosPath("1:"), 0);
}

}  // namespace
}  // namespace dvx::platform
