#include "tools/dvxtool/container_source.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/media/image_file_source.h"
#include "platform/text/errno_text.h"
#include "tools/dvxtool/host_volume.h"
#include "tools/dvxtool/image_source.h"

namespace dvx::tool {
namespace {

constexpr char kNeitherText[] = "not a set volume, disk image or archive";
// What is read of every member to tell a disk image (MayBeDiskImage).
constexpr size_t kProbeBytes = 1024;
// The first bytes of a volume member kept in memory, so that it can be read
// there before it is copied: enough for the header and the largest
// directory, and for the first window the set reader reads, so that opening
// a set copies nothing.
constexpr size_t kHeadBytes = 64 * 1024;
static_assert(kHeadBytes >= kSetHeadBytes);
constexpr size_t kCopyPieceBytes = 64 * 1024;

// `what`, followed by libarchive's reason for the last failure on `a` if it gives one.
std::string WithArchiveReason(archive* a, const std::string& what) {
  const char* why = archive_error_string(a);
  return why != nullptr ? what + ": " + why : what;
}

// "./DISKS/A.IMG" and "DISKS/A.IMG" name the same member, as a hard link
// may name it.
std::string_view Normalized(std::string_view name) {
  for (;;) {
    if (name.starts_with("./")) {
      name.remove_prefix(2);
    } else if (name.starts_with("/")) {
      name.remove_prefix(1);
    } else {
      return name;
    }
  }
}

// One pass over the container, member after member, front to back.
class Pass {
 public:
  explicit Pass(const std::string& path) : path_(path), a_(archive_read_new()) {
    archive_read_support_filter_all(a_);
    archive_read_support_format_all(a_);
  }
  ~Pass() { archive_read_free(a_); }
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;

  bool Open(std::string& error) {
    if (archive_read_open_filename(a_, path_.c_str(), 64 * 1024) == ARCHIVE_OK) return true;
    error = path_ + ": " + kNeitherText;
    return false;
  }

  enum class Step { kMember, kEnd, kFailed };
  // The next member: its number (from 0, the same in every pass) is Index().
  Step Next(archive_entry*& entry, std::string& error) {
    for (int retries = 0;; ++retries) {
      const int rc = archive_read_next_header(a_, &entry);
      if (rc == ARCHIVE_EOF) return Step::kEnd;
      // libarchive may ask for a retry after a damaged header; a few are
      // enough, and a stream that asks forever is broken.
      if (rc == ARCHIVE_RETRY && retries < kMaxRetries) continue;
      if (rc == ARCHIVE_FATAL || rc == ARCHIVE_RETRY) {
        error = WithArchiveReason(a_, path_ + ": cannot read the archive");
        return Step::kFailed;
      }
      ++members_;
      return Step::kMember;
    }
  }
  size_t Index() const { return members_ - 1; }

