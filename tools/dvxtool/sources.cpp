#include "tools/dvxtool/sources.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "archive/format/records.h"
#include "platform/media/image_file_source.h"
#include "platform/media/media_source.h"
#include "platform/text/ascii.h"
#include "platform/text/errno_text.h"
#include "tools/dvxtool/container_source.h"
#include "tools/dvxtool/copy_budget.h"
#include "tools/dvxtool/host_paths.h"
#include "tools/dvxtool/host_volume.h"
#include "tools/dvxtool/image_source.h"

namespace dvx::tool {
namespace {

// The first bytes of a file: `count`, fewer when it is shorter or cannot be read.
std::string FileHead(const std::string& path, uint64_t at, size_t count) {
  std::string head(count, '\0');
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return "";
  size_t got = 0;
  if (std::fseek(file, static_cast<long>(at), SEEK_SET) == 0) {
    got = std::fread(head.data(), 1, count, file);
  }
  std::fclose(file);
  head.resize(got);
  return head;
}

// Whether a file in a folder is an archive worth opening, by its first bytes
// (zip, gzip, bzip2, xz, 7z, tar) or an ISO 9660 descriptor: a folder holds
// other files too, and only these are read through.
bool LooksLikeContainer(const std::string& path) {
  const std::string head = FileHead(path, 0, 512);
  for (std::string_view magic :
       {std::string_view("PK\x03\x04", 4), std::string_view("\x1f\x8b"), std::string_view("BZh"),
        std::string_view("\xfd"
                         "7zXZ"),
        std::string_view("7z\xbc\xaf\x27\x1c")}) {
    if (head.compare(0, magic.size(), magic) == 0) return true;
  }
  if (head.size() >= 262 && head.compare(257, 5, "ustar") == 0) return true;
  return FileHead(path, 32769, 5) == "CD001";
}

// A folder: the volume files, disk images and archives right in it (not in
// its subfolders), each read as the source it is when named alone.
class FolderSource : public Source {
 public:
  FolderSource(std::string path, std::shared_ptr<CopyBudget> budget)
      : path_(std::move(path)), budget_(std::move(budget)) {}
  bool Scan(std::vector<FoundVolume>& out, std::string& error) override {
    DIR* dir = ::opendir(path_.c_str());
    if (dir == nullptr) {
      error = "cannot read the folder " + path_ + ": " + platform::ErrnoText(errno);
      return false;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) names.emplace_back(e->d_name);
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string path = (std::filesystem::path(path_) / name).string();
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (!ScanFile(name, path, out, error)) return false;
    }
    return true;
  }

 private:
  // A file of the folder is read as it would be named alone (an image of any
  // kind with the mapfile beside it, a volume file, a container); files that
  // are none of these are passed over.
  bool ScanFile(const std::string& name, const std::string& path, std::vector<FoundVolume>& out,
                std::string& error) {
    FoundVolume v;
    const bool namedVolume = ParseVolumeName(name, v.setName, v.number);
    if (!namedVolume && !LooksLikeContainer(path) && !HoldsImage(path)) return true;
    return MakeSource(path, budget_)->Scan(out, error);
  }

  // An image of a kind read here (or one that cannot be read, which the
  // scan then reports).
  static bool HoldsImage(const std::string& path) {
    platform::ImageFileSource media(path);
    uint64_t bytes = 0;
    if (media.Size(bytes) != platform::MediaStatus::Ok) return !media.Error().empty();
    return media.Damage() != nullptr || IsDiskImage(media, false);
  }

  std::string path_;
  std::shared_ptr<CopyBudget> budget_;
};

class VolumeFileSource : public Source {
 public:
  VolumeFileSource(std::string path, std::string setName, unsigned number)
      : path_(std::move(path)), setName_(std::move(setName)), number_(number) {}
  bool Scan(std::vector<FoundVolume>& out, std::string& error) override {
    FoundVolume v{setName_, number_, path_, OpenHostVolume(path_, error), ""};
    if (!v.data) return false;
    out.push_back(std::move(v));
    return true;
  }

 private:
  std::string path_;
  std::string setName_;
  unsigned number_;
};

}  // namespace

