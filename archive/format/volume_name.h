// The file name of a set's volume: NAME.Vnn.
#pragma once

#include <string>
#include <string_view>

namespace dvx {

// NAME.Vnn, case-blind, NAME a plain DOS name of 1 to 8 characters and nn
// 01 to 99. `fileName` is a name, not a path.
bool ParseVolumeName(std::string_view fileName, std::string& setName, unsigned& number);

}  // namespace dvx
