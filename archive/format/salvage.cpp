#include "archive/format/salvage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "archive/format/lzw.h"
#include "archive/format/lzw_codes.h"
#include "archive/format/names.h"
#include "archive/format/rules.h"
#include "archive/format/salvage_fill.h"
#include "archive/format/salvage_search.h"
#include "archive/format/salvage_stream.h"

namespace dvx {
namespace {

// Blocks followed past a point in doubt (a volume boundary, a block that
// would not decode, a place the search found) to see whether the stream
// goes on soundly from there.
constexpr size_t kLookaheadBlocks = 6;
// The most blocks one chain may have to be placed: more than a set of
// kMaxFiles files of 4 GiB in full blocks has.
constexpr size_t kMaxChainBlocks = size_t{1} << 20;
// Records followed from a block entering a volume to the stream found again
// after it, to prove the block in place.
constexpr size_t kProofRecords = 64;
// Bytes of a volume scanned at a time.
constexpr size_t kScanBytes = size_t{1} << 20;

// A record the search may take as one of the stream: it keeps the format's
// limits (a packed one too short to hold a code does: its block is corrupt,
// not its record), and it is not one of no bytes where the set has no empty
// file. Such records are legal anywhere, but a packer writes one only for an
// empty file, and a run of zero bytes in a damaged volume would read as a
// chain of them. Nor is it a packed one with more stored bytes than codes
// enough for every byte it makes (each code makes one or more).
bool Plausible(const BlockRecord& r, size_t emptyFiles) {
  const uint32_t unpacked = r.unpackedLength;
  return CheckBlockRecord(r) == BlockVerdict::kOk && (unpacked != 0 || emptyFiles > 0) &&
         (r.IsRaw() || r.storedLength <= unpacked / 2 * 3 + unpacked % 2 * 2);
}

using salvage::ChainTail;
using salvage::ChainWindow;
using salvage::Placement;
using salvage::SlotLine;
using salvage::Stream;

class Salvager {
 public:
  // `fill`: the blocks it placed where a first walk lost the stream, handed
  // on in their places among the walk's own, and the walk's blocks it
  // found contested, lost. `defer`: on a set whose
  // records do not run soundly from start to end, hand nothing on (the fill
  // and a second walk will).
  Salvager(VolumeProvider& volumes, SalvageSink* sink, SalvageSearchStats* stats,
           const salvage::FillResult* fill, bool defer)
      : provider_(volumes),
        sink_(sink),
        stats_(stats),
        found_(fill != nullptr ? &fill->blocks : nullptr),
        contested_(fill != nullptr ? &fill->contested : nullptr),
        defer_(defer),
        stream_(volumes),
        main_(volumes),
        probe_(volumes),
        unpacker_(std::make_unique<LzwUnpacker>()),
        stored_(new uint8_t[kMaxBlockBytes]),
        output_(new uint8_t[kMaxBlockBytes]) {}

  SalvageReport Run();
  // The set's records do not run soundly from its start to its end: what
  // the walk lost may lie elsewhere in the volumes.
  bool NeedsFill() const { return needsFill_; }
  uint32_t BlockBytes() const { return fullBlock_; }

 private:
  size_t FileCount() const { return report_.directory.size(); }
  uint32_t SizeOf(size_t file) const { return report_.directory[file].size; }
  Placement After(const SetBlock& b) const {
    uint32_t end = b.fileOffset + b.record.unpackedLength;
    return end == SizeOf(b.file) ? Placement{b.file + 1, 0} : Placement{b.file, end};
  }

  void Walk();
  bool Recover(const SetError& stop);
  struct Held;
  struct Found;
  // A block whose bytes enter a volume the reader could not confirm.
  struct Crossing {
    size_t file = 0;
    uint32_t offset = 0;
    uint32_t index = 0;
    StreamPosition at;
    BlockRecord record;
    StreamPosition end;  // where its stored bytes end
    SetError error;
  };
  bool Resync(StreamPosition from, unsigned breakVolume, bool crossing, const Held* doubt = nullptr,
              StreamPosition doubtEnd = {}, const Crossing* entered = nullptr);
  bool ProvenInPlace(const Crossing& entered, const Found& found);
  bool GapIsOneBlock(StreamPosition from, uint64_t stored, uint64_t bytes);
  bool OneBlockBefore(StreamPosition at, Placement p, const Found& found);
  bool TakeProven(const Crossing& entered);
  bool SoundRun(StreamPosition from, uint64_t n);
  bool Confirms(const Held& doubt, StreamPosition end, const Found& found) const;
  std::optional<uint64_t> Distance(StreamPosition from, StreamPosition to) const;
  bool Followable(StreamPosition at, Placement place);
  bool SoundAcross(const SetBlock& block) const;
  bool Suspicious();

  struct Found {
    StreamPosition at;
    Placement place;
  };
  std::optional<Found> Search(StreamPosition from);
  bool Candidate(unsigned volume, uint64_t offset, const uint8_t* chunk, uint64_t chunkBase,
                 size_t chunkLength, Found& found);
  bool FirstBlockDecodes(unsigned volume, uint64_t data, const BlockRecord& r, const uint8_t* chunk,
                         uint64_t chunkBase, size_t chunkLength);
  void Extend(ChainWindow& window, const SlotLine& line);
  bool BreaksPastEnd(StreamPosition data, const BlockRecord& r);
  bool FitsOnlyThere(StreamPosition at, Placement place);
  bool PackerShaped(const ChainWindow& chain, Placement place) const;
  uint64_t BytesFrom(StreamPosition from) const;

  void Hold(const SetBlock& block);
  bool Contested(size_t file, uint32_t offset) const;
  void Flush();
  void HandOn();
  void Lose(Placement from, Placement to);
  void SettleUpTo(size_t file);
  void HandOnFound(size_t file, uint32_t offset);
  void AddFault(const SetError& error);
  static SetError StreamBreak(StreamPosition at, size_t file, int block, std::string detail);
  void MarkShort(unsigned from, unsigned to);
  void FinishVolumes();

