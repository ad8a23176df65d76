// A reader of whole archive sets for tools: the header and the directory as
// values, a walk over every block of every file with its decoded bytes, and
// every fault as a value that says what went wrong and where. The volumes
// come from a VolumeProvider, so the reader itself touches no file system.
// Memory stays bounded whatever the size of the set: one read window and the
// buffers of one block. Where the provider tells of a damaged medium, no
// byte that was never read, or that rests on one read with a data error, is
// delivered as sound (see SetBlock).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/format/block_damage.h"
#include "archive/format/lzw.h"
#include "archive/format/records.h"
#include "platform/media/damage_map.h"

namespace dvx {

// Where the volumes of one set come from. Volumes are numbered from 1.
class VolumeProvider {
 public:
  virtual ~VolumeProvider() = default;
  // The length of volume `number`, or nothing when that volume is not there.
  virtual std::optional<uint64_t> VolumeSize(unsigned number) = 0;
  // Reads up to `count` bytes of volume `number` from `offset`. Returns the
  // bytes read (fewer only at the end of the volume) or, on failure, false
  // with a message in `error`.
  virtual bool ReadVolume(unsigned number, uint64_t offset, uint8_t* buffer, size_t count,
                          size_t& got, std::string& error) = 0;
  // How the volume is named in messages (a path, or a member of a container).
  virtual std::string VolumeLabel(unsigned number) = 0;
  // What the medium recorded about the bytes of volume `number`, in the
  // volume's own offsets: null when every byte it gives was read soundly.
  // The bytes ReadVolume gives for an unreadable range mean nothing.
  virtual const platform::DamageMap* VolumeDamage(unsigned /*number*/) { return nullptr; }
};

// Volumes held in memory: for tests and fuzzers. An empty optional is a
// missing volume.
class MemoryVolumes : public VolumeProvider {
 public:
  explicit MemoryVolumes(std::vector<std::optional<std::vector<uint8_t>>> volumes)
      : volumes_(std::move(volumes)) {}
  std::optional<uint64_t> VolumeSize(unsigned number) override;
  bool ReadVolume(unsigned number, uint64_t offset, uint8_t* buffer, size_t count, size_t& got,
                  std::string& error) override;
  std::string VolumeLabel(unsigned number) override;
  const platform::DamageMap* VolumeDamage(unsigned number) override;
  // Volume `number`'s bytes are damaged as `damage` says.
  void SetDamage(unsigned number, platform::DamageMap damage);

 private:
  std::vector<std::optional<std::vector<uint8_t>>> volumes_;
  std::map<unsigned, platform::DamageMap> damage_;
};

enum class SetFault {
  kNone,
  kMissingVolume,   // a volume the stream needs is not there (or is empty)
  kReadFailed,      // the provider could not read a volume
  kHeaderCut,       // volume 1 ends inside the header or the directory
  kBadFileCount,    // the file count is outside 1 to 512
  kRecordCut,       // a volume ends inside a block record
  kBadRecord,       // a block record breaks the format's limits
  kOverrun,         // a block's unpacked length runs past its file's size
  kCorruptBlock,    // a packed block's code stream is corrupt
  kPastLastVolume,  // the stream runs on past volume 99
  kStreamBreak,     // the blocks that follow this one do not go on consistently: of a
                    // block that runs into a volume, its bytes from there are not trusted
  kUnreadable,      // bytes never read: of a block (the walk goes on past it), or of a
                    // block record, the header or the directory (it cannot go on)
  kSuspect,         // bytes of a block were read with a data error
};

// A fault and where it was found. `volume` and `offset` are the position in
// the volume where the faulty item begins (0 when unknown); `file` is the
// directory index and `block` the block's index within its file, or -1.
struct SetError {
  SetFault fault = SetFault::kNone;
  unsigned volume = 0;
  uint64_t offset = 0;
  int file = -1;
  int block = -1;
  std::string detail;  // what exactly, in words

