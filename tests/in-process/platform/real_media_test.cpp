// Real media faults, made in a private mount namespace: a read-only bind
// mount gives a real EROFS and a small tmpfs a real full disk. Each test runs
// in a child process (the mounts vanish with it) and skips where the machine
// does not allow private mounts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "critical/critical.h"
#include "dos/dos.h"
#include "tests/fixtures/host_fixture.h"

namespace dvx {
namespace {

using testing::DialogScript;

class RealMedia : public testing::HostTest {
 protected:
  // Runs body in a child inside a private mount namespace where mount has
  // prepared the test directory; returns what the body wrote, or "SKIP ...".
  std::string InChild(const std::function<std::string()>& mount,
                      const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return "SKIP no pipe";
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      std::string out;
      if (unshare(CLONE_NEWNS) != 0) {
        out = std::string("SKIP no private mount namespace: ") + std::strerror(errno);
      } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        out = std::string("SKIP cannot make mounts private: ") + std::strerror(errno);
      } else {
        out = mount();
        if (out.empty()) out = body();
      }
      (void)!write(fds[1], out.data(), out.size());
      _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) return "child died";
    return out;
  }

  void InstallAbortingDialog() {
    InstallCriticalErrorHandler();
    SetDialogProc(DialogScript::Dialog);
    SetHaltOnDiskAbort(false);  // A fails the request back instead of ending the run
    SetReportIoErrors(false);
  }
};

TEST_F(RealMedia, ReadOnlyMediumIsWriteProtected) {
  WriteHostFile("c/VX.V01", "volume one");
  std::string dir = Host("c").string();
  std::string out = InChild(
      [&]() -> std::string {
        if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) !=
                0) {
          return std::string("SKIP no read-only bind mount: ") + std::strerror(errno);
        }
        return "";
      },
      [&] {
        InstallAbortingDialog();
        std::string r;
        FileHandle created = Create("C:\\NEW.TXT");
        r += "create " + std::to_string(created) + " " + std::to_string(LastIoError()) + "\n";
        MkDir("C:\\SUB");
        r += "mkdir " + std::to_string(LastIoError()) + "\n";
        FileHandle rw = Open("C:\\VX.V01");
        r += "open " + std::to_string(rw) + " " + std::to_string(LastIoError()) + "\n";
        FileHandle ro = OpenReadOnly("C:\\VX.V01");
        char buf[16] = {};
        uint16_t n = RdBin(ro, buf, sizeof buf);
        r += "read " + std::string(buf, n) + "\n";
        for (const auto& m : DialogScript::messages) r += m + "\n";
        return r;
      });
  if (out.rfind("SKIP", 0) == 0) GTEST_SKIP() << out;
  EXPECT_EQ(out,
            "create 65535 255\n"
            "mkdir 255\n"
            "open 65535 255\n"
            "read volume one\n"
            "Disk write protected, unprotect or swap disks\n"
            "Disk write protected, unprotect or swap disks\n"
            "Disk write protected, unprotect or swap disks\n");
}

TEST_F(RealMedia, FullDiskGivesAShortWrite) {
  std::string dir = Host("c").string();
  std::string out = InChild(
      [&]() -> std::string {
        if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0) {
          return std::string("SKIP no tmpfs: ") + std::strerror(errno);
        }
        return "";
      },
      [&] {
        InstallAbortingDialog();
        std::string r;
        DriveSpaceInfo space = DriveSpaceRequest(3);
        r += "space " + std::to_string(space.freeClusters) + " of " +
             std::to_string(space.totalClusters) + "\n";
        FileHandle h = Create("C:\\BIG.DAT");
        static char block[16384];
        uint32_t written = 0;
        for (int i = 0; i < 8 && IoOk(); ++i) {
          WrBin(h, block, sizeof block);
          if (IoOk()) written += sizeof block;
        }
        r += std::string("short write ") + (IoOk() ? "no" : "yes") + ", LastIoError " +
             std::to_string(LastIoError()) + ", dialogs " +
             std::to_string(DialogScript::messages.size()) + "\n";
        r += "written at most 64k " + std::string(written <= 65536 ? "yes" : "no") + "\n";
        Close(h);
        return r;
      });
  if (out.rfind("SKIP", 0) == 0) GTEST_SKIP() << out;
  EXPECT_EQ(out,
            "space 2 of 2\n"
            "short write yes, LastIoError 0, dialogs 0\n"
            "written at most 64k yes\n");
}

}  // namespace
}  // namespace dvx
