#include "archive/format/set_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "archive/format/lzw_codes.h"
#include "archive/format/names.h"
#include "archive/format/rules.h"

namespace dvx {
namespace {

// Records are read through this window, so that a walk costs one provider
// read per window rather than one per record.
constexpr size_t kWindowBytes = 64 * 1024;

std::string Lengths(const BlockRecord& record) {
  return "unpacked " + std::to_string(record.unpackedLength) + ", stored " +
         std::to_string(record.storedLength);
}

}  // namespace

std::optional<uint64_t> MemoryVolumes::VolumeSize(unsigned number) {
  if (number < 1 || number > volumes_.size() || !volumes_[number - 1]) return std::nullopt;
  return volumes_[number - 1]->size();
}

bool MemoryVolumes::ReadVolume(unsigned number, uint64_t offset, uint8_t* buffer, size_t count,
                               size_t& got, std::string& error) {
  got = 0;
  if (number < 1 || number > volumes_.size() || !volumes_[number - 1]) {
    error = "no such volume";
    return false;
  }
  const std::vector<uint8_t>& v = *volumes_[number - 1];
  if (offset >= v.size()) return true;
  got = static_cast<size_t>(std::min<uint64_t>(count, v.size() - offset));
  std::memcpy(buffer, v.data() + offset, got);
  return true;
}

std::string MemoryVolumes::VolumeLabel(unsigned number) {
  return "volume " + std::to_string(number);
}

const platform::DamageMap* MemoryVolumes::VolumeDamage(unsigned number) {
  auto it = damage_.find(number);
  return it == damage_.end() ? nullptr : &it->second;
}

void MemoryVolumes::SetDamage(unsigned number, platform::DamageMap damage) {
  damage_[number] = std::move(damage);
}

const char* FaultName(SetFault fault) {
  // In the order of the faults.
  static constexpr std::array<const char*, 13> kNames = {
      "none",         "missing-volume", "read-failed", "header-cut",    "bad-file-count",
      "record-cut",   "bad-record",     "overrun",     "corrupt-block", "past-last-volume",
      "stream-break", "unreadable",     "suspect"};
  static_assert(kNames.size() == static_cast<size_t>(SetFault::kSuspect) + 1);
  return NameIn(kNames, fault);
}

std::string SetError::Message() const {
  std::string text = detail;
  if (volume != 0) {
    text += " (volume " + std::to_string(volume) + ", byte " + std::to_string(offset) + ")";
  }
  return text;
}

SetReader::SetReader(VolumeProvider& volumes)
    : volumes_(volumes),
      window_(new uint8_t[kWindowBytes]),
      stored_(new uint8_t[kMaxBlockBytes]),
      output_(new uint8_t[kMaxBlockBytes]),
      unpacker_(new LzwUnpacker) {}

SetError SetReader::Fault(SetFault fault, std::string detail) const {
  SetError error;
  error.fault = fault;
  error.volume = pos_.volume;
  error.offset = pos_.offset;
  if (file_ < directory_.size()) {
    error.file = static_cast<int>(file_);
    error.block = static_cast<int>(blockIndex_);
  }
  error.detail = std::move(detail);
  return error;
}

// Reads n bytes that lie wholly in one volume, through the window. With a
// view, the bytes are left in the window where they can be and *view points
// to them (or to out): one copy less for the block data.
bool SetReader::ReadAt(StreamPosition at, uint8_t* out, size_t n, SetError& error,
                       const uint8_t** view) {
  auto failed = [&](const std::string& why) {
    error =
        Fault(SetFault::kReadFailed, "cannot read " + volumes_.VolumeLabel(at.volume) + ": " + why);
    error.volume = at.volume;
    error.offset = at.offset;
    return false;
  };
  auto fill = [&](uint8_t* dest, size_t want, size_t& have) {
    have = 0;
    while (have < want) {
      size_t got = 0;
      std::string why;
      if (!volumes_.ReadVolume(at.volume, at.offset + have, dest + have, want - have, got, why)) {
        return failed(why);
      }
      if (got == 0) break;
      have += got;
    }
    return true;
  };
  auto deliver = [&](const uint8_t* from) {
    if (view != nullptr) {
      *view = from;
    } else if (from != out) {
      std::memcpy(out, from, n);
    }
    return true;
  };
  if (windowVolume_ == at.volume && at.offset >= windowOffset_ &&
      at.offset + n <= windowOffset_ + windowLength_) {
    return deliver(window_.get() + (at.offset - windowOffset_));
  }
  size_t have = 0;
  if (n >= kWindowBytes) {
    if (!fill(out, n, have)) return false;
    if (have < n) return failed("the volume is shorter than its reported length");
    return deliver(out);
  }
  windowVolume_ = 0;
  if (!fill(window_.get(), kWindowBytes, have)) return false;
  windowVolume_ = at.volume;
  windowOffset_ = at.offset;
  windowLength_ = have;
  if (have < n) return failed("the volume is shorter than its reported length");
  return deliver(window_.get());
}

bool SetReader::EnsureVolume(SetError& error) {
  if (volumeKnown_) return true;
  std::optional<uint64_t> size = volumes_.VolumeSize(pos_.volume);
  if (!size || *size == 0) {
    error = Fault(SetFault::kMissingVolume, "volume " + std::to_string(pos_.volume) + " (" +
                                                volumes_.VolumeLabel(pos_.volume) + ") is " +
                                                (size ? "empty" : "missing"));
    error.offset = 0;
    return false;
  }
  volumeSize_ = *size;
  volumeKnown_ = true;
  return true;
}

SetError SetReader::Open() {
  header_ = ArchiveHeader();
  directory_.clear();
  directorySuspect_ = false;
  Restart(StreamPosition{1, 0}, 0, 0, 0);
  SetError error;
  if (!EnsureVolume(error)) return error;
  // The file count is judged as soon as its two bytes are there, before a
  // volume 1 that ends inside the rest of the header, as the restore does.
  uint8_t head[kHeaderBytes] = {};
  const size_t headBytes = static_cast<size_t>(std::min<uint64_t>(volumeSize_, kHeaderBytes));
  if (headBytes < 2) return Fault(SetFault::kHeaderCut, "volume 1 ends inside the header");
  if (!ReadAt(pos_, head, headBytes, error)) return error;
  if (Worst(1, 0, headBytes) == platform::SectorState::Unreadable) {
    return Fault(SetFault::kUnreadable, "the header could not be read (unreadable bytes)");
  }
  ArchiveHeader header = DecodeHeader(head);
  if (FileCountVerdict verdict = CheckFileCount(header.fileCount);
      verdict != FileCountVerdict::kOk) {
    return Fault(SetFault::kBadFileCount,
                 "file count " + std::to_string(header.fileCount) + " " + VerdictText(verdict));
  }
  if (headBytes < kHeaderBytes) {
    return Fault(SetFault::kHeaderCut, "volume 1 ends inside the header");
  }
  size_t dirBytes = kDirEntryBytes * header.fileCount;
  pos_.offset = kHeaderBytes;
  if (volumeSize_ - kHeaderBytes < dirBytes) {
    return Fault(SetFault::kHeaderCut, "volume 1 ends inside the directory");
  }
  std::vector<uint8_t> bytes(dirBytes);
  if (!ReadAt(pos_, bytes.data(), dirBytes, error)) return error;
  if (Worst(1, kHeaderBytes, dirBytes) == platform::SectorState::Unreadable) {
    return Fault(SetFault::kUnreadable, "the directory could not be read (unreadable bytes)");
  }
  directorySuspect_ = Worst(1, 0, kHeaderBytes + dirBytes) == platform::SectorState::Suspect;
  header_ = header;
  for (size_t i = 0; i < header.fileCount; ++i) {
    directory_.push_back(DecodeDirEntry(bytes.data() + kDirEntryBytes * i));
  }
  streamStart_ = kHeaderBytes + dirBytes;
  pos_.offset = streamStart_;
  guardFrom_ = BreakVolume(pos_, 0, 0);
  // The size of a full volume: the largest of those before the last there.
  unsigned last = 0;
  for (unsigned v = 1; v <= kMaxVolumes; ++v) {
    if (volumes_.VolumeSize(v)) last = v;
  }
  uint64_t full = 0;
  for (unsigned v = 1; v < last; ++v) full = std::max(full, volumes_.VolumeSize(v).value_or(0));
  if (guardFrom_ == 0 && last > 1 && volumes_.VolumeSize(last).value_or(0) == full) {
    // The last volume is a full one, and one before it is short: the last
    // disk mixed up with one in the middle reads the same number of bytes
    // (the records run to the end all the same). Guarded from that volume.
    for (unsigned v = 1; v < last && guardFrom_ == 0; ++v) {
      if (volumes_.VolumeSize(v).value_or(0) + kBlockRecordBytes <= full) guardFrom_ = v;
    }
  }
  if (guardFrom_ != 0) fullVolume_ = full;
  return SetError();
}

// Where the records from `at` (block of `file`, `done` bytes into it), each
// within the limits and the bytes left in its file, stop running on: 0 when
// they run to exactly the end of the last volume there, else the volume
// where the first one that does not fit lies (or the one missing). Reads
// only the records. Volumes of one size that hold no record (wholly inside
// one block's bytes) could be swapped without a sign in the records.
unsigned SetReader::BreakVolume(StreamPosition at, size_t file, uint32_t done) {
  std::optional<uint64_t> first = volumes_.VolumeSize(at.volume);
  if (!first || *first == 0) return at.volume;
  uint64_t size = *first;
  auto settle = [&]() {
    while (at.offset >= size && !(at.offset == size && file >= directory_.size())) {
      if (at.volume >= kMaxVolumes) return false;
      const uint64_t over = at.offset - size;
      at = StreamPosition{at.volume + 1, over};
      std::optional<uint64_t> next = volumes_.VolumeSize(at.volume);
      if (!next || *next == 0) return false;
      size = *next;
    }
    return true;
  };
  while (file < directory_.size()) {
    if (!settle()) return at.volume;
    uint8_t bytes[kBlockRecordBytes];
    SetError ignored;
    if (size - at.offset < kBlockRecordBytes || !ReadAt(at, bytes, sizeof bytes, ignored) ||
        Worst(at.volume, at.offset, kBlockRecordBytes) == platform::SectorState::Unreadable) {
      return at.volume;
    }
    const BlockRecord r = DecodeBlockRecord(bytes);
    if (CheckBlockRecord(r, directory_[file].size - done) != BlockVerdict::kOk) return at.volume;
    at.offset += kBlockRecordBytes + r.storedLength;
    done += r.unpackedLength;
    if (done == directory_[file].size) {
      ++file;
      done = 0;
    }
  }
  if (!settle()) return at.volume;
  if (at.offset != size || volumes_.VolumeSize(at.volume + 1)) return at.volume;
  return 0;
}

void SetReader::Restart(StreamPosition at, size_t file, uint32_t fileOffset, uint32_t blockIndex) {
  pos_ = at;
  afterCorrupt_ = false;
  lastFull_ = 0;
  volumeBefore_ = at.volume;
  volumeKnown_ = false;
  file_ = file;
  fileDone_ = fileOffset;
  blockIndex_ = blockIndex;
  stopped_ = SetError();
}

// The stored bytes of a block from pos_ on, across as many volume ends as
// they span. With keep false they are skipped.
bool SetReader::ReadData(size_t stored, uint8_t* out, bool keep, SetError& error) {
  size_t have = 0;
  while (have < stored) {
    if (!EnsureVolume(error)) return false;
    if (pos_.offset >= volumeSize_) {
      if (pos_.volume >= kMaxVolumes) {
        error = Fault(SetFault::kPastLastVolume,
                      "the block runs on past volume " + std::to_string(kMaxVolumes));
        return false;
      }
      pos_ = StreamPosition{pos_.volume + 1, 0};
      volumeKnown_ = false;
      continue;
    }
    size_t n = static_cast<size_t>(std::min<uint64_t>(stored - have, volumeSize_ - pos_.offset));
    if (keep && !ReadAt(pos_, out + have, n, error)) return false;
    segments_.push_back(Segment{pos_.volume, pos_.offset, n, have});
    pos_.offset += n;
    have += n;
  }
  return true;
}

SetReader::Step SetReader::Next(SetBlock& block, SetError& error, bool decode,
                                uint8_t* unpackInto) {
  auto stop = [&](SetError e) {
    stopped_ = std::move(e);
    error = stopped_;
    return Step::kError;
  };
  error = SetError();
  if (stopped_) return stop(stopped_);
  if (directory_.empty()) {
    return stop(Fault(SetFault::kHeaderCut, "the set's directory has not been read"));
  }
  if (file_ >= directory_.size()) return Step::kEnd;

  // A record starts in the volume where the stream goes on: step over every
  // volume that is used up.
  for (;;) {
    SetError e;
    if (!EnsureVolume(e)) return stop(e);
    if (pos_.offset < volumeSize_) break;
    if (pos_.volume >= kMaxVolumes) {
      return stop(Fault(SetFault::kPastLastVolume,
                        "the stream runs on past volume " + std::to_string(kMaxVolumes)));
    }
    pos_ = StreamPosition{pos_.volume + 1, 0};
    volumeKnown_ = false;
  }
  if (volumeSize_ - pos_.offset < kBlockRecordBytes) {
    return stop(Fault(SetFault::kRecordCut, "the volume ends inside a block record"));
  }
  uint8_t bytes[kBlockRecordBytes];
  SetError e;
  if (!ReadAt(pos_, bytes, kBlockRecordBytes, e)) return stop(e);
  // A record with a byte never read gives no lengths: the stream's thread
  // is lost here, as at a broken record.
  const platform::SectorState recordState = Worst(pos_.volume, pos_.offset, kBlockRecordBytes);
  if (recordState == platform::SectorState::Unreadable) {
    return stop(Fault(SetFault::kUnreadable, "block record could not be read (unreadable bytes)"));
  }
  const BlockRecord record = DecodeBlockRecord(bytes);
  const uint32_t size = directory_[file_].size;
  const uint32_t remaining = size - fileDone_;
  if (BlockVerdict verdict = CheckBlockRecord(record, remaining); verdict != BlockVerdict::kOk) {
    std::string detail = "block record (" + Lengths(record) + ") " + VerdictText(verdict);
    if (verdict != BlockVerdict::kOverrun) return stop(Fault(SetFault::kBadRecord, detail));
    return stop(Fault(SetFault::kOverrun, detail + " (" + std::to_string(remaining) + " of its " +
                                              std::to_string(size) + " bytes left)"));
  }
  // The packer makes every block of a file as long as the one before but
  // its last, which is no longer. In a set whose records do not run soundly,
  // a record that breaks this has likely been overwritten, and lengths that
  // still lead to a record would place every block after it wrongly.
  if (guardFrom_ != 0 && lastFull_ != 0) {
    const uint32_t full = lastFull_;
    if (record.unpackedLength > full ||
        (record.unpackedLength < full && record.unpackedLength != remaining)) {
      return stop(Fault(SetFault::kBadRecord,
                        "block record (" + Lengths(record) + ") is not as long as its file's " +
                            std::to_string(full) + "-byte blocks and does not end it"));
    }
  }

  block = SetBlock();
  block.file = file_;
  block.index = blockIndex_;
  block.fileOffset = fileDone_;
  block.record = record;
  block.at = pos_;
  pos_.offset += kBlockRecordBytes;
  const unsigned volumeBefore = volumeBefore_;
  if (!TakeData(block, recordState == platform::SectorState::Suspect, decode, unpackInto, e)) {
    e.file = static_cast<int>(file_);
    e.block = static_cast<int>(blockIndex_);
    return stop(e);
  }
  fileDone_ += record.unpackedLength;
  ++blockIndex_;
  lastFull_ = record.unpackedLength;
  if (fileDone_ == size) {
    lastFull_ = 0;
    block.lastOfFile = true;
    ++file_;
    fileDone_ = 0;
    blockIndex_ = 0;
  }
  const bool afterCorrupt = afterCorrupt_;
  afterCorrupt_ = block.error.fault == SetFault::kCorruptBlock;
  ConfirmEntry(block, volumeBefore, afterCorrupt);
  return Step::kBlock;
}

// The block is in a volume the walk has just entered (its record, or the
// end of its bytes), or follows a corrupt block (whose record may be what
// is damaged, its length and so this block's place with it): it holds only
// when the stream goes on there.
void SetReader::ConfirmEntry(SetBlock& block, unsigned volumeBefore, bool afterCorrupt) {
  const unsigned volume = segments_.empty() ? block.at.volume : segments_.back().volume;
  volumeBefore_ = pos_.volume;
  if (guardFrom_ == 0 || (volume == volumeBefore && !afterCorrupt)) return;
  // A block that lost bytes to the medium still hands on the rest: those
  // need the volume shown right as much as a sound block's. A corrupt one
  // hands on nothing, but the walk goes on after it in the volume it ran
  // into: the blocks there need that volume shown right all the same.
  const bool corrupt = block.error.fault == SetFault::kCorruptBlock;
  const bool cleanUntilEnd = corrupt && cleanUntilEnd_;
  cleanUntilEnd_ = false;
  if (block.error && !corrupt && block.error.fault != SetFault::kSuspect &&
      block.error.fault != SetFault::kUnreadable) {
    return;
  }
  const bool decoded = !block.record.IsRaw() && !block.error;
  // Leaving a volume shorter than a full one, the stream may have lost bytes
  // there (a cut volume): records after it that line up prove nothing (a cut
  // of whole blocks lines them up), only a packed block whose bytes run
  // across and decode.
  const bool spans = !segments_.empty() && segments_.front().volume != volume;
  if (cleanUntilEnd || (LeavesShortVolume(volumeBefore, volume) && !(decoded && spans))) {
    // fall through to the break
  } else if (!PassesWholeVolume() &&
             Confirmed(decoded, block.record.IsRaw() && !block.lastOfFile)) {
    return;
  }
  block.lost.clear();
  block.suspect.clear();
  block.data = {};
  BlockFault(block, SetFault::kStreamBreak,
             volume == volumeBefore
                 ? std::string("follows a corrupt block, and the records after it do not go on "
                               "consistently")
                 : "runs into volume " + std::to_string(volume) +
                       ", and the records after it there do not go on consistently");
  block.error.file = static_cast<int>(block.file);
  block.error.block = static_cast<int>(block.index);
  // What follows lies where this block's bytes say, in a volume not shown
  // to be the right one: the walk does not go on from here.
  stopped_ = block.error;
}

// Whether a block going from volume `from` into volume `to` leaves one
// shorter than a full one on the way, by a record or more (a volume closed
// up to 3 bytes early, where the next record would not fit, is a full one).
bool SetReader::LeavesShortVolume(unsigned from, unsigned to) const {
  for (unsigned v = from; v < to && v <= kMaxVolumes; ++v) {
    std::optional<uint64_t> size = volumes_.VolumeSize(v);
    if (size && *size + kBlockRecordBytes <= fullVolume_) return true;
  }
  return false;
}

// Whether the block's bytes fill a volume from its start to its end: no
// record of the stream lies there to show that it is the right one.
bool SetReader::PassesWholeVolume() const {
  for (size_t i = 1; i < segments_.size(); ++i) {
    std::optional<uint64_t> size = volumes_.VolumeSize(segments_[i].volume);
    if (segments_[i].offset == 0 && size && segments_[i].length == *size) return true;
  }
  return false;
}

// Whether the records from pos_ on go on consistently, across as many
// volume ends as they run over: kConfirmRecords of them, each with bytes,
// keep the limits and fit what is left of their files, and every packed one
// wholly in one volume decodes (one corrupt block is let pass, as the walk
// lets it); or the set ends exactly where a volume ends; or, after at least
// two, the next volume is missing or a record unreadable: a fault of its
// own, which says nothing against the ones read; or two packed that
// decoded, or three with one such; or a record of the last file whose bytes end
// exactly where the set ends (see EndsTheSet); or the block entering (`entryDecoded`: a packed one
// that decoded to its length) is followed by a record the volume's end cuts. Records of no bytes
// confirm nothing: a run of zeros reads as a chain of them. After a raw block entering
// (`rawBefore`, not its file's last) whose bytes show nothing by their content, the next record,
// of the same file, must be raw too: a packed one where the raw bytes end is more likely another
// volume's record at the same offset than a file whose blocks change kind just there.
bool SetReader::Confirmed(bool entryDecoded, bool rawBefore) {
  constexpr size_t kMostSteps = 4 * kConfirmRecords;
  StreamPosition at = pos_;
  size_t file = file_;
  uint32_t done = fileDone_;
  uint64_t size = volumeSize_;
  size_t taken = 0;
  size_t corrupt = 0;
  size_t decoded = 0;
  uint32_t full = lastFull_;  // the last block's length, when of this file and not its last
  for (size_t step = 0; step < kMostSteps && taken < kConfirmRecords; ++step) {
    if (decoded >= 2 || (taken >= 3 && decoded >= 1)) return true;
    while (at.offset >= size && !(file >= directory_.size() && at.offset == size)) {
      // Past a volume shorter than a full one bytes may be missing: what
      // follows proves nothing.
      if (size + kBlockRecordBytes <= fullVolume_) return false;
      std::optional<uint64_t> next;
      if (at.volume < kMaxVolumes) next = volumes_.VolumeSize(at.volume + 1);
      if (!next || *next == 0) return taken >= 2;
      at = StreamPosition{at.volume + 1, at.offset - size};
      size = *next;
    }
    // The files end here: so must the set's last volume (raw bytes running
    // into a volume mixed up with it end anywhere in it).
    if (file >= directory_.size()) return at.offset == size;
    uint8_t bytes[kBlockRecordBytes];
    if (size - at.offset < kBlockRecordBytes) return taken >= 2 || (taken == 0 && entryDecoded);
    if (!Peek(at.volume, at.offset, bytes, sizeof bytes)) return false;
    if (Worst(at.volume, at.offset, kBlockRecordBytes) == platform::SectorState::Unreadable) {
      return taken >= 2;
    }
    const BlockRecord r = DecodeBlockRecord(bytes);
    if (CheckBlockRecord(r, directory_[file].size - done) != BlockVerdict::kOk) {
      return EndsTheSet(at, size, r, file);
    }
    if (step == 0 && rawBefore && !r.IsRaw()) return false;
    // Every block of a file but its last as long as the one before; the
    // last no longer.
    if (full != 0 &&
        (r.unpackedLength > full ||
         (r.unpackedLength < full && r.unpackedLength != directory_[file].size - done))) {
      return false;
    }
    // A packer stores a block raw when packing does not make it smaller: a
    // packed record longer than its block is none it wrote.
    if (!r.IsRaw() && r.storedLength > r.unpackedLength) return false;
    at.offset += kBlockRecordBytes;
    const bool whole = r.storedLength <= size - at.offset;
    if (!r.IsRaw() && whole && !FirstDecodes(at, r)) {
      if (++corrupt > 1) return false;
    } else if (r.unpackedLength > 0) {
      ++taken;
      if (!r.IsRaw() && whole) ++decoded;
    }
    at.offset += r.storedLength;
    done += r.unpackedLength;
    full = r.unpackedLength;
    if (done == directory_[file].size) {
      ++file;
      done = 0;
      full = 0;
    }
  }
  return taken >= kConfirmRecords;
}

// Whether the broken record at `at` (in a volume of `size`, the last)
// still shows the stream in its place: it is of the last file, keeps the
// format's limits and its bytes end exactly where the set does; or only
// empty files are left and the set holds one record for each. Its lengths
// are then all that is wrong, a fault of its own that the walk meets there.
bool SetReader::EndsTheSet(StreamPosition at, uint64_t size, const BlockRecord& r, size_t file) {
  if (volumes_.VolumeSize(at.volume + 1)) return false;
  const uint64_t left = size - at.offset;
  if (file + 1 == directory_.size() && CheckBlockRecord(r) == BlockVerdict::kOk &&
      left == kBlockRecordBytes + r.storedLength) {
    return true;
  }
  // The files from here on are empty, and the set holds exactly a record
  // for each: the record's lengths are all that is wrong.
  for (size_t f = file; f < directory_.size(); ++f) {
    if (directory_[f].size != 0) return false;
  }
  return left == kBlockRecordBytes * (directory_.size() - file);
}

// A packed block at `at` decodes to its length (a block the medium damaged
// is given the benefit of the doubt: its damage is its own fault).
bool SetReader::FirstDecodes(StreamPosition at, const BlockRecord& record) {
  if (Worst(at.volume, at.offset, record.storedLength) != platform::SectorState::Good) return true;
  if (!confirmStored_) {
    confirmStored_.reset(new uint8_t[kMaxBlockBytes]);
    confirmOutput_.reset(new uint8_t[kMaxBlockBytes]);
  }
  return Peek(at.volume, at.offset, confirmStored_.get(), record.storedLength) &&
         unpacker_->Unpack(confirmStored_.get(), record.storedLength, confirmOutput_.get(),
                           record.unpackedLength);
}

// Exactly n bytes of a volume, read past the window.
bool SetReader::Peek(unsigned volume, uint64_t offset, uint8_t* out, size_t n) {
  size_t have = 0;
  while (have < n) {
    size_t got = 0;
    std::string why;
    if (!volumes_.ReadVolume(volume, offset + have, out + have, n - have, got, why) || got == 0) {
      return false;
    }
    have += got;
  }
  return true;
}

// Reads the block's stored bytes from pos_ on and, with decode, makes its
// unpacked bytes. False when they cannot be read.
bool SetReader::TakeData(SetBlock& block, bool recordSuspect, bool decode, uint8_t* unpackInto,
                         SetError& error) {
  const BlockRecord& record = block.record;
  // Data wholly in this volume are used where they lie in the window; data
  // that run on into later volumes are put together in stored_.
  const uint8_t* data = stored_.get();
  const size_t storedLength = record.storedLength;
  segments_.clear();
  if (decode && storedLength > 0 && storedLength <= volumeSize_ - pos_.offset) {
    if (!ReadAt(pos_, stored_.get(), storedLength, error, &data)) return false;
    segments_.push_back(Segment{pos_.volume, pos_.offset, storedLength, 0});
    pos_.offset += storedLength;
  } else if (!ReadData(storedLength, stored_.get(), decode, error)) {
    return false;
  }
  StoredDamage damage = DataDamage();
  damage.recordSuspect = recordSuspect;
  if (damage.Any()) return TakeDamaged(block, damage, data, decode, unpackInto, error);
  if (!decode) return true;
  if (record.IsRaw()) {
    block.data = std::span<const uint8_t>(data, record.unpackedLength);
  } else if (uint8_t* out = unpackInto ? unpackInto : output_.get();
             unpacker_->Unpack(data, record.storedLength, out, record.unpackedLength)) {
    if (!spare_ && guardFrom_ != 0) spare_.reset(new uint8_t[kMaxBlockBytes]);
    if (guardFrom_ != 0 &&
        HasSpareCode(*unpacker_, data, record.storedLength, spare_.get(), record.unpackedLength)) {
      // The packer writes no code it does not need: bytes that make the
      // block before their last code are more than one block's, and its
      // lengths likely were overwritten. In a set whose records do not run
      // soundly from end to end, such a block is not taken as sound.
      BlockFault(block, SetFault::kCorruptBlock, "decodes before its last code");
      return true;
    }
    block.data = std::span<const uint8_t>(out, record.unpackedLength);
  } else {
    BlockFault(block, SetFault::kCorruptBlock, "is corrupt");
    // Its codes in the volume its record lies in hold no fault: they break
    // only past that volume's end, so the next volume may be another's.
    uint16_t made = 0;
    cleanUntilEnd_ =
        segments_.size() > 1 &&
        unpacker_->UnpackPrefix(data, static_cast<uint16_t>(segments_[0].length),
                                lzw::CodesIn(static_cast<unsigned>(segments_[0].length)), out,
                                record.unpackedLength, made);
  }
  return true;
}

// The unreadable and suspect bytes of the block's stored bytes, from the
// damage of the volumes they lie in.
StoredDamage SetReader::DataDamage() {
  StoredDamage damage;
  for (const Segment& s : segments_) {
    const platform::DamageMap* map = volumes_.VolumeDamage(s.volume);
    if (map == nullptr || map->Empty()) continue;
    const uint64_t end = s.offset + s.length;
    const uint64_t shift = s.stored - s.offset;  // volume offsets to stored ones (mod 2^64)
    AppendRanges(damage.unreadable, map->Ranges(platform::SectorState::Unreadable, s.offset, end),
                 shift);
    AppendRanges(damage.suspect, map->Ranges(platform::SectorState::Suspect, s.offset, end), shift);
  }
  return damage;
}

// A block with damaged bytes: what of it holds, with the fault that says so.
// The ranges are worked out with decode false too: a packed block's stored
// bytes are then read for it.
bool SetReader::TakeDamaged(SetBlock& block, const StoredDamage& damage, const uint8_t* data,
                            bool decode, uint8_t* unpackInto, SetError& error) {
  const BlockRecord& record = block.record;
  BlockLoss loss;
  if (record.IsRaw()) {
    uint8_t* bytes = nullptr;
    if (decode) {
      if (data != stored_.get()) std::memcpy(stored_.get(), data, record.storedLength);
      bytes = stored_.get();
      block.data = std::span<const uint8_t>(bytes, record.unpackedLength);
    }
    loss = RawBlockLoss(damage, bytes, record.unpackedLength);
  } else {
    if (!decode) {
      if (!ReadSegments(stored_.get(), error)) return false;
      data = stored_.get();
    }
    uint8_t* out = decode && unpackInto != nullptr ? unpackInto : output_.get();
    loss =
        PackedBlockLoss(damage, *unpacker_, data, record.storedLength, out, record.unpackedLength);
    if (decode && !loss.corrupt) block.data = std::span<const uint8_t>(out, record.unpackedLength);
  }
  AppendRanges(block.lost, loss.lost, block.fileOffset);
  AppendRanges(block.suspect, loss.suspect, block.fileOffset);
  const std::string of = " of its " + std::to_string(record.unpackedLength) + " bytes ";
  if (loss.corrupt) {
    BlockFault(block, SetFault::kCorruptBlock, "is corrupt");
  } else if (loss.brokenAfterSuspect) {
    BlockFault(block, SetFault::kCorruptBlock,
               "is corrupt after bytes read with a data error: " +
                   std::to_string(RangeBytes(loss.lost)) + of + "lost");
  } else if (!loss.lost.empty()) {
    BlockFault(block, SetFault::kUnreadable,
               "has unreadable bytes: " + std::to_string(RangeBytes(loss.lost)) + of + "lost");
  } else if (!loss.suspect.empty()) {
    BlockFault(
        block, SetFault::kSuspect,
        "was read with a data error: " + std::to_string(RangeBytes(loss.suspect)) + of + "suspect");
  }
  return true;
}

void SetReader::BlockFault(SetBlock& block, SetFault fault, const std::string& what) const {
  const char* kind = block.record.IsRaw() ? "raw block (" : "packed block (";
  block.error = Fault(fault, kind + Lengths(block.record) + ") " + what);
  block.error.volume = block.at.volume;
  block.error.offset = block.at.offset;
}

// The block's stored bytes again, from where ReadData found them.
bool SetReader::ReadSegments(uint8_t* out, SetError& error) {
  for (const Segment& s : segments_) {
    if (!ReadAt(StreamPosition{s.volume, s.offset}, out + s.stored, s.length, error)) return false;
  }
  return true;
}

platform::SectorState SetReader::Worst(unsigned volume, uint64_t offset, uint64_t length) {
  const platform::DamageMap* map = volumes_.VolumeDamage(volume);
  if (map == nullptr) return platform::SectorState::Good;
  return map->Worst(offset, offset + length);
}

}  // namespace dvx