namespace {

// A source that cannot be read as the image it looks like. When the file
// reads as the other kind it could be (a container, or a volume file), it is
// that; else Scan gives the image's error, the likelier cause.
class FailedImageSource : public Source {
 public:
  FailedImageSource(std::string error, std::unique_ptr<Source> otherwise)
      : error_(std::move(error)), otherwise_(std::move(otherwise)) {}
  bool Scan(std::vector<FoundVolume>& out, std::string& error) override {
    const size_t before = out.size();
    std::string ignored;
    if (otherwise_ && otherwise_->Scan(out, ignored) && out.size() > before) return true;
    out.erase(out.begin() + static_cast<long>(before), out.end());
    error = error_;
    return false;
  }

 private:
  std::string error_;
  std::unique_ptr<Source> otherwise_;
};

std::string NoFileSystem(const std::string& path) {
  return path + ": no FAT file system that can be read on the image";
}

// The text of a mapfile named by --map, at most what the mapfile reader
// takes (a longer one is refused by it, not read whole).
bool ReadMapfile(const std::string& path, std::string& text, std::string& error) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = "cannot find the mapfile " + path;
    return false;
  }
  platform::FileMediaSource file(path);
  uint64_t bytes = 0;
  platform::MediaStatus status = file.Size(bytes);
  if (status == platform::MediaStatus::Ok) {
    text.resize(static_cast<size_t>(std::min(bytes, platform::kMaxMapfileBytes + 1)));
    std::span<uint8_t> span(reinterpret_cast<uint8_t*>(text.data()), text.size());
    status = file.ReadAt(0, span);
  }
  if (status == platform::MediaStatus::Ok) return true;
  error = "cannot read the mapfile " + path + ": " + std::string(platform::MediaStatusText(status));
  return false;
}

// An image given with --map: a raw image, read with that mapfile's damage.
std::unique_ptr<Source> ImageWithMapfile(const std::string& path, const std::string& mapfile) {
  std::string text, error;
  if (!ReadMapfile(mapfile, text, error))
    return std::make_unique<FailedImageSource>(error, nullptr);
  std::unique_ptr<platform::MediaSource> media =
      OpenImage(path + " (with the mapfile " + mapfile + ")",
                std::make_unique<platform::FileMediaSource>(path), text, error);
  if (!media) return std::make_unique<FailedImageSource>(error, nullptr);
  if (!IsDiskImage(*media, false)) {
    return std::make_unique<FailedImageSource>(NoFileSystem(path), nullptr);
  }
  return MakeImageSource(path, std::move(media), mapfile);
}

}  // namespace

std::unique_ptr<Source> MakeSource(const std::string& argument, std::shared_ptr<CopyBudget> budget,
                                   const std::string& mapfile) {
  std::error_code ec;
  if (std::filesystem::is_directory(argument, ec)) {
    return std::make_unique<FolderSource>(argument, std::move(budget));
  }
  if (!mapfile.empty()) return ImageWithMapfile(argument, mapfile);
  std::string setName;
  unsigned number = 0;
  std::string base = std::filesystem::path(argument).filename().string();
  bool namedVolume = ParseVolumeName(base, setName, number);
  auto otherwise = [&]() -> std::unique_ptr<Source> {
    if (namedVolume) return std::make_unique<VolumeFileSource>(argument, setName, number);
    return MakeContainerSource(argument, budget);
  };
  // What a file is, its content decides: a FAT disk (an image file of any
  // kind or a block device), else a volume by its name, else a container.
  auto media = std::make_unique<platform::ImageFileSource>(argument);
  uint64_t bytes = 0;
  const platform::MediaStatus opened = media->Size(bytes);
  if (opened == platform::MediaStatus::Ok) {
    if (IsDiskImage(*media, namedVolume)) {
      std::string applied = media->MapfilePath();
      return MakeImageSource(argument, std::move(media), std::move(applied));
    }
    // Decoded, or read with a mapfile: an image for sure, just not one
    // holding a file system that can be read.
    if (media->Damage() != nullptr) {
      return std::make_unique<FailedImageSource>(NoFileSystem(argument), otherwise());
    }
  } else if (!media->Error().empty()) {
    std::string error = argument + ": cannot read the image: " + media->Error();
    if (!media->MapfilePath().empty()) error += " (in " + media->MapfilePath() + ")";
    return std::make_unique<FailedImageSource>(error, otherwise());
  }
  return otherwise();
}

