#include "tests/support/stamps.h"

namespace dvx::testing {
namespace {

std::tm Fields(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return tm;
}

std::tm UtcFields(std::time_t when) {
  std::tm tm{};
  gmtime_r(&when, &tm);
  return tm;
}

}  // namespace

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm = Fields(year, month, day, hour, minute, second);
  return std::mktime(&tm);
}

std::time_t Utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm = Fields(year, month, day, hour, minute, second);
  return timegm(&tm);
}

uint16_t DosDateOf(std::time_t when) {
  const std::tm tm = UtcFields(when);
  return DosDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

uint16_t DosTimeOf(std::time_t when) {
  const std::tm tm = UtcFields(when);
  return DosTime(tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace dvx::testing