  explicit operator bool() const { return fault != SetFault::kNone; }
  // One line: the detail and the place ("volume 2 (VX.V02) at byte 1234").
  std::string Message() const;
};

// Short lower-case name of a fault for machine output ("corrupt-block").
const char* FaultName(SetFault fault);

// A position in the block stream.
struct StreamPosition {
  unsigned volume = 1;
  uint64_t offset = 0;
};

// One block as the walk delivers it. `data` holds the file's bytes of this
// block, valid until the next call; empty when the block was not decoded or
// could not be.
//
// A block on a damaged medium is never delivered as sound: `error` is set
// (kUnreadable when it lost bytes, else kSuspect), and `lost` and `suspect`
// say which of its bytes, in offsets of its FILE (fileOffset and up). Lost
// bytes are zeros in `data`; suspect ones are as read. A packed block whose
// codes fail to decode after a suspect one is kCorruptBlock with the bytes
// from there lost and the ones before in `data`; a packed block corrupt
// among the codes read soundly is kCorruptBlock with empty data and no
// ranges. The ranges are given with decode false too (data then empty).
struct SetBlock {
  size_t file = 0;          // directory index
  uint32_t index = 0;       // block number within the file
  uint32_t fileOffset = 0;  // where the block's bytes go in the file
  BlockRecord record;
  StreamPosition at;  // where the block record starts
  std::span<const uint8_t> data;
  bool lastOfFile = false;
  // kCorruptBlock, kUnreadable, kSuspect: the walk can go on past it.
  SetError error;
  std::vector<ByteRange> lost;     // in order, merged
  std::vector<ByteRange> suspect;  // in order, merged, none lost

  bool Damaged() const { return !lost.empty() || !suspect.empty(); }
};

// When the records of a set do not run from its start to exactly its end
// (read once, on Open), a block whose record or bytes lie in a volume the
// walk has just entered is delivered as sound only when the records after it
// go on consistently (kConfirmRecords of them with bytes keep the limits and
// fit their files, and the packed ones decode; or the set ends where a
// volume ends), and never when its bytes fill a volume from end to end.
// Otherwise it comes back with kStreamBreak: the volume may be the wrong
// one, its bytes from another place of the stream. So too the block after a
// corrupt one (whose record may be the damaged part, and this block's place
// with it), and a corrupt block whose codes break only past its first
// volume's end always. A record of a length no block of its file can have
// after the ones before (longer than they are, or shorter without ending
// the file) is a broken record there.
constexpr size_t kConfirmRecords = 4;

class SetReader {
 public:
  explicit SetReader(VolumeProvider& volumes);

  // Reads the header and the directory from volume 1. On a fault the
  // directory is empty and nothing else can be read: kUnreadable when a
  // byte of them was never read.
  SetError Open();
  // A byte of the header or the directory was read with a data error: the
  // names, sizes and stamps are as read, and may be wrong.
  bool DirectorySuspect() const { return directorySuspect_; }
  const ArchiveHeader& Header() const { return header_; }
  const std::vector<DirEntry>& Directory() const { return directory_; }
  std::string Label(unsigned volume) { return volumes_.VolumeLabel(volume); }

  enum class Step { kBlock, kEnd, kError };
  // The next block of the walk in directory order. kBlock: `block` is filled
  // (a corrupt packed block comes back as kBlock with its error set, and the
  // walk goes on after it). kEnd: every file is complete. kError: the walk
  // cannot go on from here (a missing volume, a broken record, a failed
  // read); `error` says why and where, and every later call repeats it.
  // `error` is cleared otherwise. With decode false the block's data are
  // skipped, not read. A packed block is unpacked into `unpackInto` when it
  // is given (room for kMaxBlockBytes), so that a caller gathering a file's
  // bytes need not copy them; `block.data` then points there.
  Step Next(SetBlock& block, SetError& error, bool decode = true, uint8_t* unpackInto = nullptr);

  // Where the next block record is expected, and which file and block it
  // belongs to.
  StreamPosition Position() const { return pos_; }
  // Whether blocks entering a volume are checked against the records after
  // them (see kConfirmRecords): those delivered sound have passed.
  bool Guarded() const { return guardFrom_ != 0; }
  size_t CurrentFile() const { return file_; }
  // Starts the walk again at `at`, with the record expected there being block
  // `blockIndex` of file `file`, `fileOffset` bytes into it. Clears a fault
  // that stopped the walk.
  void Restart(StreamPosition at, size_t file, uint32_t fileOffset, uint32_t blockIndex);

