// dvxtool mount: sets of every kind read through a real FUSE mount, byte
// for byte and at any offset; writes refused; a damaged set's salvage and
// its reports; and nothing left mounted afterwards. Each test skips where
// the host has no /dev/fuse or fusermount3, and unmounts in every case.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/dvxtool_container_writer.h"
#include "tests/fixtures/dvxtool_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/content.h"
#include "tests/support/files.h"
#include "tests/support/seed.h"
#include "tests/support/shell.h"

namespace dvx::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Whether a dvxtool mount is on `path` (the whole path), as the kernel says.
bool Mounted(const fs::path& path) {
  std::ifstream mounts("/proc/self/mounts");
  std::string device, where, type, rest;
  while (mounts >> device >> where >> type && std::getline(mounts, rest)) {
    if (where == path.string() && type == "fuse.dvxtool") return true;
  }
  return false;
}

void LazyUnmount(const fs::path& path) {
  if (Mounted(path)) RunShell("fusermount3 -u -z " + ShellQuote(path.string()) + " 2>/dev/null");
}

// A mount served in the foreground by a dvxtool child. However the test
// ends, the mount is taken away and the child ended; a watchdog does the
// same after a minute, so that a hung mount fails the test instead of
// hanging it (a read blocked in the mount then fails).
class ForegroundMount {
 public:
  ForegroundMount(const std::vector<std::string>& args, const fs::path& mountPoint,
                  const fs::path& log)
      : mountPoint_(mountPoint) {
    ChildLaunch launch;
    launch.binary = DVXTOOL_BINARY;
    launch.args = args;
    launch.args.insert(launch.args.begin() + 1, "-f");
    launch.args.push_back(mountPoint.string());
    launch.env = ChildEnvironment();
    launch.err = log;
    pid_ = StartChild(launch);
    watchdog_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!done_.wait_for(lock, 60s, [this] { return finished_; })) End(SIGKILL);
    });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!Mounted(mountPoint_) && std::chrono::steady_clock::now() < deadline && Alive()) {
      std::this_thread::sleep_for(5ms);
    }
  }
  ~ForegroundMount() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    watchdog_.join();
    End(SIGTERM);
  }
  ForegroundMount(const ForegroundMount&) = delete;
  ForegroundMount& operator=(const ForegroundMount&) = delete;

  bool Ready() const { return Mounted(mountPoint_); }
  pid_t Pid() const { return pid_; }
  // Waits up to 20 s for the child's end; its exit code, or -1.
  int Wait() {
    for (int i = 0; i < 4000 && pid_ > 0; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return ExitCodeOf(status);
      }
      std::this_thread::sleep_for(5ms);
    }
    return -1;
  }

 private:
  bool Alive() {
    int status = 0;
    return ::waitpid(pid_, &status, WNOHANG) == 0;
  }
  void End(int signal) {
    LazyUnmount(mountPoint_);
    if (pid_ > 0 && ::kill(pid_, signal) == 0 && Wait() < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

  fs::path mountPoint_;
  pid_t pid_ = -1;
  std::thread watchdog_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
};

// Takes away whatever mount is left on the folder when it goes.
class UnmountGuard {
 public:
  explicit UnmountGuard(fs::path mountPoint) : mountPoint_(std::move(mountPoint)) {}
  ~UnmountGuard() { LazyUnmount(mountPoint_); }
  UnmountGuard(const UnmountGuard&) = delete;
  UnmountGuard& operator=(const UnmountGuard&) = delete;

 private:
  fs::path mountPoint_;
};

class DvxtoolMount : public DvxtoolTest {
 protected:
  void SetUp() override {
    DvxtoolTest::SetUp();
    if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no usable /dev/fuse here";
    if (!HaveTool("fusermount3")) GTEST_SKIP() << "no fusermount3 here (Debian: fuse3)";
    mnt = fs::canonical(dir) / "mnt";
    fs::create_directories(mnt);
    ToolResult probe = RunTool({"unmount", (dir / "nowhere").string()});
    if (probe.err.find("not available") != std::string::npos) {
      GTEST_SKIP() << "dvxtool was built without FUSE";
    }
  }

  // Every file of `files` through the mount: the same bytes and stamp, and
  // nothing else in the folder (the reports aside).
  void ExpectFiles(const std::vector<HostFile>& files, std::vector<std::string> extra = {}) {
    std::vector<std::string> names = std::move(extra);
    for (const HostFile& f : files) {
      SCOPED_TRACE(f.name);
      names.push_back(f.name);
      EXPECT_EQ(ReadFile(mnt / f.name), f.data);
      struct stat st {};
      ASSERT_EQ(::stat((mnt / f.name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mtime, f.modified);
      EXPECT_EQ(st.st_mode, S_IFREG | 0444);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(SortedNames(mnt), names);
  }

  fs::path mnt;
};

std::vector<HostFile> MountFiles() {
  std::vector<HostFile> files = DamageTestFiles();
  files.push_back({"BIG.BIN", Binary(300000, 11), Utc(2001, 6, 7, 8, 9, 10)});
  files.push_back({"ONE.TXT", "x", Utc(1990, 1, 2, 3, 4, 6)});
  files.push_back(
      {"NEEDLE.TXT", Text(70000, 3) + "a needle at the end\n", Utc(2004, 1, 1, 0, 0, 0)});
  return files;
}

// A set as dvxpack makes it, in every form dvxtool reads, mounted in the
// background (the command returns with the folder ready): every file is
// there with its bytes and date; unmount gives the folder back.
TEST_F(DvxtoolMount, EveryKindOfSetReadsBackWhole) {
  const std::vector<HostFile> files = MountFiles();
  struct Case {
    const char* name;
    uint32_t volumeBytes;
    bool store;
    const char* pack;  // dvxpack options for images, else the set is packed in-process
  };
  const Case cases[] = {
      {"packed, one volume", 0, false, nullptr},
      {"stored raw", 0, true, nullptr},
      {"packed, many volumes", 60000, false, nullptr},
      {"FAT images", 0, false, "--image --image-format 360K"},
      {"a zip of FAT images", 0, false, "--image --image-format 360K"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path work = dir / ("case" + std::to_string(n++));
    std::string source;
    if (c.pack == nullptr) {
      MakeSet(work, files, c.volumeBytes, c.store);
      source = (work / "set").string();
    } else {
      fs::create_directories(work / "in");
      std::string names;
      for (const HostFile& f : files) {
        WriteStamped(work / "in" / f.name, f.data, f.modified);
        names += " " + ShellQuote((work / "in" / f.name).string());
      }
      ShellOutput packed = RunShell(ShellQuote(DVXPACK_BINARY) + " " + c.pack + " " +
                                    ShellQuote((work / "img").string()) + names);
      ASSERT_EQ(packed.exitCode, 0) << packed.out;
      source = (work / "img").string();
      if (std::string(c.name).find("zip") != std::string::npos) {
        std::vector<TarMember> members;
        for (const std::string& image : SortedNames(work / "img")) {
          members.push_back(Member(image, ReadFile(work / "img" / image)));
        }
        WriteTar(work / "images.zip", members);
        source = (work / "images.zip").string();
      }
    }
    UnmountGuard guard(mnt);
    ToolResult r = RunTool({"mount", source, mnt.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(Mounted(mnt));
    ExpectFiles(files);
    ToolResult u = RunTool({"unmount", mnt.string()});
    EXPECT_EQ(u.exitCode, 0) << u.err;
    EXPECT_FALSE(Mounted(mnt));
  }
}

// Reads of any length at any offset, from several threads at once, give
// the original's bytes; `find`, `grep -r` and `cmp` see the files.
TEST_F(DvxtoolMount, ReadsAtAnyOffsetAndTheFieldToolsSeeTheFiles) {
  const std::vector<HostFile> files = MountFiles();
  MakeSet(dir, files, 70000);
  ForegroundMount mount({"mount", (dir / "set").string()}, mnt, dir / "log");
  ASSERT_TRUE(mount.Ready()) << ReadFile(dir / "log");

  const TestSeed testSeed;
  const unsigned seed = testSeed.value();
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (unsigned t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      std::mt19937 random(seed + t);
      for (int i = 0; i < 300; ++i) {
        const HostFile& f = files[random() % files.size()];
        const size_t offset = random() % (f.data.size() + 100);
        const size_t length = random() % 70000 + 1;
        int fd = ::open((mnt / f.name).c_str(), O_RDONLY);
        std::string got(length, '\0');
        ssize_t n = fd < 0 ? -1 : ::pread(fd, got.data(), length, static_cast<off_t>(offset));
        if (fd >= 0) ::close(fd);
        const std::string want = offset < f.data.size() ? f.data.substr(offset, length) : "";
        if (n < 0 || got.substr(0, static_cast<size_t>(n)) != want) ++wrong;
      }
    });
  }
  for (std::thread& r : readers) r.join();
  EXPECT_EQ(wrong, 0);

  for (const HostFile& f : files) {
    const std::string name = ShellQuote((mnt / f.name).string());
    EXPECT_EQ(RunShell("cmp " + ShellQuote((dir / "in" / f.name).string()) + " " + name).exitCode,
              0)
        << f.name;
  }
  ShellOutput found = RunShell("cd " + ShellQuote(mnt.string()) + " && find . -type f | sort");
  EXPECT_EQ(found.out,
            "./B.BIN\n./BIG.BIN\n./E.DAT\n./NEEDLE.TXT\n./ONE.TXT\n./T1.TXT\n./T2.TXT\n");
  ShellOutput grep = RunShell("grep -rl 'a needle at the end' " + ShellQuote(mnt.string()));
  EXPECT_EQ(grep.out, (mnt / "NEEDLE.TXT").string() + "\n");
}

// Nothing can be changed, by root either: every kind of write is refused
// with EROFS and the files stay as they were.
TEST_F(DvxtoolMount, EveryWriteIsRefusedAsReadOnly) {
  MakeSet(dir, {{"A.TXT", "archived", Utc(1995, 7, 4, 13, 13, 42)}}, 0);
  ForegroundMount mount({"mount", (dir / "set").string()}, mnt, dir / "log");
  ASSERT_TRUE(mount.Ready()) << ReadFile(dir / "log");
  const std::string a = (mnt / "A.TXT").string();
  const std::string b = (mnt / "B.TXT").string();
  struct Case {
    const char* what;
    std::function<int()> call;
  };
  const Case cases[] = {
      {"open for writing", [&] { return ::open(a.c_str(), O_WRONLY); }},
      {"open to truncate", [&] { return ::open(a.c_str(), O_RDONLY | O_TRUNC); }},
      {"create", [&] { return ::open(b.c_str(), O_WRONLY | O_CREAT, 0644); }},
      {"mkdir", [&] { return ::mkdir((mnt / "D").c_str(), 0755); }},
      {"rename", [&] { return ::rename(a.c_str(), b.c_str()); }},
      {"unlink", [&] { return ::unlink(a.c_str()); }},
      {"chmod", [&] { return ::chmod(a.c_str(), 0666); }},
      {"truncate", [&] { return ::truncate(a.c_str(), 0); }},
      {"symlink", [&] { return ::symlink("A.TXT", b.c_str()); }},
      {"utimes", [&] { return ::utimensat(AT_FDCWD, a.c_str(), nullptr, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    errno = 0;
    const int rc = c.call();
    if (rc >= 0 && std::string(c.what).rfind("open", 0) == 0) ::close(rc);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(errno, EROFS);
  }
  EXPECT_EQ(ReadFile(mnt / "A.TXT"), "archived");
  EXPECT_EQ(SortedNames(mnt), std::vector<std::string>{"A.TXT"});
}

// A set whose middle volume is gone is not mounted as if whole; with
// --salvage the files it can save are there (lost ranges as zeros), with
// the test's report as DAMAGE.TXT and damage.json.
TEST_F(DvxtoolMount, ADamagedSetMountsWhatTheSalvageSaves) {
  const std::vector<HostFile> files = DamageTestFiles();
  std::vector<std::string> volumes = MakeSet(dir, files, 30000, true);
  ASSERT_GE(volumes.size(), 4u);
  fs::remove(volumes[1]);

  UnmountGuard guard(mnt);
  ToolResult plain = RunTool({"mount", (dir / "set").string(), mnt.string()});
  EXPECT_EQ(plain.exitCode, 1);
  EXPECT_NE(plain.err.find("not mounted; dvxtool mount --salvage mounts what can be saved"),
            std::string::npos)
      << plain.err;
  EXPECT_FALSE(Mounted(mnt));

  ToolResult test = RunTool({"test", "--json", "-q", (dir / "set").string()});
  ToolResult testText = RunTool({"test", (dir / "set").string()});
  ForegroundMount mount({"mount", "--salvage", "-q", (dir / "set").string()}, mnt, dir / "log");
  ASSERT_TRUE(mount.Ready()) << ReadFile(dir / "log");
  EXPECT_EQ(ReadFile(mnt / "DAMAGE.TXT"), testText.out);
  EXPECT_EQ(Json::parse(ReadFile(mnt / "damage.json")), test.json());

  // What the salvage saved: each file it could place at full length, the
  // bytes of the lost ranges zeros, the others the original's.
  const Json report = test.json();
  std::vector<std::string> names = {"DAMAGE.TXT", "damage.json"};
  for (size_t i = 0; i < files.size(); ++i) {
    const Json& f = report["files"][i];
    SCOPED_TRACE(files[i].name);
    if (f["status"] == "lost") continue;
    names.push_back(files[i].name);
    std::string want = files[i].data;
    for (const Json& range : f["lost"]) {
      const size_t begin = range[0], end = range[1];
      want.replace(begin, end - begin, std::string(end - begin, '\0'));
    }
    EXPECT_EQ(ReadFile(mnt / files[i].name), want);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(SortedNames(mnt), names);
}

// A volume cut short while the set is mounted fails the reads of the
// blocks that were on it with EIO; the mount goes on serving the others.
TEST_F(DvxtoolMount, AVolumeThatGoesAwayFailsOnlyItsReads) {
  const std::vector<HostFile> files = {{"A.BIN", Binary(50000, 1), Utc(1995, 7, 4, 13, 13, 42)},
                                       {"B.BIN", Binary(50000, 2), Utc(1995, 7, 4, 13, 13, 42)}};
  std::vector<std::string> volumes = MakeSet(dir, files, 40000, true);
  ASSERT_EQ(volumes.size(), 3u);
  ForegroundMount mount({"mount", (dir / "set").string()}, mnt, dir / "log");
  ASSERT_TRUE(mount.Ready()) << ReadFile(dir / "log");
  // A read of A.BIN moves the reader off the last volume, which the walk
  // that built the index ended on.
  EXPECT_EQ(ReadFile(mnt / "A.BIN"), files[0].data);
  fs::resize_file(volumes[2], 0);
  std::string tail(100, '\0');
  int fd = ::open((mnt / "B.BIN").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  errno = 0;
  EXPECT_EQ(::pread(fd, tail.data(), tail.size(), 49900), -1);
  EXPECT_EQ(errno, EIO);
  ::close(fd);
  EXPECT_EQ(ReadFile(mnt / "A.BIN"), files[0].data);
  EXPECT_TRUE(mount.Ready());
}

// SIGTERM and SIGINT end a mount cleanly: the server exits 0 and nothing
// is left mounted.
TEST_F(DvxtoolMount, ASignalEndsTheMountCleanly) {
  MakeSet(dir, {{"A.TXT", "archived", Utc(1995, 7, 4, 13, 13, 42)}}, 0);
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    ForegroundMount mount({"mount", (dir / "set").string()}, mnt, dir / "log");
    ASSERT_TRUE(mount.Ready()) << ReadFile(dir / "log");
    EXPECT_EQ(ReadFile(mnt / "A.TXT"), "archived");
    ::kill(mount.Pid(), signal);
    EXPECT_EQ(mount.Wait(), 0);
    EXPECT_FALSE(Mounted(mnt));
  }
}

// The command line: a mount point that is no folder, and unmount of a
// folder nothing is mounted on.
TEST_F(DvxtoolMount, BadMountPointsAreSaid) {
  MakeSet(dir, {{"A.TXT", "archived", Utc(1995, 7, 4, 13, 13, 42)}}, 0);
  UnmountGuard guard(mnt);
  ToolResult r = RunTool({"mount", (dir / "set").string(), (dir / "none").string()});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "dvxtool: the mount point " + (dir / "none").string() + " is not a folder\n");
  ToolResult alone = RunTool({"mount", (dir / "set").string()});
  EXPECT_EQ(alone.exitCode, 2);
  EXPECT_EQ(alone.err, "dvxtool: mount needs SOURCE... MOUNTPOINT (try dvxtool help mount)\n");
  ToolResult u = RunTool({"unmount", mnt.string()});
  EXPECT_EQ(u.exitCode, 2);
  EXPECT_NE(u.err.find("dvxtool: fusermount3 -u " + mnt.string() + " failed"), std::string::npos)
      << u.err;
}

}  // namespace
}  // namespace dvx::testing
