#include "platform/media/teledisk.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/media/lzhuf.h"

namespace dvx::platform {

namespace {

constexpr size_t kHeaderBytes = 12;
constexpr size_t kCommentHeaderBytes = 10;
constexpr size_t kTrackHeaderBytes = 4;
constexpr size_t kSectorHeaderBytes = 6;
constexpr size_t kDataHeaderBytes = 3;
constexpr uint8_t kCommentFollows = 0x80;  // in the stepping byte
constexpr uint8_t kEndOfTracks = 0xFF;
constexpr uint8_t kSingleDensity = 0x80;  // in a track's head byte
constexpr uint8_t kMaxSizeCode = 6;
// TeleDisk before 2.0 packed its "advanced" images another way (LZW).
constexpr uint8_t kFirstLzhufVersion = 0x20;
// A packed image unpacks to its sectors and their headers: room for the
// largest decoded image and the headers of its smallest sectors.
constexpr size_t kMaxUnpackedBytes = kMaxDecodedImageBytes + kMaxDecodedImageBytes / 8;

enum SectorFlag : uint8_t {
  kDataError = 0x02,    // read with a data CRC error
  kDeletedData = 0x04,  // a deleted-data address mark
  kSkipped = 0x10,      // not read: DOS had it unallocated
  kNoData = 0x20,       // an ID field but no data
  kNoId = 0x40,         // data but no ID field
};

constexpr std::array<uint16_t, 256> MakeCrcTable() {
  std::array<uint16_t, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    uint16_t crc = static_cast<uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? static_cast<uint16_t>(crc << 1 ^ 0xA097)
                           : static_cast<uint16_t>(crc << 1);
    }
    table[byte] = crc;
  }
  return table;
}
constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();

