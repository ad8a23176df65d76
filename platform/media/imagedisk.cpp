#include "platform/media/imagedisk.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace dvx::platform {

namespace {

constexpr char kSignature[] = "IMD ";
constexpr uint8_t kCommentEnd = 0x1A;
constexpr size_t kTrackHeaderBytes = 5;
constexpr uint8_t kMaxMode = 5;
constexpr uint8_t kMaxSizeCode = 6;
constexpr uint8_t kMaxRecordType = 8;
constexpr uint8_t kCylinderMapFlag = 0x80;
constexpr uint8_t kHeadMapFlag = 0x40;
constexpr uint8_t kHeadBits = 0x3F;

// One sector data record: where its bytes are in the file and how good.
struct SectorRecord {
  uint8_t cylinder = 0;
  uint8_t head = 0;
  uint8_t number = 0;
  SectorState state = SectorState::Unreadable;
  bool fill = false;  // one byte stands for the whole sector
  size_t data = 0;    // offset of the data or of the fill byte
};

// The layout the tracks read so far ask for.
struct Shape {
  unsigned maxCylinder = 0;
  unsigned maxHead = 0;
  unsigned lowNumber = 0;
  unsigned highNumber = 0;
  uint32_t sectorBytes = 0;  // 0 until a track with sectors is seen

  uint64_t Cylinders() const { return maxCylinder + 1; }
  uint64_t Heads() const { return maxHead + 1; }
  uint64_t SectorsPerTrack() const { return sectorBytes == 0 ? 0 : highNumber - lowNumber + 1; }
  uint64_t Slots() const { return Cylinders() * Heads() * SectorsPerTrack(); }
  uint64_t Bytes() const { return Slots() * sectorBytes; }
};

std::string Hex(uint8_t value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[value >> 4] + kDigits[value & 0xF];
}

// A record of type 0 has no data; the even types store one fill byte; from
// type 5 on the drive reported a data error when the image was made. The
// deleted-data types (3, 4, 7, 8) hold ordinary bytes: the mark tells only
// how the sector was written.
SectorState RecordState(uint8_t type) {
  if (type == 0) return SectorState::Unreadable;
  return type >= 5 ? SectorState::Suspect : SectorState::Good;
}

std::string TrackName(uint8_t cylinder, uint8_t head) {
  return "cylinder " + std::to_string(cylinder) + " head " + std::to_string(head);
}

bool RecordIsFill(uint8_t type) {
  return type != 0 && type % 2 == 0;
}

// Good beats suspect beats unreadable; among equals the first stays.
int Rank(SectorState state) {
  switch (state) {
    case SectorState::Good:
      return 3;
    case SectorState::Suspect:
      return 2;
    case SectorState::Unreadable:
      return 1;
  }
  return 0;
}

// Puts each sector record in its place in the raw image.
class Layout {
 public:
  Layout(std::span<const uint8_t> file, const Shape& shape, DecodedImage& image);
  void Put(const SectorRecord& r);
  void MarkDamage() const;

 private:
  std::span<const uint8_t> file_;
  Shape shape_;
  DecodedImage* image_;
  std::vector<uint8_t> ranks_;  // per sector: 0 none yet, else Rank()
};

Layout::Layout(std::span<const uint8_t> file, const Shape& shape, DecodedImage& image)
    : file_(file), shape_(shape), image_(&image), ranks_(static_cast<size_t>(shape.Slots()), 0) {
  image.cylinders = static_cast<uint16_t>(shape.Cylinders());
  image.heads = static_cast<uint16_t>(shape.Heads());
  image.sectorsPerTrack = static_cast<uint16_t>(shape.SectorsPerTrack());
  image.sectorBytes = static_cast<uint16_t>(shape.sectorBytes);
  image.bytes.assign(static_cast<size_t>(shape.Bytes()), 0);
}

void Layout::Put(const SectorRecord& r) {
  const size_t slot =
      static_cast<size_t>((r.cylinder * shape_.Heads() + r.head) * shape_.SectorsPerTrack() +
                          (r.number - shape_.lowNumber));
  const int rank = Rank(r.state);
  if (rank <= ranks_[slot]) return;
  ranks_[slot] = static_cast<uint8_t>(rank);
  if (r.state == SectorState::Unreadable) return;
  uint8_t* to = image_->bytes.data() + slot * shape_.sectorBytes;
  if (r.fill) {
    std::memset(to, file_[r.data], shape_.sectorBytes);
  } else {
    std::memcpy(to, file_.data() + r.data, shape_.sectorBytes);
  }
}

// Marks runs of sectors at once, so that the damage map stays small. A
// sector no record placed is unreadable like one recorded without data.
void Layout::MarkDamage() const {
  const uint64_t bytes = shape_.sectorBytes;
  size_t i = 0;
  while (i < ranks_.size()) {
    const SectorState state = ranks_[i] == Rank(SectorState::Good)      ? SectorState::Good
                              : ranks_[i] == Rank(SectorState::Suspect) ? SectorState::Suspect
                                                                        : SectorState::Unreadable;
    size_t j = i + 1;
    while (j < ranks_.size() && (ranks_[j] == ranks_[i] || (ranks_[i] <= 1 && ranks_[j] <= 1))) {
      ++j;
    }
    image_->damage.Mark(i * bytes, j * bytes, state);
    i = j;
  }
}

class Reader {
 public:
  Reader(std::span<const uint8_t> file, ImageError& error) : file_(file), error_(&error) {}