  VolumeProvider& provider_;
  SalvageSink* sink_;
  SalvageSearchStats* stats_;
  const std::vector<salvage::FoundBlock>* found_;
  size_t foundSent_ = 0;     // found_ before it have been handed on
  size_t foundSettled_ = 0;  // found_ before it are off their files' losses
  const std::vector<salvage::ContestedBlock>* contested_;
  bool defer_;
  bool needsFill_ = false;
  Stream stream_;
  SetReader main_;
  SetReader probe_;
  std::unique_ptr<LzwUnpacker> unpacker_;
  std::unique_ptr<uint8_t[]> stored_;
  std::unique_ptr<uint8_t[]> output_;
  std::vector<uint8_t> scan_;
  SalvageReport report_;
  size_t emptyFiles_ = 0;
  uint32_t fullBlock_ = 0;  // the last block taken that did not end its file

  Placement cur_;       // where the next block's bytes go
  StreamPosition end_;  // where the last block taken ended
  size_t settled_ = 0;  // files [0, settled_) are settled
  Placement lowest_;    // where the stream was lost: nothing found may lie before it

  // One search's state: the files as slots from lowest_ on, the chains
  // kept (each with the count of the search's start offsets when it was
  // last used), and the work done and allowed.
  std::optional<SlotLine> line_;
  std::optional<salvage::ChainSet> chains_;
  std::optional<SlotLine> wholeLine_;
  // every place of the set, from the first file on
  uint64_t work_ = 0;
  uint64_t workLimit_ = 0;

  // The last block taken, held back until the record after it has been
  // read: when that record is broken, the held block's own record may have
  // been the damaged one.
  struct Held {
    bool held = false;
    bool proven = false;  // placed by the stream found again after it
    size_t file = 0;
    uint32_t offset = 0;
    uint32_t index = 0;  // in its file
    StreamPosition at;
    BlockRecord record;
    std::vector<uint8_t> data;
    std::vector<ByteRange> lost;  // in the file's offsets
    std::vector<ByteRange> suspect;
  } held_;