uint16_t Le16(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

bool LowCrcMatches(std::span<const uint8_t> bytes, uint8_t stored) {
  return (TeleDiskCrc(bytes) & 0xFF) == stored;
}

// The image after its header, read in order. Offsets are those of the image
// as if it had never been packed: a packed image's messages say so.
class Cursor {
 public:
  Cursor(std::span<const uint8_t> bytes, bool unpacked) : bytes_(bytes), unpacked_(unpacked) {}

  uint64_t Offset() const { return kHeaderBytes + at_; }
  size_t Left() const { return bytes_.size() - at_; }
  uint8_t Peek() const { return bytes_[at_]; }
  // The caller has checked Left().
  std::span<const uint8_t> Take(size_t n) {
    std::span<const uint8_t> taken = bytes_.subspan(at_, n);
    at_ += n;
    return taken;
  }
  bool Fail(ImageError& error, std::string message, uint64_t offset) const {
    if (unpacked_) message += " (in the unpacked data)";
    error = {std::move(message), offset};
    return false;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
  bool unpacked_ = false;
};

// One sector as the image recorded it, filed under its track's cylinder and
// head (a sector's own ID may name others).
struct Sector {
  uint8_t cylinder = 0;
  uint8_t head = 0;
  uint8_t number = 0;
  uint8_t sizeCode = 0;
  bool hasId = true;
  SectorState state = SectorState::Good;
  size_t dataAt = 0;  // in Recorded::data, unless unreadable
};

struct Recorded {
  std::vector<Sector> sectors;
  std::vector<uint8_t> data;  // the unpacked bytes of every sector that has them
  unsigned cylinders = 0;     // the highest cylinder of any track, plus one
  unsigned heads = 0;
  uint64_t endOffset = 0;  // of the end marker
};

}  // namespace

uint16_t TeleDiskCrc(std::span<const uint8_t> bytes, uint16_t crc) {
  for (uint8_t byte : bytes) {
    crc = static_cast<uint16_t>(crc << 8 ^ kCrcTable[(crc >> 8 ^ byte) & 0xFF]);
  }
  return crc;
}

namespace {

bool ReadComment(Cursor& in, std::string& comment, bool& checked, ImageError& error) {
  const uint64_t at = in.Offset();
  if (in.Left() < kCommentHeaderBytes) {
    return in.Fail(error, "the image ends inside its comment header", at);
  }
  std::span<const uint8_t> header = in.Take(kCommentHeaderBytes);
  const uint16_t length = Le16(header, 2);
  if (in.Left() < length) return in.Fail(error, "the image ends inside its comment", at);
  std::span<const uint8_t> text = in.Take(length);
  checked = TeleDiskCrc(text, TeleDiskCrc(header.subspan(2))) == Le16(header, 0);
  // Lines end in NULs.
  comment.assign(text.begin(), text.end());
  std::replace(comment.begin(), comment.end(), '\0', '\n');
  while (!comment.empty() && comment.back() == '\n') comment.pop_back();
  return true;
}

// `pattern` over and over into `out`, by doubling what is written.
void Repeat(std::span<const uint8_t> pattern, std::span<uint8_t> out) {
  if (pattern.empty()) return;
  size_t done = std::min(pattern.size(), out.size());
  std::copy(pattern.begin(), pattern.begin() + static_cast<std::ptrdiff_t>(done), out.begin());
  while (done < out.size()) {
    const size_t more = std::min(done, out.size() - done);
    std::copy(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(more),
              out.begin() + static_cast<std::ptrdiff_t>(done));
    done += more;
  }
}

bool FillRepeats(Cursor& in, std::span<const uint8_t> block, uint64_t blockAt,
                 std::span<uint8_t> sector, ImageError& error) {
  size_t used = 0;
  size_t filled = 0;
  while (filled < sector.size()) {
    if (block.size() - used < 4) {
      return in.Fail(error, "sector data ends before the sector is full", blockAt + used);
    }
    const size_t count = Le16(block, used);
    if (count * 2 > sector.size() - filled) {
      return in.Fail(error, "sector data runs past the end of the sector", blockAt + used);
    }
    Repeat(block.subspan(used + 2, 2), sector.subspan(filled, count * 2));
    filled += count * 2;
    used += 4;
  }
  if (used != block.size()) {
    return in.Fail(error, "sector data goes on after the sector is full", blockAt + used);
  }
  return true;
}

// Entries of a literal run (0, length, bytes) or of a pattern of 2 * k bytes
// repeated (k, times, pattern).
bool FillRuns(Cursor& in, std::span<const uint8_t> block, uint64_t blockAt,
              std::span<uint8_t> sector, ImageError& error) {
  size_t used = 0;
  size_t filled = 0;
  while (filled < sector.size()) {
    const size_t left = block.size() - used;
    const size_t patternBytes = left < 2 ? 0 : block[used] * size_t{2};
    const size_t times = left < 2 ? 0 : block[used + 1];
    const size_t stored = patternBytes == 0 ? times : patternBytes;
    if (left < 2 || left - 2 < stored) {
      return in.Fail(error, "sector data ends before the sector is full", blockAt + used);
    }
    const size_t makes = patternBytes == 0 ? times : patternBytes * times;
    if (makes > sector.size() - filled) {
      return in.Fail(error, "sector data runs past the end of the sector", blockAt + used);
    }
    Repeat(block.subspan(used + 2, stored), sector.subspan(filled, makes));
    filled += makes;
    used += 2 + stored;
  }
  if (used != block.size()) {
    return in.Fail(error, "sector data goes on after the sector is full", blockAt + used);
  }
  return true;
}

// The data block after a data header at `headerAt`.
bool FillSector(Cursor& in, std::span<const uint8_t> block, uint8_t encoding, uint64_t headerAt,
                std::span<uint8_t> sector, ImageError& error) {
  const uint64_t blockAt = headerAt + kDataHeaderBytes;
  switch (encoding) {
    case 0:
      if (block.size() != sector.size()) {
        return in.Fail(error,
                       "raw sector data of " + std::to_string(block.size()) +
                           " bytes for a sector of " + std::to_string(sector.size()),
                       headerAt);
      }
      std::copy(block.begin(), block.end(), sector.begin());
      return true;
    case 1:
      return FillRepeats(in, block, blockAt, sector, error);
    case 2:
      return FillRuns(in, block, blockAt, sector, error);
    default:
      return in.Fail(error,
                     "sector data encoding " + std::to_string(encoding) + " is not 0, 1 or 2",
                     headerAt + 2);
  }
}

// The data header and block of `sector`; its state from its flags and
// checks.
bool ReadSectorData(Cursor& in, std::span<const uint8_t> header, bool trackChecked, Sector& sector,
                    Recorded& recorded, ImageError& error) {
  const uint64_t headerAt = in.Offset();
  if (in.Left() < kDataHeaderBytes) {
    return in.Fail(error, "the image ends inside a sector data header", headerAt);
  }
  std::span<const uint8_t> dataHeader = in.Take(kDataHeaderBytes);
  const uint16_t length = Le16(dataHeader, 0);
  if (length == 0) return in.Fail(error, "a sector data block has length 0", headerAt);
  if (in.Left() < length - 1u) return in.Fail(error, "the image ends inside sector data", headerAt);
  std::span<const uint8_t> block = in.Take(length - 1u);
  const size_t size = size_t{128} << sector.sizeCode;
  if (recorded.data.size() + size > kMaxDecodedImageBytes) {
    return in.Fail(error,
                   "the sectors hold more than " + std::to_string(kMaxDecodedImageBytes) + " bytes",
                   headerAt - kSectorHeaderBytes);
  }
  sector.dataAt = recorded.data.size();
  recorded.data.resize(recorded.data.size() + size);
  std::span<uint8_t> bytes(recorded.data.data() + sector.dataAt, size);
  if (!FillSector(in, block, dataHeader[2], headerAt, bytes, error)) return false;
  const bool checked = LowCrcMatches(bytes, header[5]);
  const bool good = checked && trackChecked && (header[4] & kDataError) == 0;
  sector.state = good ? SectorState::Good : SectorState::Suspect;
  return true;
}

bool ReadSector(Cursor& in, uint8_t cylinder, uint8_t head, bool trackChecked, Recorded& recorded,
                ImageError& error) {
  const uint64_t at = in.Offset();
  if (in.Left() < kSectorHeaderBytes) {
    return in.Fail(error, "the image ends inside a sector header", at);
  }
  std::span<const uint8_t> header = in.Take(kSectorHeaderBytes);
  Sector sector;
  sector.cylinder = cylinder;
  sector.head = head;
  sector.number = header[2];
  sector.sizeCode = header[3];
  sector.hasId = (header[4] & kNoId) == 0;
  if (sector.sizeCode > kMaxSizeCode) {
    return in.Fail(error, "sector size code " + std::to_string(sector.sizeCode) + " is not 0 to 6",
                   at + 3);
  }
  if (header[4] & (kSkipped | kNoData)) {
    sector.state = SectorState::Unreadable;
  } else if (!ReadSectorData(in, header, trackChecked, sector, recorded, error)) {
    return false;
  }
  recorded.sectors.push_back(sector);
  return true;
}

bool ReadTracks(Cursor& in, Recorded& recorded, ImageError& error) {
  while (true) {
    const uint64_t at = in.Offset();
    if (in.Left() == 0) return in.Fail(error, "the image ends without its end marker", at);
    if (in.Peek() == kEndOfTracks) {
      recorded.endOffset = at;
      return true;
    }
    if (in.Left() < kTrackHeaderBytes) {
      return in.Fail(error, "the image ends inside a track header", at);
    }
    std::span<const uint8_t> header = in.Take(kTrackHeaderBytes);
    const uint8_t cylinder = header[1];
    const uint8_t head = header[2] & ~kSingleDensity;
    if (head > 1) {
      return in.Fail(error, "track head " + std::to_string(head) + " is not 0 or 1", at + 2);
    }
    const bool checked = LowCrcMatches(header.first(3), header[3]);
    recorded.cylinders = std::max(recorded.cylinders, cylinder + 1u);
    recorded.heads = std::max(recorded.heads, head + 1u);
    for (unsigned i = 0; i < header[0]; ++i) {
      if (!ReadSector(in, cylinder, head, checked, recorded, error)) return false;
    }
  }
}

unsigned Rank(SectorState state) {
  switch (state) {
    case SectorState::Good:
      return 0;
    case SectorState::Suspect:
      return 1;
    case SectorState::Unreadable:
      break;
  }
  return 2;
}

// Where a sector goes, and the copy chosen when the image holds several.
struct Slot {
  const Sector* sector = nullptr;
  bool copiesDiffer = false;  // two good copies that do not agree
};

void Offer(Slot& slot, const Sector& sector, const Recorded& recorded, size_t sectorBytes) {
  if (slot.sector == nullptr || Rank(sector.state) < Rank(slot.sector->state)) {
    slot = {&sector, false};
    return;
  }
  if (sector.state == SectorState::Good && slot.sector->state == SectorState::Good) {
    auto mine = recorded.data.begin() + static_cast<std::ptrdiff_t>(slot.sector->dataAt);
    auto theirs = recorded.data.begin() + static_cast<std::ptrdiff_t>(sector.dataAt);
    if (!std::equal(mine, mine + static_cast<std::ptrdiff_t>(sectorBytes), theirs)) {
      slot.copiesDiffer = true;
    }
  }
}

struct Layout {
  unsigned sizeCode = 0;
  unsigned firstNumber = 0;
  unsigned sectorsPerTrack = 0;
};

// The size most sectors with an ID have (the smaller on a tie), and the span
// of the numbers of the sectors of that size. False when there is none.
bool ChooseLayout(const Recorded& recorded, Layout& layout) {
  std::array<size_t, kMaxSizeCode + 1> counts{};
  for (const Sector& sector : recorded.sectors) {
    if (sector.hasId) ++counts[sector.sizeCode];
  }
  layout.sizeCode =
      static_cast<unsigned>(std::max_element(counts.begin(), counts.end()) - counts.begin());
  if (counts[layout.sizeCode] == 0) return false;
  unsigned low = 255;
  unsigned high = 0;
  for (const Sector& sector : recorded.sectors) {
    if (!sector.hasId || sector.sizeCode != layout.sizeCode) continue;
    low = std::min<unsigned>(low, sector.number);
    high = std::max<unsigned>(high, sector.number);
  }
  layout.firstNumber = low;
  layout.sectorsPerTrack = high - low + 1;
  return true;
}

bool LayOut(const Cursor& in, const Recorded& recorded, unsigned headerSides, DecodedImage& out,
            ImageError& error) {
  Layout layout;
  if (!ChooseLayout(recorded, layout)) {
    return in.Fail(error, "the image holds no sectors", recorded.endOffset);
  }
  const size_t sectorBytes = size_t{128} << layout.sizeCode;
  const unsigned heads = std::max(recorded.heads, headerSides);
  const size_t slots = size_t{recorded.cylinders} * heads * layout.sectorsPerTrack;
  if (slots * sectorBytes > kMaxDecodedImageBytes) {
    error = {"the image lays out to " + std::to_string(slots * sectorBytes) + " bytes, more than " +
                 std::to_string(kMaxDecodedImageBytes),
             0};
    return false;
  }
  std::vector<Slot> chosen(slots);
  for (const Sector& sector : recorded.sectors) {
    if (!sector.hasId || sector.sizeCode != layout.sizeCode) continue;
    size_t slot = (size_t{sector.cylinder} * heads + sector.head) * layout.sectorsPerTrack +
                  (sector.number - layout.firstNumber);
    Offer(chosen[slot], sector, recorded, sectorBytes);
  }
  out.cylinders = static_cast<uint16_t>(recorded.cylinders);
  out.heads = static_cast<uint16_t>(heads);
  out.sectorsPerTrack = static_cast<uint16_t>(layout.sectorsPerTrack);
  out.sectorBytes = static_cast<uint16_t>(sectorBytes);
  out.bytes.assign(slots * sectorBytes, 0);
  for (size_t i = 0; i < slots; ++i) {
    const Slot& slot = chosen[i];
    const uint64_t begin = i * sectorBytes;
    SectorState state = slot.sector == nullptr ? SectorState::Unreadable : slot.sector->state;
    if (state != SectorState::Unreadable) {
      auto from = recorded.data.begin() + static_cast<std::ptrdiff_t>(slot.sector->dataAt);
      std::copy(from, from + static_cast<std::ptrdiff_t>(sectorBytes),
                out.bytes.begin() + static_cast<std::ptrdiff_t>(begin));
      if (slot.copiesDiffer) state = SectorState::Suspect;
    }
    out.damage.Mark(begin, begin + sectorBytes, state);
  }
  return true;
}

bool Decode(std::span<const uint8_t> file, DecodedImage& out, ImageError& error) {
  const bool normal = file.size() >= 2 && file[0] == 'T' && file[1] == 'D';
  const bool packed = file.size() >= 2 && file[0] == 't' && file[1] == 'd';
  if (!normal && !packed) {
    error = {"not a TeleDisk image (no TD or td signature)", 0};
    return false;
  }
  if (file.size() < kHeaderBytes) {
    error = {"the image ends inside its header", 0};
    return false;
  }
  if (file[2] != 0) {
    error = {"the image is volume " + std::to_string(file[2] + 1) +
                 " of a multi-volume set; only whole images are read",
             2};
    return false;
  }
  if (packed && file[4] < kFirstLzhufVersion) {
    error = {"the image is packed the way of TeleDisk before 2.0, which is not read", 4};
    return false;
  }
  const bool headerChecked = TeleDiskCrc(file.first(10)) == Le16(file, 10);
  std::span<const uint8_t> body = file.subspan(kHeaderBytes);
  std::vector<uint8_t> unpacked;
  if (packed) {
    if (!LzhufUnpack(body, kMaxUnpackedBytes, unpacked)) {
      error = {"the image unpacks to more than " + std::to_string(kMaxUnpackedBytes) + " bytes",
               kHeaderBytes};
      return false;
    }
    body = unpacked;
  }
  Cursor in(body, packed);
  bool commentChecked = true;
  if ((file[7] & kCommentFollows) && !ReadComment(in, out.comment, commentChecked, error)) {
    return false;
  }
  Recorded recorded;
  if (!ReadTracks(in, recorded, error)) return false;
  const unsigned headerSides = file[9] == 1 ? 1 : 2;
  if (!LayOut(in, recorded, headerSides, out, error)) return false;
  if (!headerChecked || !commentChecked) out.damage.Mark(0, out.bytes.size(), SectorState::Suspect);
  return true;
}

}  // namespace

bool ReadTeleDisk(std::span<const uint8_t> file, DecodedImage& out, ImageError& error) {
  out = DecodedImage{};
  if (Decode(file, out, error)) return true;
  out = DecodedImage{};
  return false;
}

}  // namespace dvx::platform