bool ParseMapOption(const std::string& given, std::string& image, std::string& mapfile,
                    std::string& error) {
  std::error_code ec;
  for (size_t eq = given.find('='); eq != std::string::npos; eq = given.find('=', eq + 1)) {
    if (eq == 0 || eq + 1 == given.size()) continue;
    if (!std::filesystem::is_regular_file(given.substr(0, eq), ec)) continue;
    image = given.substr(0, eq);
    mapfile = given.substr(eq + 1);
    return true;
  }
  error = "--map " + given + ": give IMAGE=MAPFILE, IMAGE an image file";
  return false;
}

std::optional<uint64_t> SetVolumes::VolumeSize(unsigned number) {
  auto it = volumes.find(number);
  if (it == volumes.end()) return std::nullopt;
  return it->second.data->Size();
}

bool SetVolumes::ReadVolume(unsigned number, uint64_t offset, uint8_t* buffer, size_t count,
                            size_t& got, std::string& error) {
  auto it = volumes.find(number);
  if (it == volumes.end()) {
    got = 0;
    error = "no such volume";
    return false;
  }
  return it->second.data->Read(offset, buffer, count, got, error);
}

const platform::DamageMap* SetVolumes::VolumeDamage(unsigned number) {
  auto it = volumes.find(number);
  return it == volumes.end() ? nullptr : it->second.data->Damage();
}

std::string SetVolumes::VolumeLabel(unsigned number) {
  auto it = volumes.find(number);
  if (it != volumes.end()) return it->second.label;
  return VolumeFileName(setName + ".V", number);
}

namespace {

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// What to give instead of a DOS path ("A:", "C:\SETS\VX.V01") that names
// nothing here; empty for any other argument. A list of existing files that
// happens to look like one ("a:b") is no DOS path.
std::string DosPathNote(const std::string& argument) {
  std::error_code ec;
  if (DriveLettersAreHostPaths() || argument.size() < 2 || argument[1] != ':' ||
      !IsLetter(argument[0]) || std::filesystem::exists(argument, ec)) {
    return "";
  }
  const std::string rest = argument.substr(2);
  if (rest.find_first_not_of('\\') == std::string::npos) {  // "A:" or "A:\"
    return argument + " is a DOS drive; give what it reads here: the disk image, the block " +
           "device (such as /dev/fd0) or the folder that holds the set";
  }
  if (rest.find('\\') == std::string::npos && rest.find(':') != std::string::npos) return "";
  if (rest.find('\\') == std::string::npos && std::filesystem::exists(argument.substr(0, 1), ec)) {
    return "";  // a list of sources whose later part is missing: said as such
  }
  std::string host = rest;
  std::replace(host.begin(), host.end(), '\\', '/');
  while (!host.empty() && host[0] == '/') host.erase(0, 1);
  return argument + " is a DOS path; give the path of that file or folder here, with / between " +
         "names (" + host + " below where the disk of drive " + argument.substr(0, 1) +
         ": is copied or mounted)";
}

// The sources an argument names: itself when it exists; else, when it holds
// the host's list separator (":" or ";"), its parts (empty ones left out),
// each of which must exist.
bool ExpandSource(const std::string& argument, std::vector<std::string>& out, std::string& error) {
  std::error_code ec;
  const char separator = SourceListSeparator();
  if (std::string dos = DosPathNote(argument); !dos.empty()) {
    error = dos;
    return false;
  }
  if (std::filesystem::exists(argument, ec) || argument.find(separator) == std::string::npos) {
    if (!std::filesystem::exists(argument, ec)) {
      error = "cannot find " + argument;
      return false;
    }
    out.push_back(argument);
    return true;
  }
  const size_t before = out.size();
  size_t pos = 0;
  while (pos <= argument.size()) {
    size_t end = std::min(argument.find(separator, pos), argument.size());
    std::string part = argument.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty()) continue;
    if (!std::filesystem::exists(part, ec)) {
      error = "cannot find " + part + " (in the list " + argument + ")";
      return false;
    }
    out.push_back(part);
  }
  if (out.size() == before) {
    error = "cannot find " + argument;
    return false;
  }
  return true;
}