  VolumeState marks_[kMaxVolumes + 1] = {};
  bool marked_[kMaxVolumes + 1] = {};
};

SalvageReport Salvager::Run() {
  SetError error = main_.Open();
  if (error) {
    report_.openError = error;
    if (error.fault == SetFault::kMissingVolume) {
      marks_[1] = stream_.Exists(1) ? VolumeState::kShort : VolumeState::kMissing;
      marked_[1] = true;
    } else if (error.fault == SetFault::kReadFailed) {
      marks_[1] = VolumeState::kUnreadable;
      marked_[1] = true;
    } else if (error.fault == SetFault::kHeaderCut) {
      marks_[1] = VolumeState::kShort;
      marked_[1] = true;
    }
    FinishVolumes();
    return std::move(report_);
  }
  for (unsigned v = 1; v <= kMaxVolumes && !needsFill_; ++v) {
    needsFill_ = provider_.VolumeDamage(v) != nullptr;
  }
  needsFill_ = needsFill_ || main_.Guarded();
  if (defer_ && needsFill_) sink_ = nullptr;
  report_.header = main_.Header();
  report_.directory = main_.Directory();
  report_.directorySuspect = main_.DirectorySuspect();
  probe_.Open();
  const size_t n = FileCount();
  report_.files.resize(n);
  for (size_t f = 0; f < n; ++f) {
    if (SizeOf(f) == 0) ++emptyFiles_;
  }
  end_ = main_.Position();
  Walk();
  Flush();
  SettleUpTo(n);
  FinishVolumes();
  return std::move(report_);
}

void Salvager::Walk() {
  for (;;) {
    SetBlock b;
    SetError stop;
    SetReader::Step step = main_.Next(b, stop, true);
    if (step == SetReader::Step::kEnd) return;
    if (step == SetReader::Step::kError) {
      if (!Recover(stop)) return;
      continue;
    }
    const StreamPosition end = main_.Position();
    const Placement after = After(b);
    if (b.at.volume != end_.volume && !Followable(b.at, cur_)) {
      // The previous volume ended between two blocks, and the stream does not
      // go on where this one begins.
      AddFault(StreamBreak(b.at, b.file, -1,
                           "volume " + std::to_string(b.at.volume) +
                               " does not go on where volume " + std::to_string(end_.volume) +
                               " ends"));
      Flush();
      lowest_ = cur_;
      if (!Resync(b.at, end_.volume, true)) return;
      continue;
    }
    if (b.error.fault == SetFault::kStreamBreak) {
      // The reader could not confirm the volume this block runs into by
      // the records after it there: its bytes there may be another place's,
      // unless the stream found again after it proves them in place.
      const Crossing crossing{b.file, b.fileOffset, b.index, b.at, b.record, end, b.error};
      Flush();
      lowest_ = Placement{b.file, b.fileOffset};
      if (!Resync(StreamPosition{b.at.volume, b.at.offset + kBlockRecordBytes}, b.at.volume, true,
                  nullptr, {}, &crossing)) {
        return;
      }
      continue;
    }
    if (b.Damaged()) {
      // The medium's damage: the block's ranges say what of it holds, and
      // its record was read, so the stream goes on after it.
      AddFault(b.error);
    } else if (b.error) {
      AddFault(b.error);
      if (Followable(end, after)) {
        // Only this block's code stream is damaged: its range is lost.
        Flush();
        Lose(Placement{b.file, b.fileOffset}, after);
        cur_ = after;
        end_ = end;
        SettleUpTo(cur_.file);
        continue;
      }
      // Nothing sound follows it: its record may be what is damaged.
      Flush();
      lowest_ = Placement{b.file, b.fileOffset};
      if (!Resync(StreamPosition{b.at.volume, b.at.offset + kBlockRecordBytes}, b.at.volume,
                  end.volume != b.at.volume)) {
        return;
      }
      continue;
    }
    if (end.volume != b.at.volume && !main_.Guarded() && !Followable(end, after) &&
        !SoundAcross(b)) {
      // The block's data run on into a later volume, and nothing sound
      // follows them there: a volume ends early (or the record is damaged).
      // A guarding reader has checked that already.
      AddFault(StreamBreak(b.at, b.file, static_cast<int>(b.index),
                           "the stream does not go on after this block's data in volume " +
                               std::to_string(end.volume)));
      Flush();
      lowest_ = Placement{b.file, b.fileOffset};
      if (!Resync(StreamPosition{b.at.volume, b.at.offset + kBlockRecordBytes}, b.at.volume,
                  true)) {
        return;
      }
      continue;
    }
    Hold(b);
    // A guarding reader delivers a block entering a volume sound only when
    // the records after it there go on: they place it.
    held_.proven = main_.Guarded() && end.volume != end_.volume;
    if (after.file == b.file) fullBlock_ = b.record.unpackedLength;
    cur_ = after;
    end_ = end;
  }
}

// The walk stopped at `stop`. Returns false when nothing more can be found.
bool Salvager::Recover(const SetError& stop) {
  AddFault(stop);
  switch (stop.fault) {
    case SetFault::kMissingVolume: {
      Flush();
      lowest_ = cur_;
      unsigned v = stop.volume;
      if (!stream_.Exists(v) && v > stream_.Highest() && v > 1 &&
          stream_.Size(v - 1) + kBlockRecordBytes <= stream_.Largest()) {
        // The stream needs more than the last volume there holds, and that
        // one is smaller than the others: it has lost its end.
        marks_[v - 1] = VolumeState::kShort;
        marked_[v - 1] = true;
      } else {
        marks_[v] = stream_.Exists(v) ? VolumeState::kShort : VolumeState::kMissing;
        marked_[v] = true;
      }
      return Resync(StreamPosition{v + 1, 0}, v, false);
    }
    case SetFault::kReadFailed:
      Flush();
      lowest_ = cur_;
      stream_.MarkFailed(stop.volume);
      marks_[stop.volume] = VolumeState::kUnreadable;
      marked_[stop.volume] = true;
      return Resync(StreamPosition{stop.volume + 1, 0}, stop.volume, false);
    case SetFault::kRecordCut:
    case SetFault::kBadRecord:
    case SetFault::kOverrun:
    case SetFault::kUnreadable: {  // a record that could not be read
      StreamPosition from{stop.volume, stop.offset + kBlockRecordBytes};
      unsigned breakVolume = stop.volume;
      // An unreadable record is known to be the damaged one.
      if (held_.held && held_.proven) {
        // The block before was placed by the stream found after the
        // broken record: it stands.
      } else if (stop.fault != SetFault::kUnreadable && Suspicious()) {
        // The block before the broken record decodes without all of its
        // stored bytes: its own record is more likely the damaged one.
        from = StreamPosition{held_.at.volume, held_.at.offset + kBlockRecordBytes};
        breakVolume = held_.at.volume;
        cur_ = Placement{held_.file, held_.offset};
        held_.held = false;
      } else if (stop.fault != SetFault::kUnreadable && held_.held && held_.record.IsRaw() &&
                 held_.record.unpackedLength > 0 && held_.lost.empty()) {
        // A raw block's record overwritten with other equal lengths takes
        // other bytes, which read as well as the right ones: it stands only
        // when the stream is found again where it says (see Confirms).
        Held doubt = held_;
        const StreamPosition doubtEnd = end_;
        held_.held = false;
        cur_ = Placement{doubt.file, doubt.offset};
        Flush();
        lowest_ = cur_;
        return Resync(StreamPosition{doubt.at.volume, doubt.at.offset + kBlockRecordBytes},
                      doubt.at.volume, stop.fault == SetFault::kRecordCut, &doubt, doubtEnd);
      }
      Flush();
      lowest_ = cur_;
      return Resync(from, breakVolume, stop.fault == SetFault::kRecordCut);
    }
    default:
      Flush();
      lowest_ = cur_;
      Lose(cur_, Placement{FileCount(), 0});
      return false;
  }
}

// Looks for the stream again from `from` on. `crossing`: the thread was lost
// where a volume ends, so the present volumes from `breakVolume` up to where
// it is found again, smaller than the others, are short.
bool Salvager::Resync(StreamPosition from, unsigned breakVolume, bool crossing, const Held* doubt,
                      StreamPosition doubtEnd, const Crossing* entered) {
  std::vector<uint32_t> sizes(FileCount());
  for (size_t f = 0; f < sizes.size(); ++f) sizes[f] = SizeOf(f);
  line_.emplace(sizes, lowest_);
  chains_.emplace();
  work_ = 0;
  const uint64_t bytes = BytesFrom(from);
  workLimit_ = kSalvageWorkPerByte * bytes + kSalvageWorkBase;
  std::optional<Found> found = Search(from);
  if (stats_ != nullptr) {
    ++stats_->searches;
    stats_->work += work_;
    stats_->bytes += bytes;
    stats_->mostWork = std::max(stats_->mostWork, work_);
  }
  if (entered != nullptr && found && ProvenInPlace(*entered, *found) && TakeProven(*entered)) {
    return true;
  }
  if (entered != nullptr) AddFault(entered->error);
  if (!found) {
    Lose(lowest_, Placement{FileCount(), 0});
    cur_ = Placement{FileCount(), 0};
    if (crossing) MarkShort(breakVolume, stream_.Highest());
    return false;
  }
  if (crossing && found->at.volume > breakVolume) MarkShort(breakVolume, found->at.volume - 1);
  if (doubt != nullptr && Confirms(*doubt, doubtEnd, *found)) {
    held_ = *doubt;
    cur_ = Placement{doubt->file, doubt->offset + doubt->record.unpackedLength};
    if (cur_.offset == SizeOf(doubt->file)) cur_ = Placement{doubt->file + 1, 0};
    Flush();
    lowest_ = cur_;
  }
  Lose(lowest_, found->place);
  cur_ = found->place;
  end_ = found->at;
  SettleUpTo(cur_.file);
  main_.Restart(found->at, found->place.file, found->place.offset, 0);
  return true;
}

// Whether the stream found again proves the block that entered a volume in
// place: in that volume, the records from where the block's bytes end run
// on soundly to the chain found, placed where they lead; or to one block
// before it, whose bytes read as one block of exactly the bytes the files
// have between (its record is the broken one). Had the volume been another place's, the chain found
// there would be placed where that place is, not one block after this one.
bool Salvager::ProvenInPlace(const Crossing& entered, const Found& found) {
  const uint32_t endOffset = entered.offset + entered.record.unpackedLength;
  Placement p = endOffset == SizeOf(entered.file) ? Placement{entered.file + 1, 0}
                                                  : Placement{entered.file, endOffset};
  StreamPosition at = entered.end;
  // A volume the block's bytes fill from end to end holds no record to show
  // it is the right one.
  if (at.volume > entered.at.volume + 1) return false;
  if (stream_.Unsound(entered.at.volume, entered.at.offset, kBlockRecordBytes)) return false;
  if (found.at.volume != at.volume) return false;
  // The records from the block's end on, read soundly, each keeping the
  // limits and fitting its file, lead to the chain found, or to one block
  // before it whose record is the broken one.
  for (size_t i = 0; i < kProofRecords && at.offset <= found.at.offset; ++i) {
    if (at.offset == found.at.offset) {
      return found.place.file == p.file && found.place.offset == p.offset;
    }
    if (OneBlockBefore(at, p, found)) return true;
    const uint64_t size = stream_.Size(at.volume);
    uint8_t bytes[kBlockRecordBytes];
    if (p.file >= FileCount() || size - at.offset < kBlockRecordBytes ||
        stream_.Unsound(at.volume, at.offset, kBlockRecordBytes) ||
        !stream_.ReadIn(at.volume, at.offset, bytes, kBlockRecordBytes)) {
      return false;
    }
    const BlockRecord r = DecodeBlockRecord(bytes);
    if (CheckBlockRecord(r, SizeOf(p.file) - p.offset) != BlockVerdict::kOk ||
        r.unpackedLength == 0 || size - at.offset - kBlockRecordBytes < r.storedLength ||
        !GapIsOneBlock(StreamPosition{at.volume, at.offset + kBlockRecordBytes}, r.storedLength,
                       r.unpackedLength)) {
      return false;
    }
    at.offset += kBlockRecordBytes + r.storedLength;
    p.offset += r.unpackedLength;
    if (p.offset == SizeOf(p.file)) p = Placement{p.file + 1, 0};
  }
  return false;
}

// Whether the chain found lies one block after `at` (placed at `p`) in the
// same volume, the block between read as exactly that block.
bool Salvager::OneBlockBefore(StreamPosition at, Placement p, const Found& found) {
  if (found.at.offset < at.offset + kBlockRecordBytes || p.file >= FileCount()) return false;
  // Blocks never span files: the one between lies in p.file.
  uint64_t bytes = 0;
  if (found.place.file == p.file && found.place.offset > p.offset) {
    bytes = found.place.offset - p.offset;
  } else if (found.place.file == p.file + 1 && found.place.offset == 0) {
    bytes = SizeOf(p.file) - p.offset;
  } else {
    return false;
  }
  const uint64_t stored = found.at.offset - at.offset - kBlockRecordBytes;
  return GapIsOneBlock(StreamPosition{at.volume, at.offset + kBlockRecordBytes}, stored, bytes);
}

// Whether `stored` bytes from `from`, read soundly, are one block of
// `bytes`: as many (stored raw), or packed and decoding to exactly that.
bool Salvager::GapIsOneBlock(StreamPosition from, uint64_t stored, uint64_t bytes) {
  if (bytes == 0 || bytes > kMaxBlockBytes || stored == 0 || stored > bytes) return false;
  if (stream_.Unsound(from.volume, from.offset, stored)) return false;
  if (stored == bytes) return true;
  if (stored > kMaxPackedBytes) return false;
  ++work_;
  return stream_.ReadIn(from.volume, from.offset, stored_.get(), static_cast<size_t>(stored)) &&
         unpacker_->Unpack(stored_.get(), static_cast<uint16_t>(stored), output_.get(),
                           static_cast<uint16_t>(bytes));
}

// Whether the n bytes from `from` on, across volume ends, were all read
// soundly.
bool Salvager::SoundRun(StreamPosition from, uint64_t n) {
  while (n > 0) {
    if (!stream_.Settle(from)) return false;
    const uint64_t take = std::min<uint64_t>(n, stream_.Size(from.volume) - from.offset);
    if (stream_.Unsound(from.volume, from.offset, take)) return false;
    from.offset += take;
    n -= take;
  }
  return true;
}

// The proven block is held as the walk's last, and the walk goes on where
// its bytes end, meeting what lies there (a broken record) as it is.
bool Salvager::TakeProven(const Crossing& entered) {
  StreamPosition p{entered.at.volume, entered.at.offset + kBlockRecordBytes};
  const uint16_t stored = entered.record.storedLength;
  if (!SoundRun(p, stored) || !stream_.ReadOn(p, stored_.get(), stored)) return false;
  const uint16_t length = entered.record.unpackedLength;
  held_.data.resize(length);
  if (entered.record.IsRaw()) {
    std::memcpy(held_.data.data(), stored_.get(), length);
  } else if (!unpacker_->Unpack(stored_.get(), stored, held_.data.data(), length)) {
    return false;
  }
  held_.held = true;
  held_.proven = true;
  held_.file = entered.file;
  held_.offset = entered.offset;
  held_.index = entered.index;
  held_.at = entered.at;
  held_.record = entered.record;
  held_.lost.clear();
  held_.suspect.clear();
  const uint32_t endOffset = entered.offset + length;
  const bool ends = endOffset == SizeOf(entered.file);
  cur_ = ends ? Placement{entered.file + 1, 0} : Placement{entered.file, endOffset};
  end_ = entered.end;
  main_.Restart(entered.end, cur_.file, cur_.offset, ends ? 0 : entered.index + 1);
  return true;
}

// Whether the raw block in doubt, ending at `end`, stands by where the
// stream was found again: at most one block lies between (the one whose
// record broke), its bytes in the files no fewer than its stored bytes in
// the stream (a raw one has as many, a packed one fewer) and no more than a
// block holds. A raw record made longer takes bytes of the blocks after it,
// which are then found where it claimed to be.
bool Salvager::Confirms(const Held& doubt, StreamPosition end, const Found& found) const {
  auto linear = [&](Placement p) {
    uint64_t at = p.offset;
    for (size_t f = 0; f < p.file; ++f) at += SizeOf(f);
    return at;
  };
  const uint64_t heldEnd =
      linear(Placement{doubt.file, doubt.offset}) + doubt.record.unpackedLength;
  const uint64_t placed = linear(found.place);
  // Across a volume end the stream's arithmetic proves nothing: the volume
  // may be cut, and its bytes from there another place's.
  if (doubt.at.volume != end.volume || found.at.volume != end.volume) return false;
  std::optional<uint64_t> between = Distance(end, found.at);
  if (placed < heldEnd || !between || *between < kBlockRecordBytes) return false;
  const uint64_t stored = *between - kBlockRecordBytes;
  const uint64_t bytes = placed - heldEnd;
  return stored <= bytes && bytes <= kMaxBlockBytes;
}

// Bytes of the stream from `from` to `to`, over volumes all there.
std::optional<uint64_t> Salvager::Distance(StreamPosition from, StreamPosition to) const {
  if (to.volume < from.volume || (to.volume == from.volume && to.offset < from.offset)) {
    return std::nullopt;
  }
  uint64_t bytes = 0;
  for (unsigned v = from.volume; v < to.volume; ++v) {
    if (!stream_.Usable(v)) return std::nullopt;
    bytes += stream_.Size(v);
  }
  return bytes + to.offset - from.offset;
}

void Salvager::MarkShort(unsigned from, unsigned to) {
  for (unsigned v = from; v <= to && v <= kMaxVolumes; ++v) {
    if (marked_[v] || !stream_.Exists(v)) continue;
    if (stream_.Size(v) + kBlockRecordBytes <= stream_.Largest()) {
      marks_[v] = VolumeState::kShort;
      marked_[v] = true;
    }
  }
}

// True when the stream runs on soundly from `at`, placed at `place`: within
// a few blocks one keeps the limits, fits its file and decodes (blocks whose
// code stream is corrupt may come before it), or the set ends, or the next
// volume or record cannot be read, which says nothing against it. Once one
// block is sound, a break after it is a fault of its own, which the walk
// meets and handles where it lies.
bool Salvager::Followable(StreamPosition at, Placement place) {
  probe_.Restart(at, place.file, place.offset, 0);
  for (size_t i = 0; i < kLookaheadBlocks; ++i) {
    SetBlock b;
    SetError e;
    SetReader::Step step = probe_.Next(b, e, true);
    if (step == SetReader::Step::kEnd) return true;
    if (step == SetReader::Step::kError) {
      return e.fault == SetFault::kMissingVolume || e.fault == SetFault::kReadFailed ||
             e.fault == SetFault::kUnreadable;
    }
    // A block the medium damaged was placed by a record that was read.
    if (!b.error || b.error.fault == SetFault::kUnreadable || b.error.fault == SetFault::kSuspect) {
      return true;
    }
  }
  return false;
}

// Whether a block whose data run into a later volume, and after which the
// stream breaks at once, is sound on its own evidence. A packed one that
// decoded is: had its bytes come from the wrong place they would not decode
// to exactly its length. A raw one never is: full-size volumes may still be
// in the wrong order, and raw bytes from another volume read as well as
// the right ones.
bool Salvager::SoundAcross(const SetBlock& block) const {
  return !block.record.IsRaw() && !block.error;
}

// The held block is packed and decodes to its length without its last code.
// A packer writes no code it does not need, so a block that has one more
// likely has lengths that were overwritten.
bool Salvager::Suspicious() {
  if (!held_.held || held_.record.IsRaw()) return false;
  StreamPosition p{held_.at.volume, held_.at.offset + kBlockRecordBytes};
  if (!stream_.ReadOn(p, stored_.get(), held_.record.storedLength)) return false;
  return HasSpareCode(*unpacker_, stored_.get(), held_.record.storedLength, output_.get(),
                      held_.record.unpackedLength);
}

std::optional<Salvager::Found> Salvager::Search(StreamPosition from) {
  if (scan_.empty()) scan_.resize(kScanBytes + kBlockRecordBytes);
  for (unsigned v = from.volume; v <= stream_.Highest() && v <= kMaxVolumes; ++v) {
    if (!stream_.Usable(v)) {
      if (!marked_[v]) {
        marks_[v] = stream_.Failed(v)   ? VolumeState::kUnreadable
                    : stream_.Exists(v) ? VolumeState::kShort
                                        : VolumeState::kMissing;
        marked_[v] = true;
      }
      continue;
    }
    const uint64_t size = stream_.Size(v);
    for (uint64_t base = v == from.volume ? from.offset : 0; base + kBlockRecordBytes <= size;
         base += kScanBytes) {
      const size_t length =
          static_cast<size_t>(std::min<uint64_t>(size - base, kScanBytes + kBlockRecordBytes - 1));
      if (!stream_.ReadIn(v, base, scan_.data(), length)) {
        marks_[v] = VolumeState::kUnreadable;
        marked_[v] = true;
        break;
      }
      const uint64_t last = std::min<uint64_t>(base + kScanBytes, size - kBlockRecordBytes + 1);
      for (uint64_t offset = base; offset < last; ++offset) {
        Found found;
        if (Candidate(v, offset, scan_.data(), base, length, found)) return found;
        if (work_ > workLimit_) {
          if (stats_ != nullptr) ++stats_->exhausted;
          return std::nullopt;
        }
      }
    }
  }
  return std::nullopt;
}

// Bytes of the usable volumes from `from` to the end of the last one.
uint64_t Salvager::BytesFrom(StreamPosition from) const {
  uint64_t bytes = 0;
  for (unsigned v = from.volume; v <= stream_.Highest() && v <= kMaxVolumes; ++v) {
    if (!stream_.Usable(v)) continue;
    const uint64_t skip = v == from.volume ? std::min(from.offset, stream_.Size(v)) : 0;
    bytes += stream_.Size(v) - skip;
  }
  return bytes;
}

// Whether the stream can be taken up again at `offset` of `volume`: cheap
// tests of the lengths first, then the chain from there (kept for the starts
// after it), then where it lies in the files, and last the first block
// decoded.
bool Salvager::Candidate(unsigned volume, uint64_t offset, const uint8_t* chunk, uint64_t chunkBase,
                         size_t chunkLength, Found& found) {
  ++work_;
  const uint64_t size = stream_.Size(volume);
  const BlockRecord r = DecodeBlockRecord(chunk + (offset - chunkBase));
  if (!Plausible(r, emptyFiles_) || stream_.Unsound(volume, offset, kBlockRecordBytes)) {
    return false;
  }
  const uint64_t data = offset + kBlockRecordBytes;
  const uint64_t next = data + r.storedLength;
  if (next + kBlockRecordBytes <= size) {
    uint8_t bytes[kBlockRecordBytes];
    if (next + kBlockRecordBytes <= chunkBase + chunkLength) {
      std::memcpy(bytes, chunk + (next - chunkBase), kBlockRecordBytes);
    } else if (!stream_.ReadIn(volume, next, bytes, kBlockRecordBytes)) {
      return false;
    }
    BlockRecord after = DecodeBlockRecord(bytes);
    if (!Plausible(after, emptyFiles_) || stream_.Unsound(volume, next, kBlockRecordBytes)) {
      return false;
    }
  }
  // A packed first block must decode: this rules out most starts in the
  // middle of a block's data before any chain is read from them.
  if (!r.IsRaw() && !FirstBlockDecodes(volume, data, r, chunk, chunkBase, chunkLength)) {
    return false;
  }
  ChainWindow& chain = chains_->At(StreamPosition{volume, offset});
  const size_t stored = chain.Stored();
  Extend(chain, *line_);
  if (chain.Stored() > stored) chains_->Trim(chain);
  // The first block must be there whole, and a few blocks must follow it
  // unless the data run out.
  if (!chain.FirstWhole()) return false;
  if (chain.Blocks() < kLookaheadBlocks && chain.Broken()) return false;
  std::optional<Placement> place = chain.Place(*line_, work_, workLimit_);
  if (!place) return false;
  // A chain of one block that ends where the set ends may be any volume's
  // tail that ends on a record, as most do: it stands only where a block
  // starts when the blocks are as long as the last full one the walk took.
  if (chain.Tail() == ChainTail::kNaturalEnd && chain.Blocks() < 2 &&
      (fullBlock_ == 0 || place->offset % fullBlock_ != 0)) {
    return false;
  }
  // The packer fills every block of a file to the set's block size but the
  // file's last: a first block shorter than the chain's largest that does
  // not end its file is no block the packer wrote there.
  work_ += chain.Blocks();
  const uint64_t first = chain.FirstBlockBytes();
  if (first < chain.LargestBlockBytes() && place->offset + first != SizeOf(place->file)) {
    return false;
  }
  if (!PackerShaped(chain, *place)) return false;
  if (!FitsOnlyThere(StreamPosition{volume, offset}, *place)) return false;
  found = Found{StreamPosition{volume, offset}, *place};
  return true;
}

bool Salvager::FirstBlockDecodes(unsigned volume, uint64_t data, const BlockRecord& r,
                                 const uint8_t* chunk, uint64_t chunkBase, size_t chunkLength) {
  ++work_;
  const uint8_t* packed = stored_.get();
  if (data + r.storedLength <= chunkBase + chunkLength) {
    packed = chunk + (data - chunkBase);
  } else {
    StreamPosition p{volume, data};
    if (!stream_.ReadOn(p, stored_.get(), r.storedLength)) return false;
  }
  return unpacker_->Unpack(packed, r.storedLength, output_.get(), r.unpackedLength);
}

// Whether the chain, placed at `place`, has the shape the packer gives a
// file's blocks: all of one length but the file's last, which may be
// shorter, so each starts at a multiple of that length. File sizes that
// happen to fit a chain one file early or late seldom fit it so.
bool Salvager::PackerShaped(const ChainWindow& chain, Placement place) const {
  Placement p = place;
  size_t k = 0;
  while (k < chain.Blocks() && p.file < FileCount()) {
    if (chain.BlockBytes(k) == 0) {  // the record of an empty file
      p = Placement{p.file + 1, 0};
      ++k;
      continue;
    }
    // The blocks of file p.file in the chain: all but one ending it are full.
    uint64_t full = 0;
    uint64_t offset = p.offset;
    const size_t first = k;
    for (; k < chain.Blocks() && offset < SizeOf(p.file); ++k) {
      const uint64_t length = chain.BlockBytes(k);
      if (length == 0) return false;
      if (offset + length < SizeOf(p.file)) {
        if (full != 0 && length != full) return false;
        full = length;
      } else if (full != 0 && length > full) {
        return false;
      }
      offset += length;
    }
    if (full != 0 && p.offset % full != 0) return false;
    if (full != 0 && k - first > 1 && chain.BlockBytes(first) != full &&
        p.offset + chain.BlockBytes(first) != SizeOf(p.file)) {
      return false;
    }
    p = Placement{p.file + 1, 0};
  }
  return true;
}

// Whether the chain from `at`, placed at `place` among the places from the
// lowest one on, fits there and nowhere else among all places of the set:
// bytes from a volume that belongs earlier in the set (disks mixed up) read
// as a chain that fits where it was, and may fit once more further on.
bool Salvager::FitsOnlyThere(StreamPosition at, Placement place) {
  if (lowest_.file == 0 && lowest_.offset == 0) return true;
  if (!wholeLine_) {
    std::vector<uint32_t> sizes(FileCount());
    for (size_t f = 0; f < sizes.size(); ++f) sizes[f] = SizeOf(f);
    wholeLine_.emplace(sizes, Placement{});
  }
  ChainWindow window(at);
  Extend(window, *wholeLine_);
  std::optional<Placement> whole = window.Place(*wholeLine_, work_, workLimit_);
  return whole && whole->file == place.file && whole->offset == place.offset;
}

// Reads records onto the back of the window as far as its first block may
// still be placed: until the chain ends, or has more bytes than the files
// have room for from the lowest place on, or kMaxChainBlocks blocks. Records
// of no bytes: no more in one chain than the set has empty files.
void Salvager::Extend(ChainWindow& window, const SlotLine& line) {
  window.Reopen(emptyFiles_);
  while (window.Tail() == ChainTail::kOpen && window.Bytes() <= line.Room() &&
         window.Blocks() < kMaxChainBlocks && work_ <= workLimit_) {
    ++work_;
    StreamPosition pos = window.Next();
    const StreamPosition before = pos;
    if (!stream_.Settle(pos)) {
      const bool natural = stream_.Usable(before.volume) &&
                           before.offset == stream_.Size(before.volume) &&
                           before.volume >= stream_.Highest();
      window.Stop(natural ? ChainTail::kNaturalEnd : ChainTail::kRanOut);
      return;
    }
    if (stream_.ShortBetween(before.volume, pos.volume)) {
      window.Stop(ChainTail::kRanOut);
      return;
    }
    uint8_t bytes[kBlockRecordBytes];
    if (stream_.Size(pos.volume) - pos.offset < kBlockRecordBytes) {
      window.Stop(ChainTail::kBroken);
      return;
    }
    if (!stream_.ReadIn(pos.volume, pos.offset, bytes, kBlockRecordBytes)) {
      window.Stop(ChainTail::kRanOut);
      return;
    }
    if (stream_.Unreadable(pos.volume, pos.offset, kBlockRecordBytes)) {
      window.Stop(ChainTail::kBroken);  // as the walk finds it: a record that gives no lengths
      return;
    }
    const BlockRecord r = DecodeBlockRecord(bytes);
    if (CheckBlockRecord(r) != BlockVerdict::kOk) {
      window.Stop(ChainTail::kBroken);
      return;
    }
    if (r.unpackedLength == 0 && window.Zeros() >= emptyFiles_) {
      window.Stop(ChainTail::kZeroCut);
      return;
    }
    const uint64_t key = ChainWindow::Key(pos);
    const unsigned recordVolume = pos.volume;
    pos.offset += kBlockRecordBytes;
    const StreamPosition data = pos;
    const bool whole = stream_.ReadOn(pos, nullptr, r.storedLength) &&
                       !stream_.ShortBetween(recordVolume, pos.volume);
    window.Push(key, r.unpackedLength, whole, pos);
    if (!whole) {
      window.Stop(ChainTail::kRanOut);
      return;
    }
    if (!r.IsRaw() && pos.volume != data.volume && BreaksPastEnd(data, r)) {
      // What follows lies in a volume that may be another place's.
      window.Stop(ChainTail::kBroken);
      return;
    }
  }
}

// Whether a packed block whose stored bytes run from `data` into the next
// volume fails to decode, though its codes in its own volume hold no fault.
bool Salvager::BreaksPastEnd(StreamPosition data, const BlockRecord& r) {
  ++work_;
  const uint64_t size = stream_.Size(data.volume);
  if (data.offset >= size) return false;
  StreamPosition p = data;
  if (!stream_.ReadOn(p, stored_.get(), r.storedLength) ||
      unpacker_->Unpack(stored_.get(), r.storedLength, output_.get(), r.unpackedLength)) {
    return false;
  }
  const auto here = static_cast<uint16_t>(size - data.offset);
  uint16_t made = 0;
  return unpacker_->UnpackPrefix(stored_.get(), here, lzw::CodesIn(here), output_.get(),
                                 r.unpackedLength, made);
}

void Salvager::Hold(const SetBlock& block) {
  Flush();
  held_.held = true;
  held_.proven = false;
  held_.file = block.file;
  held_.offset = block.fileOffset;
  held_.at = block.at;
  held_.record = block.record;
  held_.data.assign(block.data.begin(), block.data.end());
  held_.lost = block.lost;
  held_.suspect = block.suspect;
  held_.index = block.index;
}

// Whether the fill found two records with other bytes for the block at
// `offset` of `file`.
bool Salvager::Contested(size_t file, uint32_t offset) const {
  if (contested_ == nullptr) return false;
  auto it =
      std::lower_bound(contested_->begin(), contested_->end(), std::make_pair(file, offset),
                       [](const salvage::ContestedBlock& c, const std::pair<size_t, uint32_t>& at) {
                         return c.file != at.first ? c.file < at.first : c.offset < at.second;
                       });
  return it != contested_->end() && it->file == file && it->offset == offset;
}

void Salvager::Flush() {
  if (held_.held) {
    held_.held = false;
    if (Contested(held_.file, held_.offset)) {
      AddFault(StreamBreak(held_.at, held_.file, static_cast<int>(held_.index),
                           "records elsewhere in the volumes give this block's place other bytes"));
      held_.lost = {ByteRange{held_.offset, uint64_t{held_.offset} + held_.record.unpackedLength}};
      held_.suspect.clear();
    }
    SalvagedFile& f = report_.files[held_.file];
    AppendRanges(f.lost, held_.lost, 0);
    AppendRanges(f.suspect, held_.suspect, 0);
    HandOn();
  }
  SettleUpTo(cur_.file);
}

// The held block's bytes to the sink, all but the lost ones.
void Salvager::HandOn() {
  HandOnFound(held_.file, held_.offset);
  if (sink_ == nullptr || held_.data.empty()) return;
  const std::span<const uint8_t> data(held_.data);
  uint64_t at = 0;  // in the block
  for (const ByteRange& r : held_.lost) {
    const uint64_t begin = r.begin - held_.offset;
    if (begin > at) {
      sink_->Data(held_.file, static_cast<uint32_t>(held_.offset + at),
                  data.subspan(at, begin - at));
    }
    at = r.end - held_.offset;
  }
  if (at < data.size()) {
    sink_->Data(held_.file, static_cast<uint32_t>(held_.offset + at), data.subspan(at));
  }
}

// The found blocks before `offset` of `file` to the sink.
void Salvager::HandOnFound(size_t file, uint32_t offset) {
  if (found_ == nullptr) return;
  for (; foundSent_ < found_->size(); ++foundSent_) {
    const salvage::FoundBlock& b = (*found_)[foundSent_];
    if (b.file > file || (b.file == file && b.offset >= offset)) return;
    if (sink_ == nullptr) continue;
    if (salvage::ReadFound(provider_, b, *unpacker_, stored_.get(), output_.get())) {
      sink_->Data(b.file, b.offset,
                  std::span<const uint8_t>(output_.get(), b.record.unpackedLength));
    }
  }
}

void Salvager::Lose(Placement from, Placement to) {
  for (size_t f = from.file; f < report_.files.size() && f <= to.file; ++f) {
    uint32_t begin = f == from.file ? from.offset : 0;
    uint32_t end = f == to.file ? to.offset : SizeOf(f);
    if (begin >= end) continue;
    std::vector<ByteRange>& lost = report_.files[f].lost;
    if (!lost.empty() && lost.back().end >= begin) {
      lost.back().end = std::max<uint64_t>(lost.back().end, end);
    } else {
      lost.push_back(ByteRange{begin, end});
    }
  }
}

void Salvager::SettleUpTo(size_t file) {
  if (held_.held) file = std::min(file, held_.file);
  file = std::min(file, report_.files.size());
  for (; settled_ < file; ++settled_) {
    SalvagedFile& f = report_.files[settled_];
    const uint32_t size = SizeOf(settled_);
    HandOnFound(settled_ + 1, 0);
    for (; found_ != nullptr && foundSettled_ < found_->size() &&
           (*found_)[foundSettled_].file == settled_;
         ++foundSettled_) {
      const salvage::FoundBlock& b = (*found_)[foundSettled_];
      f.lost =
          SubtractRange(f.lost, ByteRange{b.offset, uint64_t{b.offset} + b.record.unpackedLength});
    }
    uint64_t lost = 0;
    for (const ByteRange& r : f.lost) lost += r.end - r.begin;
    f.placed = static_cast<uint32_t>(size - lost);
    if (f.lost.empty()) {
      f.status = f.suspect.empty() ? SalvageStatus::kOk : SalvageStatus::kSuspect;
    } else if (f.placed == 0) {
      f.status = SalvageStatus::kLost;
    } else if (f.lost.size() == 1 && f.lost[0].end == size) {
      f.status = SalvageStatus::kPartial;
    } else {
      f.status = SalvageStatus::kDamaged;
    }
    if (sink_ != nullptr) sink_->Settled(settled_, f);
  }
}

SetError Salvager::StreamBreak(StreamPosition at, size_t file, int block, std::string detail) {
  SetError e;
  e.fault = SetFault::kStreamBreak;
  e.volume = at.volume;
  e.offset = at.offset;
  e.file = static_cast<int>(file);
  e.block = block;
  e.detail = std::move(detail);
  return e;
}

void Salvager::AddFault(const SetError& error) {
  report_.faults.push_back(error);
  if (error.file >= 0 && static_cast<size_t>(error.file) < report_.files.size()) {
    report_.files[static_cast<size_t>(error.file)].faults.push_back(error);
  }
}

void Salvager::FinishVolumes() {
  unsigned last = stream_.Highest();
  for (unsigned v = 1; v <= kMaxVolumes; ++v) {
    if (marked_[v]) last = std::max(last, v);
  }
  for (unsigned v = 1; v <= last; ++v) {
    VolumeState state = VolumeState::kPresent;
    if (marked_[v]) {
      state = marks_[v];
    } else if (!stream_.Exists(v)) {
      state = VolumeState::kMissing;
    } else if (stream_.Size(v) == 0) {
      state = VolumeState::kShort;
    } else if (stream_.Failed(v)) {
      state = VolumeState::kUnreadable;
    }
    report_.volumes.push_back(state);
  }
}

}  // namespace

bool SalvageReport::AllOk() const {
  if (openError || directorySuspect || !moved.empty()) return false;
  for (const SalvagedFile& f : files) {
    if (f.status != SalvageStatus::kOk) return false;
  }
  return true;
}

namespace {

// The volumes in the order the fill found: volume n is the volume file that
// holds it.
class OrderedVolumes : public VolumeProvider {
 public:
  OrderedVolumes(VolumeProvider& base, const std::vector<unsigned>& order) : base_(base) {
    fileOf_.assign(kMaxVolumes + 1, 0);
    std::vector<bool> used(kMaxVolumes + 1, false);
    for (unsigned file = 1; file < order.size() && file <= kMaxVolumes; ++file) {
      const unsigned holds = order[file];
      if (holds >= 1 && holds <= kMaxVolumes && base.VolumeSize(file).value_or(0) > 0) {
        fileOf_[holds] = file;
        used[file] = true;
      }
    }
    // The rest keep their own numbers where those are free.
    for (unsigned n = 1; n <= kMaxVolumes; ++n) {
      if (fileOf_[n] == 0 && !used[n]) fileOf_[n] = n;
    }
  }
  std::optional<uint64_t> VolumeSize(unsigned n) override {
    return File(n) ? base_.VolumeSize(File(n)) : std::nullopt;
  }
  bool ReadVolume(unsigned n, uint64_t offset, uint8_t* buffer, size_t count, size_t& got,
                  std::string& error) override {
    if (File(n) == 0) {
      error = "volume " + std::to_string(n) + " is not there";
      return false;
    }
    return base_.ReadVolume(File(n), offset, buffer, count, got, error);
  }
  std::string VolumeLabel(unsigned n) override {
    return File(n) ? base_.VolumeLabel(File(n)) : std::to_string(n);
  }
  const platform::DamageMap* VolumeDamage(unsigned n) override {
    return File(n) ? base_.VolumeDamage(File(n)) : nullptr;
  }

