// The command line: the DOS command tail, its arguments and the six switches.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dvx {

constexpr size_t kCommandTailCapacity = 127;

// The command tail DOS would pass for these host arguments: joined with single
// blanks, an empty argument or one holding a blank put between double quotes,
// cut at 127 characters.
std::string BuildCommandTail(int argc, const char* const* argv);

// Stores the tail (leading blanks removed) and splits it into arguments.
void SetCommandTail(std::string_view tail);
std::string_view CommandTail();

uint16_t ArgumentCount();
// Argument n (1-based) cut to the capacity; empty for n beyond the count.
std::string GetArgument(uint16_t n, size_t capacity);

// Sets all six OptionFlags from the command tail.
void ParseSwitches();

}  // namespace dvx