  // Reads up to `count` bytes of the member's data, fewer only at its end.
  bool Read(uint8_t* buffer, size_t count, size_t& got, const std::string& label,
            std::string& error) {
    got = 0;
    while (got < count) {
      const la_ssize_t n = archive_read_data(a_, buffer + got, count - got);
      if (n == 0) break;
      if (n < 0) {
        error = WithArchiveReason(a_, "cannot read " + label);
        return false;
      }
      got += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  static constexpr int kMaxRetries = 16;
  std::string path_;
  archive* a_ = nullptr;
  size_t members_ = 0;
};

// Copies the rest of the member (after `head`, already read) into an unnamed
// temporary file. Stops with kTooLarge as soon as the member passes `limit`
// bytes.
enum class CopyEnd { kDone, kTooLarge, kFailed };
CopyEnd CopyOut(Pass& pass, std::span<const uint8_t> head, uint64_t limit, const std::string& label,
                std::shared_ptr<FdVolume>& copy, std::string& error) {
  if (head.size() > limit) return CopyEnd::kTooLarge;
  const int fd = MakeUnnamedTempFile(error);
  if (fd < 0) return CopyEnd::kFailed;
  auto volume = std::make_shared<FdVolume>(fd, 0);  // closes fd on every way out
  auto cannotWrite = [&]() {
    error = "cannot write a temporary copy of " + label + ": " + platform::ErrnoText(errno);
    return CopyEnd::kFailed;
  };
  if (!WriteAll(fd, head.data(), head.size())) return cannotWrite();
  uint64_t size = head.size();
  std::vector<uint8_t> piece(kCopyPieceBytes);
  for (;;) {
    size_t got = 0;
    if (!pass.Read(piece.data(), piece.size(), got, label, error)) return CopyEnd::kFailed;
    if (got == 0) break;
    size += got;
    if (size > limit) return CopyEnd::kTooLarge;
    if (!WriteAll(fd, piece.data(), got)) return cannotWrite();
  }
  // Hand the descriptor to a volume that knows its size.
  const int keep = ::dup(fd);
  if (keep < 0) {
    error = "cannot keep a temporary copy of " + label + ": " + platform::ErrnoText(errno);
    return CopyEnd::kFailed;
  }
  copy = std::make_shared<FdVolume>(keep, size);
  return CopyEnd::kDone;
}

// The volume members of one container and their copies, shared by the
// volumes found in it.
class ContainerSpool {
 public:
  ContainerSpool(std::string path, std::shared_ptr<CopyBudget> budget)
      : path_(std::move(path)), budget_(std::move(budget)) {}

  // A member whose data a volume reads; returns its id.
  size_t Add(size_t index, std::string name, uint64_t size) {
    Member m;
    m.index = index;
    m.name = std::move(name);
    m.size = size;
    members_.push_back(std::move(m));
    return members_.size() - 1;
  }
  uint64_t Size(size_t id) const { return members_[id].size; }
  uint64_t BytesToCopy(size_t id) const {
    const Member& m = members_[id];
    return m.copy || HeadIsWhole(m) ? 0 : m.size;
  }
  void Claim(size_t id) { members_[id].claimed = true; }

  // Reads from the member's copy. Before it is copied, a read that begins in
  // its first bytes is answered from them (read without a copy unless the
  // member is claimed); any other read copies it, with every member claimed.
  bool Read(size_t id, uint64_t offset, uint8_t* buffer, size_t count, size_t& got,
            std::string& error) {
    got = 0;
    Member& m = members_[id];
    if (!m.copy) {
      if (!m.headRead && !m.claimed && offset < kHeadBytes && !ReadHead(m, error)) return false;
      if (m.headRead && (offset < m.head.size() || HeadIsWhole(m))) {
        if (offset >= m.head.size()) return true;
        got = static_cast<size_t>(std::min<uint64_t>(count, m.head.size() - offset));
        std::copy_n(m.head.begin() + static_cast<long>(offset), got, buffer);
        return true;
      }
      if (!CopyClaimed(id, error)) return false;
    }
    return m.copy->Read(offset, buffer, count, got, error);
  }

 private:
  struct Member {
    size_t index = 0;  // in the container
    std::string name;
    uint64_t size = 0;
    bool claimed = false;
    bool headRead = false;
    std::vector<uint8_t> head;  // its first bytes, up to kHeadBytes
    std::shared_ptr<FdVolume> copy;
  };

  static bool HeadIsWhole(const Member& m) { return m.headRead && m.head.size() == m.size; }
  std::string Label(const Member& m) const { return path_ + ":" + m.name; }
  std::string Changed() const { return path_ + ": the archive changed while it was read"; }

  // Finds member `m` on a new pass; false with a message when it is not
  // where the first pass saw it.
  bool Seek(Pass& pass, const Member& m, std::string& error) {
    if (!pass.Open(error)) return false;
    archive_entry* entry = nullptr;
    for (;;) {
      switch (pass.Next(entry, error)) {
        case Pass::Step::kFailed:
          return false;
        case Pass::Step::kEnd:
          error = Changed();
          return false;
        case Pass::Step::kMember:
          break;
      }
      if (pass.Index() < m.index) continue;
      const char* name = archive_entry_pathname(entry);
      if (name != nullptr && m.name == name) return true;
      error = Changed();
      return false;
    }
  }

  bool ReadHead(Member& m, std::string& error) {
    Pass pass(path_);
    if (!Seek(pass, m, error)) return false;
    m.head.resize(static_cast<size_t>(std::min<uint64_t>(m.size, kHeadBytes)));
    size_t got = 0;
    if (!pass.Read(m.head.data(), m.head.size(), got, Label(m), error)) return false;
    if (got != m.head.size()) {
      error = Label(m) + " is shorter than the archive says (" + std::to_string(m.size) + " bytes)";
      return false;
    }
    m.headRead = true;
    return true;
  }

  // Copies member `id` and every claimed member not copied yet, in one pass.
  bool CopyClaimed(size_t id, std::string& error) {
    std::map<size_t, size_t> wanted;  // index in the container -> id
    uint64_t total = 0;
    for (size_t j = 0; j < members_.size(); ++j) {
      const Member& m = members_[j];
      if (m.copy || (j != id && (!m.claimed || HeadIsWhole(m)))) continue;
      wanted[m.index] = j;
      total += m.size;
    }
    if (total > budget_->Remaining(CopyPurpose::kSetVolume)) {
      error = budget_->Refusal(CopyPurpose::kSetVolume);
      return false;
    }
    Pass pass(path_);
    if (!pass.Open(error)) return false;
    archive_entry* entry = nullptr;
    while (!wanted.empty()) {
      switch (pass.Next(entry, error)) {
        case Pass::Step::kFailed:
          return false;
        case Pass::Step::kEnd:
          error = Changed();
          return false;
        case Pass::Step::kMember:
          break;
      }
      auto it = wanted.find(pass.Index());
      if (it == wanted.end()) continue;
      Member& m = members_[it->second];
      const char* name = archive_entry_pathname(entry);
      if (name == nullptr || m.name != name) {
        error = Changed();
        return false;
      }
      if (!CopyMember(pass, m, error)) return false;
      wanted.erase(it);
    }
    return true;
  }

  bool CopyMember(Pass& pass, Member& m, std::string& error) {
    const std::string label = Label(m);
    const std::string said = " the " + std::to_string(m.size) + " bytes the archive says";
    switch (CopyOut(pass, {}, m.size, label, m.copy, error)) {
      case CopyEnd::kFailed:
        return false;
      case CopyEnd::kTooLarge:
        error = label + " holds more than" + said;
        return false;
      case CopyEnd::kDone:
        break;
    }
    if (m.copy->Size() != m.size) {
      error = label + " ends before" + said;
      m.copy.reset();
      return false;
    }
    budget_->Spend(CopyPurpose::kSetVolume, m.size);
    m.head = {};
    return true;
  }

  std::string path_;
  std::shared_ptr<CopyBudget> budget_;
  std::vector<Member> members_;
};

// A volume member of a container, read through its spool.
class MemberVolume : public VolumeData {
 public:
  MemberVolume(std::shared_ptr<ContainerSpool> spool, size_t id)
      : spool_(std::move(spool)), id_(id) {}
  uint64_t Size() const override { return spool_->Size(id_); }
  bool Read(uint64_t offset, uint8_t* buffer, size_t count, size_t& got,
            std::string& error) override {
    return spool_->Read(id_, offset, buffer, count, got, error);
  }
  uint64_t BytesToCopy() const override { return spool_->BytesToCopy(id_); }
  void Claim() override { spool_->Claim(id_); }

 private:
  std::shared_ptr<ContainerSpool> spool_;
  size_t id_ = 0;
};

// What the first pass learnt of a member with data, for the hard links that
// name it later.
struct Known {
  size_t index = 0;
  std::string name;
  std::optional<uint64_t> size;    // as the archive says, or counted
  bool image = false;              // searched as a disk image
  std::shared_ptr<FdVolume> copy;  // copied as a possible image
  std::optional<size_t> spoolId;   // a volume reads it
};

// A disk image found in the container, searched once the scan has seen
// every member, since its ddrescue mapfile may come after it.
struct FoundImage {
  std::string label;
  std::string member;  // normalized
  std::shared_ptr<FdVolume> copy;
  std::unique_ptr<platform::MediaSource> media;  // opened without a mapfile
  size_t at = 0;                                 // where its volumes go in the scan's list
};

// A member named like a ddrescue mapfile (NAME.map, NAME.mapfile), kept in
// case an image of the container goes with it.
struct FoundMapfile {
  std::string label;
  std::shared_ptr<FdVolume> copy;  // none when it is larger than a mapfile can be
};

bool NamedLikeMapfile(std::string_view name) {
  return name.ends_with(".map") || name.ends_with(".mapfile");
}

class ContainerSource : public Source {
 public:
  ContainerSource(std::string path, std::shared_ptr<CopyBudget> budget)
      : path_(std::move(path)),
        budget_(budget),
        spool_(std::make_shared<ContainerSpool>(path_, std::move(budget))) {}

  bool Scan(std::vector<FoundVolume>& out, std::string& error) override {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error = "cannot open " + path_ + ": " + platform::ErrnoText(errno);
      return false;
    }
    ::close(fd);
    images_.clear();
    mapfiles_.clear();
    Pass pass(path_);
    if (!pass.Open(error)) return false;
    for (;;) {
      archive_entry* entry = nullptr;
      switch (pass.Next(entry, error)) {
        case Pass::Step::kEnd:
          known_.clear();
          byName_.clear();
          return SearchImages(out, error);
        case Pass::Step::kFailed:
          return false;
        case Pass::Step::kMember:
          break;
      }
      if (!Take(pass, entry, out, error)) return false;
    }
  }

 private:
  // Looks at one member: a volume, a possible disk image, a hard link to one
  // of them, or anything else (passed over).
  bool Take(Pass& pass, archive_entry* entry, std::vector<FoundVolume>& out, std::string& error) {
    const char* name = archive_entry_pathname(entry);
    if (name == nullptr) return true;
    const std::string member = name;
    FoundVolume v;
    v.label = path_ + ":" + member;
    const bool namedVolume =
        ParseVolumeName(member.substr(member.find_last_of('/') + 1), v.setName, v.number);
    const bool hasSize = archive_entry_size_is_set(entry) != 0;
    const uint64_t size = hasSize ? static_cast<uint64_t>(archive_entry_size(entry)) : 0;
    // A hard link in a tar carries no data: the member it names holds it.
    if (const char* link = archive_entry_hardlink(entry); link != nullptr && size == 0) {
      return TakeLink(link, member, namedVolume, v, out, error);
    }
    if (archive_entry_filetype(entry) != AE_IFREG) return true;
    if (namedVolume && hasSize && size > kMaxMemberBytes) {
      error = TooLargeToCopy(v.label);
      return false;
    }
    byName_[std::string(Normalized(member))] = known_.size();
    Known& known = known_.emplace_back();
    known.index = pass.Index();
    known.name = member;
    if (hasSize) known.size = size;
    std::vector<uint8_t> head(kProbeBytes);
    size_t got = 0;
    if (!pass.Read(head.data(), head.size(), got, v.label, error)) return false;
    head.resize(got);
    if (MayBeDiskImage(head)) return TakeImage(pass, head, namedVolume, v, known, out, error);
    if (!namedVolume && NamedLikeMapfile(member)) {
      return TakeMapfile(pass, head, member, v.label, error);
    }
    if (!namedVolume) return true;
    if (!known.size && !CountRest(pass, got, v.label, known.size, error)) return false;
    known.spoolId = spool_->Add(known.index, member, *known.size);
    v.data = std::make_shared<MemberVolume>(spool_, *known.spoolId);
    out.push_back(std::move(v));
    return true;
  }

  // A hard link: another name for an earlier member, or for the member an
  // earlier link names. One named like a volume is read as that member; a
  // link to a disk image or to nothing in the container is passed over (the
  // image is searched under its own name).
  bool TakeLink(const char* link, const std::string& member, bool namedVolume, FoundVolume& v,
                std::vector<FoundVolume>& out, std::string& error) {
    auto it = byName_.find(std::string(Normalized(link)));
    if (it == byName_.end()) return true;
    const size_t targetIndex = it->second;
    byName_[std::string(Normalized(member))] = targetIndex;
    Known& target = known_[targetIndex];
    if (!namedVolume || target.image) return true;
    if (target.copy) {
      v.data = target.copy;
    } else {
      if (!target.size) return true;  // a member of no known size, never read
      if (*target.size > kMaxMemberBytes) {
        error = TooLargeToCopy(v.label);
        return false;
      }
      if (!target.spoolId) target.spoolId = spool_->Add(target.index, target.name, *target.size);
      v.data = std::make_shared<MemberVolume>(spool_, *target.spoolId);
    }
    out.push_back(std::move(v));
    return true;
  }

  // A member that starts like a disk image is copied and searched; one named
  // like a volume is a volume after all when it holds no file system.
  bool TakeImage(Pass& pass, std::span<const uint8_t> head, bool namedVolume, FoundVolume& v,
                 Known& known, std::vector<FoundVolume>& out, std::string& error) {
    const uint64_t allowed = budget_->Remaining(CopyPurpose::kImage);
    const std::string overBudget = v.label + ": " + budget_->Refusal(CopyPurpose::kImage);
    if (known.size && *known.size > kMaxMemberBytes) {
      error = TooLargeToCopy(v.label);
      return false;
    }
    if (known.size && *known.size > allowed) {
      error = overBudget;
      return false;
    }
    std::shared_ptr<FdVolume> copy;
    switch (CopyOut(pass, head, std::min(kMaxMemberBytes, allowed), v.label, copy, error)) {
      case CopyEnd::kFailed:
        return false;
      case CopyEnd::kTooLarge:
        error = allowed < kMaxMemberBytes ? overBudget : TooLargeToCopy(v.label);
        return false;
      case CopyEnd::kDone:
        break;
    }
    budget_->Spend(CopyPurpose::kImage, copy->Size());
    std::unique_ptr<platform::MediaSource> media =
        OpenImage(v.label, MediaOverData(copy), std::nullopt, error);
    if (!media) return false;
    if (IsDiskImage(*media, namedVolume)) {
      known.image = true;
      images_.push_back(
          {v.label, std::string(Normalized(known.name)), copy, std::move(media), out.size()});
      return true;
    }
    known.size = copy->Size();
    if (!namedVolume) return true;
    known.copy = copy;
    v.data = std::move(copy);
    out.push_back(std::move(v));
    return true;
  }

  // Copies a member named like a mapfile, up to the most a mapfile reader
  // takes; a larger one is kept without its text, so that the image it goes
  // with is refused rather than read as sound.
  bool TakeMapfile(Pass& pass, std::span<const uint8_t> head, const std::string& member,
                   const std::string& label, std::string& error) {
    const uint64_t allowed = budget_->Remaining(CopyPurpose::kImage);
    FoundMapfile& found = mapfiles_[std::string(Normalized(member))];
    found.label = label;
    std::shared_ptr<FdVolume> copy;
    switch (
        CopyOut(pass, head, std::min(platform::kMaxMapfileBytes, allowed), label, copy, error)) {
      case CopyEnd::kFailed:
        return false;
      case CopyEnd::kTooLarge:
        if (allowed < platform::kMaxMapfileBytes) {
          error = label + ": " + budget_->Refusal(CopyPurpose::kImage);
          return false;
        }
        return true;
      case CopyEnd::kDone:
        break;
    }
    budget_->Spend(CopyPurpose::kImage, copy->Size());
    found.copy = std::move(copy);
    return true;
  }

  // The mapfile of the container that goes with image `member`, by the names
  // looked for beside an image file; null when there is none.
  const FoundMapfile* MapfileOf(const std::string& member) const {
    for (const std::string& candidate : platform::MapfileCandidates(member)) {
      if (auto it = mapfiles_.find(candidate); it != mapfiles_.end()) return &it->second;
    }
    return nullptr;
  }

  // The text of a mapfile member: empty when it could not be kept, which the
  // mapfile reader refuses.
  static bool MapfileText(const FoundMapfile& found, std::string& text, std::string& error) {
    text.clear();
    if (!found.copy) return true;
    text.resize(static_cast<size_t>(found.copy->Size()));
    size_t done = 0;
    while (done < text.size()) {
      size_t got = 0;
      if (!found.copy->Read(done, reinterpret_cast<uint8_t*>(text.data()) + done,
                            text.size() - done, got, error)) {
        return false;
      }
      if (got == 0) break;
      done += got;
    }
    text.resize(done);
    return true;
  }

  // Searches the images found, each with its mapfile when the container
  // holds one, and puts their volumes where the images lay among the members.
  bool SearchImages(std::vector<FoundVolume>& out, std::string& error) {
    for (auto image = images_.rbegin(); image != images_.rend(); ++image) {
      std::string mapLabel;
      if (const FoundMapfile* mapfile = MapfileOf(image->member)) {
        std::string text;
        if (!MapfileText(*mapfile, text, error)) return false;
        mapLabel = mapfile->label;
        image->media = OpenImage(image->label + " (with the mapfile " + mapLabel + ")",
                                 MediaOverData(image->copy), text, error);
        if (!image->media) return false;
        if (!IsDiskImage(*image->media, false)) {
          error = image->label + ": no FAT file system that can be read on the image";
          return false;
        }
      }
      std::vector<FoundVolume> found;
      if (!MakeImageSource(image->label, std::move(image->media), mapLabel)->Scan(found, error)) {
        return false;
      }
      out.insert(out.begin() + static_cast<long>(image->at), std::make_move_iterator(found.begin()),
                 std::make_move_iterator(found.end()));
    }
    images_.clear();
    mapfiles_.clear();
    return true;
  }

  // The size of a member whose archive does not say it: its bytes counted,
  // none kept. `done` have been read already.
  bool CountRest(Pass& pass, uint64_t done, const std::string& label, std::optional<uint64_t>& size,
                 std::string& error) {
    std::vector<uint8_t> piece(kCopyPieceBytes);
    for (;;) {
      size_t got = 0;
      if (!pass.Read(piece.data(), piece.size(), got, label, error)) return false;
      if (got == 0) break;
      done += got;
      if (done > kMaxMemberBytes) {
        error = TooLargeToCopy(label);
        return false;
      }
    }
    size = done;
    return true;
  }

  std::string path_;
  std::shared_ptr<CopyBudget> budget_;
  std::shared_ptr<ContainerSpool> spool_;
  // What the scan has seen, and the index in known_ of every name (a link's
  // too); kept during the scan only.
  std::vector<Known> known_;
  std::map<std::string, size_t> byName_;
  // The disk images and the mapfiles seen, until the scan's end.
  std::vector<FoundImage> images_;
  std::map<std::string, FoundMapfile> mapfiles_;
};

}  // namespace

std::unique_ptr<Source> MakeContainerSource(std::string path, std::shared_ptr<CopyBudget> budget) {
  return std::make_unique<ContainerSource>(std::move(path), std::move(budget));
}

}  // namespace dvx::tool