 private:
  unsigned File(unsigned n) const { return n >= 1 && n <= kMaxVolumes ? fileOf_[n] : 0; }
  VolumeProvider& base_;
  std::vector<unsigned> fileOf_;
};

SalvageReport SalvageSet(VolumeProvider& volumes, SalvageSink* sink, SalvageSearchStats* stats,
                         bool reorder) {
  Salvager first(volumes, sink, stats, nullptr, true);
  SalvageReport report = first.Run();
  if (!first.NeedsFill() || report.openError) return report;
  salvage::FillInput input;
  uint64_t bytes = 0;
  for (const DirEntry& e : report.directory) input.sizes.push_back(e.size);
  for (const SalvagedFile& f : report.files) input.lost.push_back(f.lost);
  for (unsigned v = 1; v <= kMaxVolumes; ++v) bytes += volumes.VolumeSize(v).value_or(0);
  input.blockBytes = first.BlockBytes();
  const salvage::FillResult fill =
      salvage::FillGaps(volumes, input, kSalvageWorkPerByte * bytes + kSalvageWorkBase);
  if (stats != nullptr) {
    stats->fillWork += fill.work;
    stats->fillExhausted = stats->fillExhausted || fill.exhausted;
  }
  if (reorder && !fill.order.empty()) {
    // Disks mixed up: salvaged again as if each were named right.
    OrderedVolumes ordered(volumes, fill.order);
    SalvageReport again = SalvageSet(ordered, sink, stats, false);
    for (unsigned file = 1; file < fill.order.size(); ++file) {
      if (fill.order[file] != file && volumes.VolumeSize(file).value_or(0) > 0) {
        again.moved.push_back(MovedVolume{file, fill.order[file]});
      }
    }
    return again;
  }
  if (fill.blocks.empty() && sink == nullptr) return report;
  return Salvager(volumes, sink, nullptr, &fill, false).Run();
}

}  // namespace

SalvageReport Salvage(VolumeProvider& volumes, SalvageSink* sink, SalvageSearchStats* stats) {
  return SalvageSet(volumes, sink, stats, true);
}

const char* StatusName(SalvageStatus status) {
  static constexpr std::array<const char*, 5> kNames = {"ok", "damaged", "partial", "lost",
                                                        "suspect"};
  static_assert(kNames.size() == static_cast<size_t>(SalvageStatus::kSuspect) + 1);
  return NameIn(kNames, status);
}

const char* VolumeStateName(VolumeState state) {
  static constexpr std::array<const char*, 4> kNames = {"present", "missing", "short",
                                                        "unreadable"};
  static_assert(kNames.size() == static_cast<size_t>(VolumeState::kUnreadable) + 1);
  return NameIn(kNames, state);
}

}  // namespace dvx
