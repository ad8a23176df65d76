#include "tests/platform/teledisk_writer.h"

#include <algorithm>

#include "platform/media/teledisk.h"
#include "tests/platform/lzhuf_encoder.h"

namespace dvx::testing {

namespace {

using platform::TeleDiskCrc;

void PutLe16(std::vector<uint8_t>& out, unsigned value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

// How many times the 2-byte word at `at` comes in a row, up to `most`.
size_t WordRepeats(std::span<const uint8_t> data, size_t at, size_t most) {
  size_t times = 1;
  while (times < most && at + 2 * times + 1 < data.size() && data[at + 2 * times] == data[at] &&
         data[at + 2 * times + 1] == data[at + 1]) {
    ++times;
  }
  return times;
}

std::vector<uint8_t> EncodeRepeats(std::span<const uint8_t> data) {
  std::vector<uint8_t> out;
  for (size_t at = 0; at < data.size();) {
    size_t times = WordRepeats(data, at, 0xFFFF);
    PutLe16(out, static_cast<unsigned>(times));
    out.push_back(data[at]);
    out.push_back(data[at + 1]);
    at += 2 * times;
  }
  return out;
}

// Words that come three times or more become a repeat entry; the bytes
// between them literal entries.
std::vector<uint8_t> EncodeRuns(std::span<const uint8_t> data) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> literal;
  auto flush = [&] {
    if (literal.empty()) return;
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(literal.size()));
    out.insert(out.end(), literal.begin(), literal.end());
    literal.clear();
  };
  for (size_t at = 0; at < data.size();) {
    size_t times = WordRepeats(data, at, 255);
    if (times >= 3) {
      flush();
      out.insert(out.end(), {1, static_cast<uint8_t>(times), data[at], data[at + 1]});
      at += 2 * times;
      continue;
    }
    literal.push_back(data[at]);
    literal.push_back(data[at + 1]);
    if (literal.size() >= 254) flush();
    at += 2;
  }
  flush();
  return out;
}

void PutSector(std::vector<uint8_t>& out, const TdSector& sector) {
  const uint8_t crc = sector.crc.value_or(static_cast<uint8_t>(TeleDiskCrc(sector.data)));
  out.insert(out.end(),
             {sector.cylinder, sector.head, sector.number, sector.sizeCode, sector.flags, crc});
  if (sector.flags & 0x30) return;
  std::vector<uint8_t> block = sector.block.value_or(EncodeSector(sector.data, sector.encoding));
  PutLe16(out, static_cast<unsigned>(block.size() + 1));
  out.push_back(sector.encodingByte.value_or(static_cast<uint8_t>(sector.encoding)));
  out.insert(out.end(), block.begin(), block.end());
}

}  // namespace

std::vector<uint8_t> EncodeSector(std::span<const uint8_t> data, TdEncoding encoding) {
  switch (encoding) {
    case TdEncoding::Repeats:
      return EncodeRepeats(data);
    case TdEncoding::Runs:
      return EncodeRuns(data);
    case TdEncoding::Raw:
      break;
  }
  return {data.begin(), data.end()};
}

std::vector<uint8_t> WriteTeleDiskBody(const TdImage& image) {
  std::vector<uint8_t> out;
  if (image.comment) {
    std::vector<uint8_t> text(image.comment->begin(), image.comment->end());
    std::replace(text.begin(), text.end(), uint8_t{'\n'}, uint8_t{0});
    text.push_back(0);
    std::vector<uint8_t> header;
    PutLe16(header, static_cast<unsigned>(text.size()));
    header.insert(header.end(), {96, 4, 17, 13, 30, 5});  // 17 May 1996, 13:30:05
    header.insert(header.end(), text.begin(), text.end());
    PutLe16(out, image.commentCrc.value_or(TeleDiskCrc(header)));
    out.insert(out.end(), header.begin(), header.end());
  }
  for (const TdTrack& track : image.tracks) {
    const uint8_t count = track.sectorCount.value_or(static_cast<uint8_t>(track.sectors.size()));
    const uint8_t fields[3] = {count, track.cylinder, track.head};
    out.insert(out.end(), fields, fields + 3);
    out.push_back(track.crc.value_or(static_cast<uint8_t>(TeleDiskCrc(fields))));
    for (const TdSector& sector : track.sectors) PutSector(out, sector);
  }
  if (image.endMarker) out.push_back(0xFF);
  return out;
}

std::vector<uint8_t> WriteTeleDisk(const TdImage& image) {
  std::vector<uint8_t> out = {static_cast<uint8_t>(image.advanced ? 't' : 'T'),
                              static_cast<uint8_t>(image.advanced ? 'd' : 'D'),
                              image.sequence,
                              0x5A,  // the check sequence
                              image.version,
                              image.dataRate,
                              image.driveType,
                              static_cast<uint8_t>(image.comment ? 0x80 : 0x00),
                              0x00,
                              image.sides};
  PutLe16(out, image.headerCrc.value_or(TeleDiskCrc(out)));
  std::vector<uint8_t> body = WriteTeleDiskBody(image);
  if (image.advanced) {
    body = LzhufPack(body);
    // libdsk's unpacker stops two bytes before the end of the stream (it
    // reads ahead): two bytes of zeros let it see the end marker. The
    // symbols they make come after the end marker, where readers stop.
    body.insert(body.end(), 2, 0);
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TdTrack Track(uint8_t cylinder, uint8_t head, std::span<const uint8_t> raw, size_t index,
              unsigned sectors, uint8_t sizeCode, TdEncoding encoding) {
  const size_t bytes = size_t{128} << sizeCode;
  TdTrack track{cylinder, head, {}, {}, {}};
  for (unsigned s = 0; s < sectors; ++s) {
    TdSector sector;
    sector.cylinder = cylinder;
    sector.head = head;
    sector.number = static_cast<uint8_t>(s + 1);
    sector.sizeCode = sizeCode;
    auto from = raw.begin() + static_cast<std::ptrdiff_t>((index * sectors + s) * bytes);
    sector.data.assign(from, from + static_cast<std::ptrdiff_t>(bytes));
    sector.encoding = encoding;
    track.sectors.push_back(std::move(sector));
  }
  return track;
}

}  // namespace dvx::testing
