// Times for the stamps of test files, and DOS date and time words.
#pragma once

#include <cstdint>
#include <ctime>

namespace dvx::testing {

// A host time from a date and time read as local time, or as UTC.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second);
std::time_t Utc(int year, int month, int day, int hour, int minute, int second);

constexpr uint16_t DosDate(int year, int month, int day) {
  return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}
constexpr uint16_t DosTime(int hour, int minute, int second) {
  return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}
// The DOS words of a host time taken as UTC.
uint16_t DosDateOf(std::time_t when);
uint16_t DosTimeOf(std::time_t when);

}  // namespace dvx::testing