  bool Header(std::string& comment);
  // One track record; its sectors go to `layout` when there is one.
  bool Track(Shape& shape, Layout* layout);
  bool AtEnd() const { return at_ == file_.size(); }

 private:
  bool Fail(std::string message, size_t offset) {
    *error_ = ImageError{std::move(message), offset};
    return false;
  }
  bool Have(size_t n) const { return file_.size() - at_ >= n; }
  bool SectorRecords(uint8_t cylinder, uint8_t head, uint8_t count, uint32_t sectorBytes,
                     size_t numbers, Layout* layout);
  bool WithinLimit(const Shape& shape, uint8_t cylinder, uint8_t head, size_t start);
  bool Grow(Shape& shape, uint8_t cylinder, uint8_t head, std::span<const uint8_t> numbers,
            uint32_t sectorBytes, size_t start);

  std::span<const uint8_t> file_;
  ImageError* error_;
  size_t at_ = 0;
};

// "IMD v.vv: date time", a line end, the comment, and 0x1A.
bool Reader::Header(std::string& comment) {
  const size_t signatureBytes = sizeof(kSignature) - 1;
  if (file_.size() < signatureBytes || std::memcmp(file_.data(), kSignature, signatureBytes) != 0) {
    return Fail("not an ImageDisk image (it does not start with \"IMD \")", 0);
  }
  auto end = std::find(file_.begin(), file_.end(), kCommentEnd);
  if (end == file_.end()) return Fail("the comment has no end (no 0x1A byte)", file_.size());
  auto text = std::find_if(file_.begin(), end, [](uint8_t c) { return c == '\r' || c == '\n'; });
  if (text != end && *text == '\r') ++text;
  if (text != end && *text == '\n') ++text;
  comment.assign(text, end);
  at_ = static_cast<size_t>(end - file_.begin()) + 1;
  return true;
}

bool Reader::Track(Shape& shape, Layout* layout) {
  const size_t start = at_;
  if (!Have(kTrackHeaderBytes)) return Fail("the file ends inside a track header", start);
  const uint8_t mode = file_[at_];
  const uint8_t cylinder = file_[at_ + 1];
  const uint8_t headByte = file_[at_ + 2];
  const uint8_t count = file_[at_ + 3];
  const uint8_t sizeCode = file_[at_ + 4];
  if (mode > kMaxMode) return Fail("bad track mode " + std::to_string(mode) + " (0 to 5)", start);
  const uint8_t head = headByte & kHeadBits;
  if (head > 1) {
    return Fail("bad head byte " + Hex(headByte) + " (head 0 or 1, map flags 0x80 and 0x40)",
                start + 2);
  }
  if (sizeCode > kMaxSizeCode) {
    return Fail("bad sector size code " + std::to_string(sizeCode) + " (0 to 6)", start + 4);
  }
  at_ += kTrackHeaderBytes;

  // The numbering map, then the cylinder and head maps when flagged. The
  // two later maps give the cylinder and head written in each sector's
  // address mark; the sectors are placed by the track's own cylinder and
  // head, where the drive found them.
  const size_t maps =
      1 + ((headByte & kCylinderMapFlag) ? 1 : 0) + ((headByte & kHeadMapFlag) ? 1 : 0);
  if (!Have(maps * count)) {
    return Fail("the file ends inside the sector maps of " + TrackName(cylinder, head), at_);
  }
  const size_t numbers = at_;
  at_ += maps * count;

  const uint32_t sectorBytes = uint32_t{128} << sizeCode;
  if (!Grow(shape, cylinder, head, file_.subspan(numbers, count), sectorBytes, start)) return false;
  return SectorRecords(cylinder, head, count, sectorBytes, numbers, layout);
}

// Takes the track into the layout; fails when its sector size differs from
// the tracks before it or when the layout would grow past the limit. A track
// without sectors still counts for the cylinders and heads.
bool Reader::Grow(Shape& shape, uint8_t cylinder, uint8_t head, std::span<const uint8_t> numbers,
                  uint32_t sectorBytes, size_t start) {
  shape.maxCylinder = std::max<unsigned>(shape.maxCylinder, cylinder);
  shape.maxHead = std::max<unsigned>(shape.maxHead, head);
  if (numbers.empty()) return WithinLimit(shape, cylinder, head, start);
  if (shape.sectorBytes != 0 && shape.sectorBytes != sectorBytes) {
    return Fail(TrackName(cylinder, head) + " has sectors of " + std::to_string(sectorBytes) +
                    " bytes, the tracks before it of " + std::to_string(shape.sectorBytes),
                start);
  }
  const auto [low, high] = std::minmax_element(numbers.begin(), numbers.end());
  if (shape.sectorBytes == 0) {
    shape.lowNumber = *low;
    shape.highNumber = *high;
    shape.sectorBytes = sectorBytes;
  }
  shape.lowNumber = std::min<unsigned>(shape.lowNumber, *low);
  shape.highNumber = std::max<unsigned>(shape.highNumber, *high);
  return WithinLimit(shape, cylinder, head, start);
}

// Fails when the layout has grown past the limit. Checked after every track,
// with sectors or without: an empty track still adds cylinders and heads.
bool Reader::WithinLimit(const Shape& shape, uint8_t cylinder, uint8_t head, size_t start) {
  if (shape.Bytes() <= kMaxDecodedImageBytes) return true;
  return Fail(TrackName(cylinder, head) + " makes the image larger than " +
                  std::to_string(kMaxDecodedImageBytes >> 20) + " MiB (" +
                  std::to_string(shape.Cylinders()) + " cylinders, " +
                  std::to_string(shape.Heads()) + " heads, " +
                  std::to_string(shape.SectorsPerTrack()) + " sectors of " +
                  std::to_string(shape.sectorBytes) + " bytes)",
              start);
}

bool Reader::SectorRecords(uint8_t cylinder, uint8_t head, uint8_t count, uint32_t sectorBytes,
                           size_t numbers, Layout* layout) {
  for (size_t i = 0; i < count; ++i) {
    const size_t start = at_;
    if (!Have(1)) return Fail("the file ends before a sector data record", start);
    const uint8_t type = file_[at_++];
    if (type > kMaxRecordType) return Fail("bad sector data record type " + Hex(type), start);
    const bool fill = RecordIsFill(type);
    const size_t length = type == 0 ? 0 : fill ? 1 : sectorBytes;
    if (!Have(length)) return Fail("the file ends inside a sector data record", start);
    if (layout != nullptr) {
      layout->Put(SectorRecord{cylinder, head, file_[numbers + i], RecordState(type), fill, at_});
    }
    at_ += length;
  }
  return true;
}

}  // namespace

// The layout needs the geometry of the whole disk before it can place the
// first sector, so the file is walked twice: once to check every record and
// find the geometry, once to place the sectors. Nothing but the decoded
// image is kept, however many records the file holds.
bool ReadImageDisk(std::span<const uint8_t> file, DecodedImage& out, ImageError& error) {
  DecodedImage image;
  Shape shape;
  Reader scan(file, error);
  if (!scan.Header(image.comment)) return false;
  while (!scan.AtEnd()) {
    if (!scan.Track(shape, nullptr)) return false;
  }
  if (shape.sectorBytes == 0) {
    error = ImageError{"the image holds no sectors", file.size()};
    return false;
  }
  Layout layout(file, shape, image);
  Reader place(file, error);
  Shape again;
  if (!place.Header(image.comment)) return false;
  while (!place.AtEnd()) {
    if (!place.Track(again, &layout)) return false;
  }
  layout.MarkDamage();
  out = std::move(image);
  return true;
}

}  // namespace dvx::platform
