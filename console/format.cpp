#include "console/format.h"

#include <cfenv>
#include <cmath>

namespace dvx {
namespace {

constexpr size_t kFieldChars = 20;  // a number or percentage text
constexpr size_t kDigitChars = 19;  // the most a number text holds
constexpr uint16_t kRepeatChars = 80;

// The digits of value in base (clamped to 2..16), most significant first, with
// the letter that marks bases 2, 8 and 16. Only base 2 can overflow the text;
// it then keeps its first 19 characters, like a field that is too narrow.
std::string Digits(uint32_t value, uint16_t base) {
  if (base < 2) base = 2;
  if (base > 16) base = 16;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char reversed[33];
  size_t n = 0;
  do {
    reversed[n++] = kDigits[value % base];
    value /= base;
  } while (value != 0);
  std::string text;
  while (n > 0) text += reversed[--n];
  if (base == 2) text += 'b';
  if (base == 8) text += 'c';
  if (base == 16) text += 'h';
  if (text.size() > kDigitChars) text.resize(kDigitChars);
  return text;
}

// Two digits padded with "0", the way the date and time fields are made.
std::string TwoDigits(unsigned value) {
  return ZeroPadded(value, 2);
}

}  // namespace

char PadChar = ' ';

std::string PlaceInField(std::string_view text, uint16_t width, Align align) {
  text = text.substr(0, text.find('\0'));  // a text ends at its NUL
  if (width == 0) return std::string(text.substr(0, kFieldChars));
  if (width > kFieldChars) width = kFieldChars;
  size_t used = text.size() < width ? text.size() : width;
  std::string field;
  if (align == Align::Right) field.assign(width - used, PadChar);
  field.append(text.substr(0, used));
  return field;
}

std::string ZeroPadded(uint32_t value, uint16_t width) {
  PadChar = '0';
  std::string text = FormatLongNumber(value, 10, width, Align::Right);
  PadChar = ' ';
  return text;
}

std::string FormatNumber(uint16_t value, uint16_t base, uint16_t width, Align align) {
  return FormatLongNumber(value, base, width, align);
}

std::string FormatLongNumber(uint32_t value, uint16_t base, uint16_t width, Align align) {
  std::string digits = Digits(value, base);
  if (width == 0) return digits;
  return PlaceInField(digits, width, align);
}

// Hundredths of a percent, rounded half to even in extended precision. A
// total of 0 (an empty file) counts as complete.
std::string FormatPercent(uint32_t done, uint32_t total, uint16_t width) {
  unsigned long long hundredths = 10000;
  if (total != 0) {
    long double x = static_cast<long double>(done) / static_cast<long double>(total) * 100.0L;
    const int savedRounding = std::fegetround();
    if (savedRounding != FE_TONEAREST) std::fesetround(FE_TONEAREST);
    hundredths = static_cast<unsigned long long>(std::nearbyintl(x * 100.0L));
    if (savedRounding != FE_TONEAREST) std::fesetround(savedRounding);
  }
  std::string text = std::to_string(hundredths / 100);
  unsigned fraction = static_cast<unsigned>(hundredths % 100);
  text += '.';
  text += static_cast<char>('0' + fraction / 10);
  text += static_cast<char>('0' + fraction % 10);
  text += '%';
  return PlaceInField(text, width, Align::Right);
}

std::string FormatDosDate(uint16_t date) {
  std::string text = TwoDigits((date >> 5) & 0x0F) + "-" + TwoDigits(date & 0x1F) + "-" +
                     TwoDigits((1980 + (date >> 9)) % 100);
  return text;
}

std::string FormatDosTime(uint16_t time) {
  std::string text = TwoDigits(time >> 11) + ":" + TwoDigits((time >> 5) & 0x3F) + ":" +
                     TwoDigits((time & 0x1F) * 2);
  return text;
}

void FormatDosDateTime(uint16_t date, uint16_t time, std::string& dateText, std::string& timeText) {
  dateText = FormatDosDate(date);
  timeText = FormatDosTime(time);
}

std::string RepeatChar(char ch, uint16_t count) {
  if (count > kRepeatChars) count = kRepeatChars;
  return std::string(count, ch);
}

}  // namespace dvx