// Whether two copies of a volume hold the same bytes, compared a piece at a
// time. False with a message when one cannot be read.
bool SameBytes(VolumeData& a, VolumeData& b, bool& same, std::string& error) {
  same = a.Size() == b.Size();
  constexpr size_t kPiece = 64 * 1024;
  std::vector<uint8_t> left(kPiece), right(kPiece);
  for (uint64_t at = 0; same && at < a.Size();) {
    size_t gotLeft = 0, gotRight = 0;
    if (!a.Read(at, left.data(), kPiece, gotLeft, error) ||
        !b.Read(at, right.data(), kPiece, gotRight, error)) {
      return false;
    }
    if (gotLeft == 0 || gotLeft != gotRight ||
        !std::equal(left.begin(), left.begin() + static_cast<long>(gotLeft), right.begin())) {
      same = false;
    }
    at += gotLeft;
  }
  return true;
}

}  // namespace

bool NamesSource(const std::string& argument) {
  std::vector<std::string> found;
  std::string ignored;
  if (!ExpandSource(argument, found, ignored)) return false;
  for (const std::string& path : found) {
    if (::access(path.c_str(), R_OK) != 0) return false;
  }
  return true;
}

bool ExpandSources(const std::vector<std::string>& arguments, std::vector<std::string>& out,
                   std::string& error) {
  for (const std::string& argument : arguments) {
    if (!ExpandSource(argument, out, error)) return false;
  }
  return true;
}

namespace {

// The set to read: `wantedSet` (case-blind), or the only one found.
bool ChooseSet(const std::vector<FoundVolume>& found, const std::string& wantedSet,
               std::string& wanted, std::string& error) {
  std::map<std::string, std::set<unsigned>> sets;
  for (const FoundVolume& v : found) sets[v.setName].insert(v.number);
  wanted = platform::UpperAscii(wantedSet);
  auto describe = [&]() {
    std::string list;
    for (const auto& [name, numbers] : sets) {
      list += (list.empty() ? "" : ", ") + name + " (" + std::to_string(numbers.size()) +
              (numbers.size() == 1 ? " volume)" : " volumes)");
    }
    return list;
  };
  if (wanted.empty()) {
    if (sets.size() > 1) {
      error = "several sets found: " + describe() + "; pick one with --set NAME";
      return false;
    }
    wanted = sets.begin()->first;
  } else if (sets.count(wanted) == 0) {
    error = "no set " + wanted + " found; found: " + describe();
    return false;
  }
  return true;
}

// The first bytes of a volume, up to `count` (fewer when it is shorter, or
// when it cannot be read: the set reader says why when it reads it).
std::vector<uint8_t> ReadHead(VolumeData& data, size_t count) {
  std::vector<uint8_t> head(count);
  size_t have = 0;
  while (have < count) {
    size_t got = 0;
    std::string ignored;
    if (!data.Read(have, head.data() + have, count - have, got, ignored) || got == 0) break;
    have += got;
  }
  head.resize(have);
  return head;
}

// Before any volume of the set is copied out of a container: reads volume 1's
// header and directory (volume 1 itself read without a copy), sets from them
// what the copies may take, and claims the set's volumes. False with a
// message when the volumes to copy already hold more than that. A set whose
// volume 1 is missing or unreadable gets no allowance: the set reader
// reports it and nothing is copied.
bool AllowCopies(const std::string& setName, std::vector<FoundVolume*>& volumes, CopyBudget& budget,
                 std::string& error) {
  auto first = std::find_if(volumes.begin(), volumes.end(),
                            [](const FoundVolume* v) { return v->number == 1; });
  std::optional<uint64_t> allowance;
  if (first != volumes.end())
    allowance = SetCopyAllowance(ReadHead(*(*first)->data, kSetHeadBytes));
  uint64_t toCopy = 0;
  for (FoundVolume* v : volumes) {
    v->data->Claim();
    toCopy += v->data->BytesToCopy();
  }
  if (!allowance) return true;
  budget.AllowSet(setName, *allowance);
  if (toCopy <= *allowance) return true;
  error = "set " + setName + ": its volumes in archives hold " + std::to_string(toCopy) +
          " bytes, more than the " + std::to_string(*allowance) +
          " bytes of temporary space its directory allows for; nothing is copied";
  return false;
}

// The mapfile --map gives each source ("" for none). Every --map must name
// a source, and no source may be given two.
bool MapfilesOf(const std::vector<std::string>& sources, const std::vector<std::string>& maps,
                std::vector<std::string>& mapfiles, std::string& error) {
  mapfiles.assign(sources.size(), "");
  for (const std::string& given : maps) {
    std::string image, mapfile;
    if (!ParseMapOption(given, image, mapfile, error)) return false;
    bool named = false;
    for (size_t i = 0; i < sources.size(); ++i) {
      std::error_code ec;
      if (sources[i] != image && !std::filesystem::equivalent(sources[i], image, ec)) continue;
      if (!mapfiles[i].empty() && mapfiles[i] != mapfile) {
        error = "--map: two mapfiles for " + sources[i] + ": " + mapfiles[i] + " and " + mapfile;
        return false;
      }
      mapfiles[i] = mapfile;
      named = true;
    }
    if (!named) {
      error = "--map " + given + ": " + image + " is not one of the sources given";
      return false;
    }
  }
  return true;
}

// Moves the disks found since `from` whose damage hid their volumes out of
// `found` into `hiddenBy`; returns how many there were.
size_t TakeHidden(std::vector<FoundVolume>& found, size_t from,
                  std::vector<std::string>& hiddenBy) {
  const size_t before = hiddenBy.size();
  auto hidden = [](const FoundVolume& v) { return !v.hiddenBy.empty(); };
  for (size_t i = from; i < found.size(); ++i) {
    if (hidden(found[i])) hiddenBy.push_back(found[i].hiddenBy);
  }
  found.erase(std::remove_if(found.begin() + static_cast<long>(from), found.end(), hidden),
              found.end());
  return hiddenBy.size() - before;
}

}  // namespace

