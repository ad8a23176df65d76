#include "platform/media/ddrescue_map.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace dvx::platform {

namespace {

// Lines are quoted in messages up to this length.
constexpr size_t kQuoteBytes = 80;
constexpr std::string_view kBlockStatuses = "?*/-+";
constexpr std::string_view kStatusLineStatuses = "?*/-FG+";

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The line without its comment: '#' starts one at the start of the line or
// after a blank.
std::string_view WithoutComment(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '#' && (i == 0 || IsBlank(line[i - 1]))) return line.substr(0, i);
  }
  return line;
}

// Up to four fields split at blanks; the count tells whether there were more.
struct Fields {
  std::array<std::string_view, 4> field;
  size_t count = 0;
};

Fields Split(std::string_view line) {
  Fields f;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) break;
    size_t j = i;
    while (j < line.size() && !IsBlank(line[j])) ++j;
    if (f.count < f.field.size()) f.field[f.count] = line.substr(i, j - i);
    ++f.count;
    i = j;
  }
  return f;
}

// A number as C writes it: 0x hexadecimal, a leading 0 octal, else decimal.
std::optional<uint64_t> ParseNumber(std::string_view s) {
  unsigned base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  } else if (s.size() > 1 && s[0] == '0') {
    base = 8;
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : s) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    if (digit >= base) return std::nullopt;
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  return value;
}

std::optional<char> ParseStatus(std::string_view s, std::string_view allowed) {
  if (s.size() != 1 || allowed.find(s[0]) == std::string_view::npos) return std::nullopt;
  return s[0];
}

class MapReader {
 public:
  MapReader(uint64_t imageBytes, DamageMap& out, ImageError& error)
      : imageBytes_(imageBytes), out_(&out), error_(&error) {}

  bool Line(std::string_view line, size_t number);
  bool Finish(size_t lines);

 private:
  bool Fail(const std::string& what, std::string_view line, size_t number);
  bool StatusLine(const Fields& f, std::string_view line, size_t number);
  bool Block(const Fields& f, std::string_view line, size_t number);
  void Unreadable(uint64_t begin, uint64_t end) {
    out_->Mark(std::min(begin, imageBytes_), std::min(end, imageBytes_), SectorState::Unreadable);
  }

  uint64_t imageBytes_;
  DamageMap* out_;
  ImageError* error_;
  bool statusSeen_ = false;
  uint64_t covered_ = 0;  // the end of the last block
};

bool MapReader::Fail(const std::string& what, std::string_view line, size_t number) {
  std::string quoted(line.substr(0, kQuoteBytes));
  if (line.size() > kQuoteBytes) quoted += "...";
  *error_ = ImageError{what + ": \"" + quoted + "\"", number};
  return false;
}

bool MapReader::Line(std::string_view raw, size_t number) {
  const std::string_view line = Trim(raw);
  const Fields f = Split(WithoutComment(line));
  if (f.count == 0) return true;
  if (!statusSeen_) return StatusLine(f, line, number);
  return Block(f, line, number);
}

// Position, status and (from ddrescue 1.21) the pass. Only its form is
// checked: it tells where ddrescue would go on, not what it has read.
bool MapReader::StatusLine(const Fields& f, std::string_view line, size_t number) {
  const bool good = (f.count == 2 || f.count == 3) && ParseNumber(f.field[0]) &&
                    ParseStatus(f.field[1], kStatusLineStatuses) &&
                    (f.count == 2 || ParseNumber(f.field[2]));
  if (!good) return Fail("expected the status line (position, status and pass)", line, number);
  statusSeen_ = true;
  return true;
}

bool MapReader::Block(const Fields& f, std::string_view line, size_t number) {
  if (f.count != 3) return Fail("expected a block (position, size and status)", line, number);
  const std::optional<uint64_t> pos = ParseNumber(f.field[0]);
  const std::optional<uint64_t> size = ParseNumber(f.field[1]);
  if (!pos || !size) return Fail("bad number in a block", line, number);
  const std::optional<char> status = ParseStatus(f.field[2], kBlockStatuses);
  if (!status) return Fail("unknown block status", line, number);
  if (*size > std::numeric_limits<uint64_t>::max() - *pos) {
    return Fail("the block ends past the largest position", line, number);
  }
  if (*pos < covered_) return Fail("the block starts inside the one before it", line, number);
  Unreadable(covered_, *pos);
  if (*status != '+') Unreadable(*pos, *pos + *size);
  covered_ = *pos + *size;
  return true;
}

bool MapReader::Finish(size_t lines) {
  if (!statusSeen_) {
    *error_ = ImageError{"the mapfile has no status line", lines};
    return false;
  }
  Unreadable(covered_, imageBytes_);
  return true;
}

}  // namespace

bool ReadDdrescueMap(std::string_view text, uint64_t imageBytes, DamageMap& out,
                     ImageError& error) {
  DamageMap damage;
  MapReader reader(imageBytes, damage, error);
  size_t number = 0;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    ++number;
    if (number > kMaxMapLines) {
      error = ImageError{"the mapfile has more than " + std::to_string(kMaxMapLines) + " lines",
                         number};
      return false;
    }
    if (line.size() > kMaxMapLineBytes) {
      error = ImageError{
          "the line is longer than " + std::to_string(kMaxMapLineBytes) + " characters", number};
      return false;
    }
    if (!reader.Line(line, number)) return false;
  }
  if (!reader.Finish(number)) return false;
  out = std::move(damage);
  return true;
}

}  // namespace dvx::platform