 private:
  bool ReadAt(StreamPosition at, uint8_t* out, size_t n, SetError& error,
              const uint8_t** view = nullptr);
  bool EnsureVolume(SetError& error);
  bool ReadData(size_t stored, uint8_t* out, bool keep, SetError& error);
  bool ReadSegments(uint8_t* out, SetError& error);
  platform::SectorState Worst(unsigned volume, uint64_t offset, uint64_t length);
  bool TakeData(SetBlock& block, bool recordSuspect, bool decode, uint8_t* unpackInto,
                SetError& error);
  StoredDamage DataDamage();
  bool TakeDamaged(SetBlock& block, const StoredDamage& damage, const uint8_t* data, bool decode,
                   uint8_t* unpackInto, SetError& error);
  void BlockFault(SetBlock& block, SetFault fault, const std::string& what) const;
  void ConfirmEntry(SetBlock& block, unsigned volumeBefore, bool afterCorrupt);
  bool Confirmed(bool entryDecoded, bool rawBefore);
  bool EndsTheSet(StreamPosition at, uint64_t size, const BlockRecord& r, size_t file);
  unsigned BreakVolume(StreamPosition at, size_t file, uint32_t done);
  bool PassesWholeVolume() const;
  bool LeavesShortVolume(unsigned from, unsigned to) const;
  bool Peek(unsigned volume, uint64_t offset, uint8_t* out, size_t n);
  bool FirstDecodes(StreamPosition at, const BlockRecord& record);
  SetError Fault(SetFault fault, std::string detail) const;

  VolumeProvider& volumes_;
  ArchiveHeader header_;
  std::vector<DirEntry> directory_;
  uint64_t streamStart_ = 0;

  StreamPosition pos_;
  uint64_t volumeSize_ = 0;  // of pos_.volume, once known
  bool volumeKnown_ = false;
  // Where the records from the stream's start stop running on to the set's
  // end (0: they do not stop): the volumes may then be cut, missing or out
  // of order, so a block that enters a volume is checked against what
  // follows there, and one that fills a volume is not trusted.
  unsigned guardFrom_ = 0;
  uint64_t fullVolume_ = 0;     // the largest volume before the last there, once guarded
  unsigned volumeBefore_ = 1;   // where the last block delivered ended
  bool afterCorrupt_ = false;   // the last block delivered was corrupt
  uint32_t lastFull_ = 0;       // its length, when of this file and not its last
  bool cleanUntilEnd_ = false;  // this one is, only past its first volume's end
  size_t file_ = 0;
  uint32_t fileDone_ = 0;
  uint32_t blockIndex_ = 0;
  SetError stopped_;
  bool directorySuspect_ = false;

  // Where the stored bytes of the block being read lie: one piece per
  // volume they run through, so that their damage can be looked up.
  struct Segment {
    unsigned volume = 0;
    uint64_t offset = 0;  // in the volume
    size_t length = 0;
    size_t stored = 0;  // where it starts in the block's stored bytes
  };
  std::vector<Segment> segments_;

  // Read window: bytes [windowOffset_, windowOffset_ + windowLength_) of
  // volume windowVolume_.
  std::unique_ptr<uint8_t[]> window_;
  unsigned windowVolume_ = 0;
  uint64_t windowOffset_ = 0;
  size_t windowLength_ = 0;

  std::unique_ptr<uint8_t[]> stored_;  // a block's stored bytes across volumes
  std::unique_ptr<uint8_t[]> output_;  // a packed block's unpacked bytes
  std::unique_ptr<uint8_t[]> spare_;   // for HasSpareCode, made when first needed
  std::unique_ptr<LzwUnpacker> unpacker_;
  // For the check on entering a volume: the block's own bytes may sit in
  // the window and in the buffers above, so it reads around them.
  std::unique_ptr<uint8_t[]> confirmStored_;
  std::unique_ptr<uint8_t[]> confirmOutput_;
};

}  // namespace dvx
