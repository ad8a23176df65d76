#include "tools/dvxtool/commands.h"

#include <array>
#include <cstdio>
#include <set>

#include "platform/text/printable.h"
#include "tools/dvxtool/medium_report.h"
#include "tools/dvxtool/salvage_outlook.h"

namespace dvx::tool {

using platform::PrintableText;

void Complain(const std::string& message) {
  // Messages carry names from the set, the containers and the command line.
  std::fprintf(stderr, "dvxtool: %s\n", PrintableText(message).c_str());
}

void PrintJson(const Json& doc) {
  std::string text = doc.dump(2, ' ', false, Json::error_handler_t::replace);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int OpenSet(const Options& options, OpenedSet& set, Json& doc) {
  std::string error;
  if (!CollectSet(options.sources, options.setName, set.volumes, error, options.maps)) {
    if (options.namesWithoutDash && error.rfind("cannot find ", 0) == 0) {
      error +=
          "; to extract files by name, put file names after --: dvxtool extract SOURCE... "
          "-- NAME...";
    }
    Complain(error);
    doc["error"] = error;
    return kExitUsage;
  }
  doc["set"] = set.volumes.setName;
  for (const std::string& hidden : set.volumes.hiddenBy) {
    Complain(hidden + "; the set is read without that disk");
  }
  if (!set.volumes.hiddenBy.empty()) doc["disks_without_volumes"] = set.volumes.hiddenBy;
  set.reader = std::make_unique<SetReader>(set.volumes);
  set.openError = set.reader->Open();
  if (set.openError) {
    Complain(set.openError.detail.empty()
                 ? "cannot read the directory"
                 : "cannot read the directory: " + set.openError.Message());
    doc["volumes"] = VolumesJson(set, set.openError);
    doc["errors"] = Json::array({ErrorJson(set.openError, {})});
    doc["ok"] = false;
    return kExitDamage;
  }
  return -1;
}

std::optional<int> StartCommand(const char* command, const Options& options, OpenedSet& set,
                                Json& doc) {
  doc["command"] = command;
  if (int rc = OpenSet(options, set, doc); rc >= 0) {
    if (options.json) PrintJson(doc);
    return rc;
  }
  return std::nullopt;
}

namespace {

// The volume file that holds volume n's data: 0 when none does.
unsigned FileHolding(const SalvageReport& report, unsigned n) {
  for (const MovedVolume& m : report.moved) {
    if (m.holds == n) return m.file;
  }
  for (const MovedVolume& m : report.moved) {
    if (m.file == n) return 0;
  }
  return n;
}

}  // namespace

Json SalvageVolumesJson(OpenedSet& set, const SalvageReport& report) {
  Json volumes = Json::array();
  for (size_t i = 0; i < report.volumes.size(); ++i) {
    const unsigned n = static_cast<unsigned>(i + 1);
    Json v;
    v["number"] = n;
    v["status"] = VolumeStateName(report.volumes[i]);
    auto it = set.volumes.volumes.find(FileHolding(report, n));
    v["size"] = it == set.volumes.volumes.end() ? Json() : Json(it->second.data->Size());
    v["source"] = it == set.volumes.volumes.end() ? Json() : Json(it->second.label);
    if (it != set.volumes.volumes.end()) AddMediumJson(v, *it->second.data);
    volumes.push_back(v);
  }
  return volumes;
}

Json MovedVolumesJson(OpenedSet& set, const SalvageReport& report) {
  if (report.moved.empty()) return Json();
  Json moved = Json::array();
  for (const MovedVolume& m : report.moved) {
    Json j;
    j["file"] = m.file;
    j["source"] = set.volumes.VolumeLabel(m.file);
    j["holds"] = m.holds;
    moved.push_back(j);
  }
  return moved;
}

namespace {

Json RangesJson(const std::vector<ByteRange>& ranges) {
  Json list = Json::array();
  for (const ByteRange& r : ranges) list.push_back(Json::array({r.begin, r.end}));
  return list;
}

}  // namespace

Json LostJson(const SalvagedFile& file) {
  return RangesJson(file.lost);
}

Json SalvagedFileJson(const SalvageReport& report, size_t i) {
  const SalvagedFile& f = report.files[i];
  Json j;
  j["name"] = NameOf(report.directory[i]);
  j["size"] = report.directory[i].size;
  j["status"] = StatusName(f.status);
  j["lost"] = LostJson(f);
  j["suspect"] = RangesJson(f.suspect);
  j["written"] = 0;
  Json errors = Json::array();
  for (const SetError& e : f.faults) errors.push_back(ErrorJson(e, report.directory));
  j["errors"] = errors;
  return j;
}

Json SalvageErrorsJson(const SalvageReport& report) {
  Json errors = Json::array();
  for (const SetError& e : report.faults) errors.push_back(ErrorJson(e, report.directory));
  return errors;
}

namespace {

// "CHANGE12.MD: partial, only the first 1000 of 5000 bytes".
std::string SalvagedLine(const SalvageReport& report, size_t i) {
  const SalvagedFile& f = report.files[i];
  std::string line = NameOf(report.directory[i]) + ": " + StatusName(f.status);
  const uint32_t size = report.directory[i].size;
  if (f.status == SalvageStatus::kPartial) {
    line +=
        ", only the first " + std::to_string(f.placed) + " of " + std::to_string(size) + " bytes";
  } else if (f.status == SalvageStatus::kDamaged) {
    line += ", " + std::to_string(size - f.placed) + " of " + std::to_string(size) + " bytes lost:";
    for (const ByteRange& r : f.lost) {
      line += " [" + std::to_string(r.begin) + ", " + std::to_string(r.end) + ")";
    }
  }
  if (!f.suspect.empty()) {
    line += ", read with a data error:";
    for (const ByteRange& r : f.suspect) {
      line += " [" + std::to_string(r.begin) + ", " + std::to_string(r.end) + ")";
    }
  }
  return line;
}

}  // namespace

void ReportSalvage(OpenedSet& set, const SalvageReport& report, const std::vector<bool>& selected,
                   bool perFile) {
  ReportMediumDamage(set.volumes);
  for (size_t i = 0; i < report.volumes.size(); ++i) {
    if (report.volumes[i] == VolumeState::kPresent) continue;
    const unsigned n = static_cast<unsigned>(i + 1);
    const unsigned file = FileHolding(report, n);
    std::string line = "volume " + std::to_string(n) +
                       (file != 0 ? " (" + set.volumes.VolumeLabel(file) + ")" : "") + ": " +
                       VolumeStateName(report.volumes[i]);
    if (report.volumes[i] == VolumeState::kUnreadable) {
      // Say why: the first read that failed there.
      for (const SetError& fault : report.faults) {
        if (fault.fault == SetFault::kReadFailed && fault.volume == n && !fault.detail.empty()) {
          line += " (" + fault.detail + ")";
          break;
        }
      }
    }
    Complain(line);
  }
  for (const MovedVolume& m : report.moved) {
    Complain(set.volumes.VolumeLabel(m.file) + " holds volume " + std::to_string(m.holds) +
             "'s data");
  }
  std::array<size_t, static_cast<size_t>(SalvageStatus::kSuspect) + 1> counts = {};
  for (size_t i = 0; i < report.files.size(); ++i) {
    if (!selected.empty() && (i >= selected.size() || !selected[i])) continue;
    const SalvagedFile& f = report.files[i];
    ++counts.at(static_cast<size_t>(f.status));
    if (perFile && f.status != SalvageStatus::kOk) Complain(SalvagedLine(report, i));
  }
  Complain("salvage: " + std::to_string(counts[0]) + " ok, " + std::to_string(counts[1]) +
           " damaged, " + std::to_string(counts[2]) + " partial, " + std::to_string(counts[3]) +
           " lost" +
           (counts[4] != 0 ? ", " + std::to_string(counts[4]) + " suspect" : std::string()));
}

Json VolumesJson(OpenedSet& set, const SetError& stop, unsigned endVolume) {
  unsigned highest = set.volumes.volumes.empty() ? 1 : set.volumes.volumes.rbegin()->first;
  if (stop.fault == SetFault::kMissingVolume && stop.volume > highest) highest = stop.volume;
  const std::vector<DirEntry>& dir = set.reader ? set.reader->Directory() : std::vector<DirEntry>();
  Json volumes = Json::array();
  for (unsigned n = 1; n <= highest; ++n) {
    Json v;
    v["number"] = n;
    auto it = set.volumes.volumes.find(n);
    bool beyond = endVolume != 0 && n > endVolume;
    if (it == set.volumes.volumes.end()) {
      if (beyond) continue;
      v["status"] = "missing";
    } else {
      uint64_t size = it->second.data->Size();
      v["status"] = beyond ? "unused" : size == 0 ? "empty" : "present";
      v["size"] = size;
      v["source"] = it->second.label;
      AddMediumJson(v, *it->second.data);
    }
    if (stop.fault == SetFault::kMissingVolume && stop.volume == n && stop.file >= 0) {
      // The files the walk could not read because this volume is not there.
      Json files = Json::array();
      for (size_t f = static_cast<size_t>(stop.file); f < dir.size(); ++f) {
        files.push_back(NameOf(dir[f]));
      }
      v["unreadable_files"] = files;
    }
    volumes.push_back(v);
  }
  return volumes;
}

namespace {

// "volume 2 (VX.V02) is missing: B.TXT and the 3 files after it cannot be read"
std::string MissingNote(const SetError& stop, const std::vector<DirEntry>& dir, std::string cause) {
  std::string text = cause.empty() ? stop.Message() : std::move(cause);
  if (stop.file < 0) return text;
  size_t after = dir.size() - static_cast<size_t>(stop.file) - 1;
  text += ": " + NameOf(dir[static_cast<size_t>(stop.file)]);
  if (after > 0) {
    text += " and the " + std::to_string(after) + (after == 1 ? " file" : " files") + " after it";
  }
  return text + " cannot be read";
}

}  // namespace

void ReportStop(const SetError& stop, const std::vector<DirEntry>& dir,
                const std::vector<VolumeState>& states, SetVolumes* volumes) {
  if (stop.fault == SetFault::kMissingVolume) {
    Complain(MissingNote(stop, dir, volumes ? EndedEarly(stop, states, *volumes) : ""));
  } else if (volumes != nullptr && stop.file >= 0 && static_cast<size_t>(stop.file) < dir.size()) {
    Complain(NameOf(dir[static_cast<size_t>(stop.file)]) + ": " +
             FaultInFile(stop, states, *volumes));
  } else {
    Complain(Describe(stop, dir));
  }
}

namespace {

std::string Padded(std::string text, size_t width, bool right) {
  size_t shown = 0;
  for (unsigned char c : text) shown += (c & 0xC0) != 0x80;  // UTF-8 characters
  if (shown >= width) return text;
  std::string pad(width - shown, ' ');
  return right ? pad + text : text + pad;
}

// Where a file's blocks lie, learnt by walking the set.
struct Where {
  unsigned volume = 0;  // of its first block
  uint64_t stored = 0;  // its block records with their stored bytes
  uint32_t blocks = 0;
  uint64_t unchecked = 0;  // bytes in blocks stored unpacked: nothing checks them
  bool complete = false;   // its last block was reached
};

// Walks every block without unpacking. Returns why the walk stopped (no
// error when it reached the end).
SetError WalkBlocks(SetReader& reader, std::vector<Where>& where) {
  SetBlock block;
  SetError stop;
  while (reader.Next(block, stop, false) == SetReader::Step::kBlock) {
    Where& w = where[block.file];
    if (block.index == 0) w.volume = block.at.volume;
    w.stored += kBlockRecordBytes + block.record.storedLength;
    ++w.blocks;
    if (block.record.IsRaw()) w.unchecked += block.record.storedLength;
    w.complete = block.lastOfFile;
  }
  return stop;
}

struct ListTotals {
  uint64_t size = 0;
  uint64_t stored = 0;
  bool allKnown = true;  // every file's stored size is known
};

// The "files" array of the listing; adds up the totals.
Json ListedFilesJson(const std::vector<DirEntry>& dir, const std::vector<Where>& where,
                     ListTotals& totals) {
  Json files = Json::array();
  for (size_t i = 0; i < dir.size(); ++i) {
    Json f;
    f["name"] = NameOf(dir[i]);
    f["size"] = dir[i].size;
    std::optional<std::string> stamp = IsoStamp(dir[i].time, dir[i].date);
    f["date"] = stamp ? Json(*stamp) : Json();
    f["volume"] = where[i].volume != 0 ? Json(where[i].volume) : Json();
    f["stored"] = where[i].complete ? Json(where[i].stored) : Json();
    f["blocks"] = where[i].complete ? Json(where[i].blocks) : Json();
    totals.size += dir[i].size;
    totals.stored += where[i].stored;
    totals.allKnown = totals.allKnown && where[i].complete;
    files.push_back(f);
  }
  return files;
}

// One line a file under the heading, from the listing's JSON.
void PrintFileLines(const Json& files) {
  std::printf("%-12s %10s  %-19s  %6s  %10s\n", "Name", "Size", "Date", "Volume", "Stored");
  for (const Json& f : files) {
    std::string date = f["date"].is_null() ? "(no valid date)" : f["date"].get<std::string>();
    if (date.size() == 19) date[10] = ' ';
    std::string volume = f["volume"].is_null() ? "-" : std::to_string(f["volume"].get<unsigned>());
    std::string stored = f["stored"].is_null() ? "-" : std::to_string(f["stored"].get<uint64_t>());
    std::printf("%s %10u  %-19s  %6s  %10s\n",
                Padded(PrintableText(f["name"].get<std::string>()), 12, false).c_str(),
                f["size"].get<uint32_t>(), date.c_str(), volume.c_str(), stored.c_str());
  }
}

// " 1 2 (missing) 3": each volume, with its status unless it is present.
std::string VolumeWords(const Json& volumes) {
  std::string words;
  for (const Json& v : volumes) {
    words += ' ';
    words += std::to_string(v["number"].get<unsigned>());
    if (v["status"] != "present") {
      words += " (";
      words += v["status"].get<std::string>();
      words += ')';
    }
  }
  return words;
}

// The listing as text on standard output.
void PrintListing(const std::string& setName, const Json& doc, const ListTotals& totals) {
  const size_t count = doc["files"].size();
  const char* plural = count == 1 ? "" : "s";
  const auto size = static_cast<unsigned long long>(totals.size);
  std::printf("Set %s: %zu file%s, %llu bytes\n", PrintableText(setName).c_str(), count, plural,
              size);
  PrintFileLines(doc["files"]);
  std::printf("%zu file%s, %llu bytes, %s stored; volumes:%s\n", count, plural, size,
              totals.allKnown ? std::to_string(totals.stored).c_str() : "?",
              VolumeWords(doc["volumes"]).c_str());
  std::fflush(stdout);
}

}  // namespace

int RunList(const Options& options) {
  Json doc;
  OpenedSet set;
  if (std::optional<int> rc = StartCommand("list", options, set, doc)) return *rc;
  SetReader& reader = *set.reader;
  const std::vector<DirEntry>& dir = reader.Directory();
  std::vector<Where> where(dir.size());
  const SetError stop = WalkBlocks(reader, where);
  ListTotals totals;
  Json files = ListedFilesJson(dir, where, totals);
  doc["header"] = {{"file_count", reader.Header().fileCount},
                   {"total_bytes", reader.Header().totalBytes}};
  doc["volumes"] = VolumesJson(set, stop, stop ? 0 : reader.Position().volume);
  doc["files"] = files;
  doc["totals"] = {{"files", dir.size()},
                   {"size", totals.size},
                   {"stored", totals.allKnown ? Json(totals.stored) : Json()}};
  doc["errors"] = stop ? Json::array({ErrorJson(stop, dir)}) : Json::array();
  doc["ok"] = !stop;
  if (options.json) {
    PrintJson(doc);
  } else {
    PrintListing(set.volumes.setName, doc, totals);
    if (stop) {
      // A salvage's look at the volumes tells a cut volume from damage.
      const std::vector<VolumeState> states = Salvage(set.volumes, nullptr).volumes;
      ReportStop(stop, dir, states, &set.volumes);
    }
  }
  return stop ? kExitDamage : kExitOk;
}

namespace {

// Counts the bytes salvaged, for the progress line.
class CountingSink : public SalvageSink {
 public:
  explicit CountingSink(Progress& progress) : progress_(progress) {}
  void Data(size_t, uint32_t, std::span<const uint8_t> bytes) override {
    progress_.Add(bytes.size());
  }
  void Settled(size_t, const SalvagedFile&) override {}

 private:
  Progress& progress_;
};

}  // namespace

// The bytes stored unpacked in the blocks the walk reaches; `all` is false
// when it stopped before the end.
uint64_t UncheckedBytes(SetReader& reader, bool& all) {
  std::vector<Where> where(reader.Directory().size());
  all = !WalkBlocks(reader, where);
  uint64_t bytes = 0;
  for (const Where& w : where) bytes += w.unchecked;
  return bytes;
}

// The test's lines on standard output: each file with its status word, its
// faults below it; what was checked, and what cannot be.
void PrintTest(OpenedSet& set, const SalvageReport& report, bool allOk, uint64_t unchecked,
               bool allWalked, bool quiet, std::FILE* out) {
  const std::vector<DirEntry>& dir = set.reader->Directory();
  for (size_t i = 0; i < report.files.size(); ++i) {
    const SalvagedFile& f = report.files[i];
    if (f.status == SalvageStatus::kOk && f.faults.empty()) {
      if (!quiet) std::fprintf(out, "%s: ok\n", PrintableText(NameOf(dir[i])).c_str());
      continue;
    }
    std::fprintf(out, "%s\n", PrintableText(SalvagedLine(report, i)).c_str());
    for (const SetError& e : f.faults) {
      std::fprintf(out, "  %s\n",
                   PrintableText(FaultInFile(e, report.volumes, set.volumes)).c_str());
    }
  }
  if (!quiet) {
    if (allOk) {
      std::fprintf(out,
                   "%s checked: every packed block decoded to its length, every length fits the "
                   "directory.\n",
                   Files(dir.size()).c_str());
    } else {
      std::fprintf(out, "The set is damaged.\n");
    }
    if (unchecked > 0) {
      std::fprintf(out,
                   "%s%s bytes are stored unpacked and cannot be checked (the format has no "
                   "checksum).\n",
                   allWalked ? "" : "At least ", Grouped(unchecked).c_str());
    }
  }
  std::fflush(out);
}

void AddTestJson(Json& doc, OpenedSet& set, const SalvageReport& report, uint64_t unchecked,
                 bool allWalked) {
  Json files = Json::array();
  for (size_t i = 0; i < report.files.size(); ++i) {
    files.push_back(SalvagedFileJson(report, i));
  }
  doc["volumes"] = SalvageVolumesJson(set, report);
  if (!report.moved.empty()) doc["moved"] = MovedVolumesJson(set, report);
  doc["files"] = files;
  doc["errors"] = SalvageErrorsJson(report);
  // What "ok" rests on: packed blocks decode to their lengths and the lengths
  // fit the directory; bytes stored unpacked have nothing to be checked by.
  doc["checked"] = {{"what",
                     "every packed block decoded to its length; every length fits the "
                     "directory"},
                    {"unchecked_bytes", unchecked},
                    {"every_block_reached", allWalked}};
  doc["ok"] = report.AllOk() && report.faults.empty();
}

// Reads and decodes every block, going on past every fault, and says what a
// salvage would restore; writes nothing.
int RunTest(const Options& options) {
  Json doc;
  OpenedSet set;
  if (std::optional<int> rc = StartCommand("test", options, set, doc)) return *rc;
  const std::vector<DirEntry>& dir = set.reader->Directory();
  uint64_t total = 0;
  for (const DirEntry& e : dir) total += e.size;
  Progress progress(ProgressWanted(options.quiet), total);
  CountingSink sink(progress);
  SalvageReport report = Salvage(set.volumes, &sink);
  progress.Finish();
  bool allWalked = false;
  const uint64_t unchecked = UncheckedBytes(*set.reader, allWalked);

  const bool allOk = report.AllOk() && report.faults.empty();
  AddTestJson(doc, set, report, unchecked, allWalked);
  doc["ok"] = allOk;
  if (options.json) {
    PrintJson(doc);
  } else {
    PrintTest(set, report, allOk, unchecked, allWalked, options.quiet, stdout);
    if (!allOk) ReportSalvage(set, report, {}, false);
    if (allOk) ReportMediumDamage(set.volumes);
  }
  return allOk ? kExitOk : kExitDamage;
}

}  // namespace dvx::tool
