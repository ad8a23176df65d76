// Field formatting: numbers in a base placed in fixed-width fields, a
// percentage with two decimals, DOS packed dates and times, repeated characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dvx {

enum class Align { Left, Right };

// The fill character of right-aligned fields; a space except inside ZeroPadded.
extern char PadChar;

// value in decimal, right-aligned in a field of width filled with "0" (a value
// too wide for the field keeps its first digits). Leaves PadChar a space.
std::string ZeroPadded(uint32_t value, uint16_t width);

std::string FormatNumber(uint16_t value, uint16_t base, uint16_t width, Align align);
std::string FormatLongNumber(uint32_t value, uint16_t base, uint16_t width, Align align);
std::string FormatPercent(uint32_t done, uint32_t total, uint16_t width);
std::string FormatDosDate(uint16_t date);  // MM-DD-YY
std::string FormatDosTime(uint16_t time);  // HH:MM:SS
void FormatDosDateTime(uint16_t date, uint16_t time, std::string& dateText, std::string& timeText);
std::string PlaceInField(std::string_view text, uint16_t width, Align align);
std::string RepeatChar(char ch, uint16_t count);

}  // namespace dvx
