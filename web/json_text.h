// A small writer of JSON text: the page's reports are flat objects and
// arrays of names, numbers and ranges, so a builder of text is all it takes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/media/damage_map.h"

namespace dvx::web {

// `text` as a JSON string, quotes included. Bytes that are not valid UTF-8
// are shown as U+FFFD, so that the page's JSON.parse never fails on a name.
std::string JsonString(std::string_view text);

// [[begin, end], ...]
std::string JsonRanges(const std::vector<platform::ByteRange>& ranges);

// Builds one object: Add("name", value) in order, Text() at the end.
class JsonObject {
 public:
  JsonObject& Add(std::string_view key, std::string_view text);  // a string
  JsonObject& Add(std::string_view key, const char* text) {
    return Add(key, std::string_view(text));
  }
  JsonObject& Number(std::string_view key, uint64_t number);
  JsonObject& Flag(std::string_view key, bool value);
  JsonObject& Raw(std::string_view key, std::string_view json);  // already JSON
  std::string Text() const { return text_ + "}"; }

 private:
  void Key(std::string_view key);
  std::string text_ = "{";
};

// Joins JSON values into an array.
std::string JsonArray(const std::vector<std::string>& values);

}  // namespace dvx::web
