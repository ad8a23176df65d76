// dvxtool mount and unmount: a set's files as a read-only folder. A sound
// set is read through its block index (mount_index.h); with --salvage, what
// the salvage saves is kept aside (mount_spool.h) and its reports sit
// beside the files.
#include <sys/stat.h>

#include <cstdio>
#include <set>

#include "platform/text/dos_names.h"
#include "tools/dvxtool/commands.h"
#include "tools/dvxtool/mount_fuse.h"
#include "tools/dvxtool/mount_index.h"
#include "tools/dvxtool/mount_spool.h"

namespace dvx::tool {
namespace {

constexpr char kTextReport[] = "DAMAGE.TXT";
constexpr char kJsonReport[] = "damage.json";

std::time_t ModifiedOf(const DirEntry& entry) {
  std::time_t when = 0;
  return platform::HostTimeFromDosStamp(entry.time, entry.date, when) ? when : 0;
}

// The files shown: every one with a plain DOS name, the first of a name
// that comes twice, none whose name a report takes; `shown(i)` false leaves
// file i out without a word.
template <typename Shown>
std::vector<MountEntry> FileEntries(const std::vector<DirEntry>& dir,
                                    const std::set<std::string>& reserved, Shown shown) {
  std::vector<MountEntry> entries;
  std::set<std::string> names = reserved;
  for (size_t i = 0; i < dir.size(); ++i) {
    if (!shown(i)) continue;
    const std::string name = NameOf(dir[i]);
    if (!IsPlainDosName(dir[i])) {
      Complain(name + ": not a plain DOS file name; not shown");
    } else if (!names.insert(name).second) {
      Complain(name + ": " +
               (reserved.count(name) != 0 ? "the salvage report takes its name"
                                          : "a second file of that name") +
               "; not shown");
    } else {
      MountEntry e;
      e.name = name;
      e.size = dir[i].size;
      e.modified = ModifiedOf(dir[i]);
      e.file = i;
      entries.push_back(std::move(e));
    }
  }
  return entries;
}

MountEntry TextEntry(const std::string& name, std::string text) {
  MountEntry e;
  e.name = name;
  e.size = text.size();
  e.modified = std::time(nullptr);
  e.text = std::move(text);
  e.isText = true;
  return e;
}

// What `test` prints for this salvage, as text.
std::string TestText(OpenedSet& set, const SalvageReport& report, uint64_t unchecked,
                     bool allWalked) {
  std::FILE* out = std::tmpfile();
  if (out == nullptr) return "";
  PrintTest(set, report, report.AllOk() && report.faults.empty(), unchecked, allWalked, false, out);
  std::string text;
  std::rewind(out);
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, out)) > 0;) text.append(chunk, n);
  std::fclose(out);
  return text;
}

// The tree of a sound set; null when the walk stops short of its end.
std::unique_ptr<MountTree> IndexedTree(std::shared_ptr<OpenedSet> set) {
  auto files = std::make_unique<IndexedFiles>(*set->reader, set);
  const std::vector<DirEntry>& dir = set->reader->Directory();
  if (SetError stop = files->Build()) {
    ReportStop(stop, dir, {}, &set->volumes);
    Complain("not mounted; dvxtool mount --salvage mounts what can be saved");
    return nullptr;
  }
  return std::make_unique<MountTree>(FileEntries(dir, {}, [](size_t) { return true; }),
                                     std::move(files));
}

// The tree of what a salvage saves, with its reports.
std::unique_ptr<MountTree> SalvagedTree(std::shared_ptr<OpenedSet> set, bool quiet) {
  const std::vector<DirEntry>& dir = set->reader->Directory();
  auto spool = std::make_unique<SpooledFiles>();
  std::string error;
  if (!spool->Begin(dir, error)) {
    Complain(error);
    return nullptr;
  }
  const SalvageReport report = Salvage(set->volumes, spool.get());
  if (!spool->Failure().empty()) {
    Complain(spool->Failure());
    return nullptr;
  }
  if (!quiet) ReportSalvage(*set, report, {}, false);
  bool allWalked = false;
  const uint64_t unchecked = UncheckedBytes(*set->reader, allWalked);
  Json doc;
  doc["command"] = "test";
  doc["set"] = set->volumes.setName;
  AddTestJson(doc, *set, report, unchecked, allWalked);
  std::vector<MountEntry> entries = FileEntries(dir, {kTextReport, kJsonReport}, [&](size_t i) {
    return report.files[i].status != SalvageStatus::kLost;
  });
  entries.push_back(TextEntry(kTextReport, TestText(*set, report, unchecked, allWalked)));
  entries.push_back(
      TextEntry(kJsonReport, doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n"));
  return std::make_unique<MountTree>(std::move(entries), std::move(spool));
}

}  // namespace

int RunMount(const Options& given) {
  Options options = given;
  if (options.sources.size() < 2) {
    Complain("mount needs SOURCE... MOUNTPOINT (try dvxtool help mount)");
    return kExitUsage;
  }
  options.mountPoint = options.sources.back();
  options.sources.pop_back();
  struct stat st {};
  if (::stat(options.mountPoint.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Complain("the mount point " + options.mountPoint + " is not a folder");
    return kExitUsage;
  }
  auto set = std::make_shared<OpenedSet>();
  Json doc;
  if (int rc = OpenSet(options, *set, doc); rc >= 0) return rc;
  std::unique_ptr<MountTree> tree =
      options.salvage ? SalvagedTree(set, options.quiet) : IndexedTree(set);
  if (!tree) return kExitDamage;
  std::string error;
  if (!ServeMount(*tree, options.mountPoint, options.foreground, error)) {
    Complain(error);
    return kExitUsage;
  }
  return kExitOk;
}

int RunUnmount(const Options& options) {
  std::string error;
  if (!Unmount(options.mountPoint, error)) {
    Complain(error);
    return kExitUsage;
  }
  return kExitOk;
}

}  // namespace dvx::tool
