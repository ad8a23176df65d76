#include "tests/tools/dvxtool_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "tests/e2e/e2e_fixture.h"
#include "tools/pack_set.h"

namespace dvx::testing {

Json ToolResult::json() const {
  return Json::parse(out, nullptr, false);
}

namespace {

pid_t Start(const std::vector<std::string>& args, const std::filesystem::path& cwd,
            const std::filesystem::path& outPath, const std::filesystem::path& errPath,
            uint64_t fileLimit = 0) {
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "TZ=UTC", "LANG=C.UTF-8"};
  if (const char* asan = std::getenv("ASAN_OPTIONS"))
    env.push_back(std::string("ASAN_OPTIONS=") + asan);
  if (const char* ubsan = std::getenv("UBSAN_OPTIONS"))
    env.push_back(std::string("UBSAN_OPTIONS=") + ubsan);
  std::vector<char*> argv;
  std::string binary = DVXTOOL_BINARY;
  argv.push_back(binary.data());
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    int in = open("/dev/null", O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (fileLimit != 0) {
      // Writes past the limit fail with EFBIG instead of raising SIGXFSZ.
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit = {fileLimit, fileLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

int Status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

}  // namespace

ToolResult RunToolWatched(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                          const std::function<bool(pid_t)>& watch) {
  TempDir io;
  std::filesystem::path where = cwd;
  if (where.empty()) {
    where = io / "cwd";
    std::filesystem::create_directory(where);
  }
  pid_t pid = Start(args, where, io / "out", io / "err");
  int status = 0;
  bool watching = static_cast<bool>(watch);
  for (;;) {
    pid_t done = waitpid(pid, &status, watching ? WNOHANG : 0);
    if (done == pid) break;
    if (watching) {
      watching = watch(pid);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  ToolResult r;
  r.exitCode = Status(status);
  r.out = ReadFile(io / "out");
  r.err = ReadFile(io / "err");
  return r;
}

ToolResult RunTool(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
  return RunToolWatched(args, cwd, nullptr);
}

ToolResult RunToolWithFileLimit(const std::vector<std::string>& args,
                                const std::filesystem::path& cwd, uint64_t bytes) {
  TempDir io;
  pid_t pid = Start(args, cwd, io / "out", io / "err", bytes);
  int status = 0;
  waitpid(pid, &status, 0);
  ToolResult r;
  r.exitCode = Status(status);
  r.out = ReadFile(io / "out");
  r.err = ReadFile(io / "err");
  return r;
}

std::time_t Utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return timegm(&tm);
}

std::vector<HostFile> DamageTestFiles() {
  return {{"T1.TXT", Text(80000, 5), Utc(1996, 2, 29, 12, 0, 0)},
          {"T2.TXT", Text(40000, 6), Utc(1997, 3, 1, 8, 30, 10)},
          {"B.BIN", Binary(20000, 7), Utc(1998, 4, 2, 9, 15, 20)},
          {"E.DAT", "", Utc(1999, 5, 3, 10, 45, 30)}};
}

std::vector<std::string> MakeSet(const std::filesystem::path& dir,
                                 const std::vector<HostFile>& files, uint32_t volumeBytes,
                                 bool store, const std::string& setName) {
  std::filesystem::create_directories(dir / "in");
  std::vector<std::string> paths;
  for (const HostFile& f : files) {
    std::filesystem::path p = dir / "in" / f.name;
    WriteFile(p, f.data);
    struct timeval times[2] = {{f.modified, 0}, {f.modified, 0}};
    utimes(p.c_str(), times);
    paths.push_back(p.string());
  }
  PackOptions options;
  options.outDir = (dir / "set").string();
  options.setName = setName;
  options.volumeBytes = volumeBytes;
  options.store = store;
  std::string error;
  PackResult result;
  EXPECT_TRUE(PackSet(options, paths, error, &result)) << error;
  return result.volumePaths;
}

void ExpectRestored(const std::filesystem::path& dir, const std::vector<HostFile>& files) {
  size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, files.size()) << dir;
  for (const HostFile& f : files) {
    std::filesystem::path p = dir / f.name;
    SCOPED_TRACE(p.string());
    struct stat st {};
    ASSERT_EQ(lstat(p.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_TRUE(ReadFile(p) == f.data) << "contents differ";
    EXPECT_EQ(st.st_mtime, f.modified);
  }
}

void DvxtoolTest::SetUp() {
  setenv("TZ", "UTC", 1);
  tzset();
}

void ExpectShape(const Json& doc, const Json& shape, const std::string& where) {
  if (shape.is_string()) {
    std::string type = shape;
    bool nullable = !type.empty() && type.back() == '?';
    if (nullable) type.pop_back();
    if (nullable && doc.is_null()) return;
    bool ok = (type == "string" && doc.is_string()) || (type == "number" && doc.is_number()) ||
              (type == "boolean" && doc.is_boolean());
    EXPECT_TRUE(ok) << where << " should be " << shape.get<std::string>() << ", is " << doc.dump();
  } else if (shape.is_array()) {
    ASSERT_TRUE(doc.is_array()) << where << " should be an array: " << doc.dump();
    for (size_t i = 0; i < doc.size(); ++i) {
      ExpectShape(doc[i], shape[0], where + "[" + std::to_string(i) + "]");
    }
  } else {
    ASSERT_TRUE(doc.is_object()) << where << " should be an object: " << doc.dump();
    for (const auto& [key, value] : shape.items()) {
      ASSERT_TRUE(doc.contains(key)) << where << " lacks \"" << key << "\": " << doc.dump();
      ExpectShape(doc[key], value, where + "." + key);
    }
  }
}

}  // namespace dvx::testing