bool CollectSet(const std::vector<std::string>& arguments, const std::string& wantedSet,
                SetVolumes& out, std::string& error, const std::vector<std::string>& maps) {
  std::vector<std::string> sources;
  if (!ExpandSources(arguments, sources, error)) return false;
  std::vector<std::string> mapfiles;
  if (!MapfilesOf(sources, maps, mapfiles, error)) return false;
  auto budget = std::make_shared<CopyBudget>();
  std::vector<FoundVolume> found;
  out.hiddenBy.clear();
  for (size_t i = 0; i < sources.size(); ++i) {
    const std::string& source = sources[i];
    size_t before = found.size();
    if (!MakeSource(source, budget, mapfiles[i])->Scan(found, error)) return false;
    const size_t hidden = TakeHidden(found, before, out.hiddenBy);
    if (found.size() == before && hidden == 0) {
      std::error_code ec;
      error = std::filesystem::is_directory(source, ec)
                  ? "no archive volumes in " + source +
                        ": looked for volume files (NAME.V01, NAME.V02, ...), floppy and disk " +
                        "images, and archives (zip, tar, tar.gz, 7z, iso, ...) in it"
                  : "no archive volumes (NAME.V01, NAME.V02, ...) in " + source;
      return false;
    }
  }
  if (found.empty() && !out.hiddenBy.empty()) {
    error = out.hiddenBy.front();
    return false;
  }
  std::string wanted;
  if (!ChooseSet(found, wantedSet, wanted, error)) return false;
  std::vector<FoundVolume*> chosen;
  for (FoundVolume& v : found) {
    if (v.setName == wanted) chosen.push_back(&v);
  }
  if (!AllowCopies(wanted, chosen, *budget, error)) return false;
  out.setName = wanted;
  out.volumes.clear();
  for (FoundVolume* v : chosen) {
    auto [it, added] = out.volumes.emplace(v->number, *v);
    if (added) continue;
    // The same volume twice (a set folder and a backup copy of a disk, say)
    // is harmless when both copies agree: the first one found is read.
    const std::string twice = "volume " + std::to_string(v->number) + " of set " + wanted +
                              " found twice: " + it->second.label + " and " + v->label;
    bool same = false;
    std::string why;
    if (!SameBytes(*it->second.data, *v->data, same, why)) {
      error = twice + " (cannot compare them: " + why + ")";
      return false;
    }
    if (!same) {
      error = twice + ", with different contents";
      return false;
    }
  }
  return true;
}

}  // namespace dvx::tool
