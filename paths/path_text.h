// Path texts: splitting a path into its parts and bringing a directory into
// the normalised form (drive letter, ":", "\", directories, final "\", upper case).
#pragma once

#include <string>
#include <string_view>

namespace dvx {

struct PathParts {
  std::string drive;      // "A:" or empty (capacity 2)
  std::string directory;  // with its final "\", without the drive (capacity 65)
  std::string name;       // cut to 8
  std::string extension;  // with its dot, cut to 4
};

// Pure text operation on an upper-cased copy of the path.
PathParts SplitPath(std::string_view path);

// Normalises a directory in place. An empty path is the current directory of
// the current drive; a path starting with "\" is on the current drive; a path
// with neither drive nor leading "\" is taken below the current directory.
void NormalizePath(std::string& path, bool finalBackslash);

// TRUE when the normal form of the path, final "\" included, fits a path text
// uncut. A longer one would lose its end: its final "\", or whole levels.
bool NormalFormFits(std::string_view path);

}  // namespace dvx
