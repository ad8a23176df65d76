// The folders of the program stand on floors: a file includes only headers of
// its own folder or of a folder below it. The format library (what dvxpack,
// dvxtool and the web page build on) includes nothing of the DOS program, and
// the tools include only the format library, the host layer's process folder
// and themselves. Every folder that holds code must be known here.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace dvx::testing {
namespace {

// Lowest first. Folders of one floor's group never include one another
// unless the order says so.
constexpr std::array<std::string_view, 13> kFloors = {"platform/text",
                                                      "platform/media",
                                                      "archive/format",
                                                      "platform/process",
                                                      "platform/terminal",
                                                      "platform/dos_host",
                                                      "dos",
                                                      "critical",
                                                      "console",
                                                      "session",
                                                      "paths",
                                                      "archive",
                                                      "driver"};

// The format library: it includes only its own folders.
constexpr std::array<std::string_view, 3> kFormatLibrary = {"platform/text", "platform/media",
                                                            "archive/format"};

// The modern programs: outside the floors, over the format library.
constexpr std::array<std::string_view, 2> kTools = {"tools", "tools/dvxtool"};
constexpr std::array<std::string_view, 5> kToolsMayInclude = {
    "platform/text", "platform/media", "archive/format", "platform/process", "tools"};

// The web page: beside the tools, over the format library alone.
constexpr std::string_view kWeb = "web";
constexpr std::array<std::string_view, 4> kWebMayInclude = {"platform/text", "platform/media",
                                                            "archive/format", "web"};

// Folders outside the program that may include anything (and hold code).
constexpr std::array<std::string_view, 3> kFreeRoots = {"tests", "bench", "fuzz"};

// Folders that hold no code of ours, and the build trees (cmake/ holds the
// toolchain and the POSIX shim of the Windows build).
constexpr std::array<std::string_view, 8> kSkipped = {
    ".git", "build", "examples", "man", "scripts", "completions", ".ci", "cmake"};

template <size_t N>
bool Contains(const std::array<std::string_view, N>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

int FloorOf(std::string_view folder) {
  auto it = std::find(kFloors.begin(), kFloors.end(), folder);
  return it == kFloors.end() ? -1 : static_cast<int>(it - kFloors.begin());
}

// The folder of an include line ("#include "platform/media/fat_volume.h""
// gives "platform/media"), or empty for a system header or a bare name.
std::string IncludedFolder(const std::string& line) {
  constexpr std::string_view kPrefix = "#include \"";
  if (line.rfind(kPrefix, 0) != 0) return {};
  size_t end = line.find('"', kPrefix.size());
  if (end == std::string::npos) return {};
  std::string path = line.substr(kPrefix.size(), end - kPrefix.size());
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string TopOf(const std::string& folder) {
  return folder.substr(0, folder.find('/'));
}

bool IsSource(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  return ext == ".cpp" || ext == ".h";
}

// Every folder below the root that holds a source file, as a relative path,
// with its files.
std::map<std::string, std::vector<std::filesystem::path>> SourceFolders(
    const std::filesystem::path& root) {
  std::map<std::string, std::vector<std::filesystem::path>> folders;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    std::string relative = it->path().lexically_relative(root).generic_string();
    if (it->is_directory()) {
      std::string top = TopOf(relative);
      if (Contains(kSkipped, top) || top.rfind("build", 0) == 0 || top == "node_modules" ||
          top.rfind('.', 0) == 0) {
        it.disable_recursion_pending();
      }
      continue;
    }
    if (!IsSource(it->path())) continue;
    std::string folder = it->path().parent_path().lexically_relative(root).generic_string();
    folders[folder].push_back(it->path());
  }
  return folders;
}

// What a file of `folder` may not include, as a reason, or empty when the
// include is allowed.
std::string Violation(const std::string& folder, const std::string& target) {
  if (target.empty() || Contains(kFreeRoots, TopOf(folder))) return {};
  if (TopOf(target) == "tools" && !Contains(kTools, folder)) return "nothing includes tools/";
  if (folder == kWeb) {
    return Contains(kWebMayInclude, target) ? std::string()
                                            : "the page includes only the format library and web/";
  }
  if (target == kWeb) return "nothing includes web/";
  if (Contains(kTools, folder)) {
    return Contains(kToolsMayInclude, target) || TopOf(target) == "tools"
               ? std::string()
               : "tools include only the format library, platform/process and tools/";
  }
  if (Contains(kFormatLibrary, folder) && !Contains(kFormatLibrary, target)) {
    return "the format library includes only itself";
  }
  int from = FloorOf(folder);
  int to = FloorOf(target);
  if (to < 0) return "includes a folder outside the floors";
  if (to > from) return "includes a floor above its own";
  return {};
}

TEST(Layering, EveryFolderWithCodeIsKnown) {
  const std::filesystem::path root = DVX_SOURCE_DIR;
  for (const auto& [folder, files] : SourceFolders(root)) {
    bool known = FloorOf(folder) >= 0 || Contains(kTools, folder) || folder == kWeb ||
                 Contains(kFreeRoots, TopOf(folder)) || folder == ".";
    EXPECT_TRUE(known) << folder << " is not a floor, a tools folder or a test folder";
  }
}

TEST(Layering, EveryIncludeFollowsTheRules) {
  const std::filesystem::path root = DVX_SOURCE_DIR;
  int filesRead = 0;
  std::set<std::string> floorsSeen;
  for (const auto& [folder, files] : SourceFolders(root)) {
    if (FloorOf(folder) >= 0) floorsSeen.insert(folder);
    for (const auto& path : files) {
      std::ifstream in(path);
      ++filesRead;
      std::string line;
      while (std::getline(in, line)) {
        std::string reason = Violation(folder, IncludedFolder(line));
        EXPECT_EQ(reason, "") << path.lexically_relative(root).generic_string() << ": " << line;
      }
    }
  }
  EXPECT_GT(filesRead, 150);
  EXPECT_EQ(floorsSeen.size(), kFloors.size()) << "a floor folder holds no code";
}

TEST(Layering, RulesAreReadFromTheIncludeLine) {
  EXPECT_EQ(IncludedFolder("#include \"dos/dos.h\""), "dos");
  EXPECT_EQ(IncludedFolder("#include \"platform/media/fat_volume.h\""), "platform/media");
  EXPECT_EQ(IncludedFolder("#include <vector>"), "");
  EXPECT_EQ(IncludedFolder("#include \"local.h\""), "");

  struct Case {
    const char* folder;
    const char* target;
    bool allowed;
  };
  const Case cases[] = {
      {"driver", "archive", true},
      {"archive", "driver", false},
      {"archive", "archive/format", true},
      {"archive/format", "console", false},
      {"archive/format", "dos", false},
      {"archive/format", "platform/process", false},
      {"platform/media", "platform/text", true},
      {"platform/text", "platform/media", false},
      {"platform/dos_host", "dos", false},
      {"dos", "platform/dos_host", true},
      {"tools", "archive/format", true},
      {"tools/dvxtool", "platform/media", true},
      {"tools/dvxtool", "console", false},
      {"tools", "platform/terminal", false},
      {"console", "tools", false},
      {"web", "archive/format", true},
      {"web", "web", true},
      {"web", "platform/process", false},
      {"web", "tools/dvxtool", false},
      {"tools", "web", false},
      {"tests/archive", "tools/dvxtool", true},
      {"driver", "somewhere", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Violation(c.folder, c.target).empty(), c.allowed) << c.folder << " -> " << c.target;
  }
}

}  // namespace
}  // namespace dvx::testing
