#include "session/help.h"

#include "console/output.h"
#include "session/options.h"

namespace dvx {
namespace {

constexpr size_t kInner = 66;
// Code page 437 frame characters.
constexpr char kTopLeft = '\xC9', kTopRight = '\xBB', kHorizontal = '\xCD', kVertical = '\xBA';
constexpr char kTeeLeft = '\xCC', kTeeRight = '\xB9', kBottomLeft = '\xC8', kBottomRight = '\xBC';

std::string Rule(char left, size_t before, const char* label, char right) {
  std::string line(1, left);
  line.append(before, kHorizontal);
  line += label;
  line.append(kInner - (line.size() - 1), kHorizontal);
  line += right;
  return line;
}

std::string TextLine(size_t indent, const char* text) {
  std::string inside(indent, ' ');
  inside += text;
  inside.resize(kInner, ' ');
  return kVertical + inside + kVertical;
}

}  // namespace

const char* const kNoticeLine = "DVX 1.01, rebuilt for modern machines by the DVX developers.";

std::vector<std::string> HelpLines(bool showNotices) {
  std::vector<std::string> lines = {
      Rule(kTopLeft, 28, " DVX Help ", kTopRight),
      TextLine(1, "Enter DVX <Source> <Path> </L{+}/B/S/N/M>"),
      TextLine(1, "<Source> is the floppy drive (and filename) of the archive."),
      TextLine(1, "<Path> is the new home for the archived files on <Source>."),
      TextLine(1, "If no path is given, your current path will be used."),
      TextLine(1, "If you do no enter a filename as part of the source,"),
      TextLine(1, "DVX will use \"VX\" as the default filename."),
      Rule(kTeeLeft, 28, " Options ", kTeeRight),
      TextLine(10, "<L>ook at directory of files in archive. Requires"),
      TextLine(10, "first disk of archive set. Any other opts disregarded."),
      TextLine(10, "<L+> forces a pause to succeed each screen-full of info."),
      TextLine(10, "<B>egin immediately without prompting for first disk."),
      TextLine(10, "<S>witch off sound prompts."),
      TextLine(10, "<M>ake destination path."),
      TextLine(10, "<N>o display of copyright notices."),
  };
  if (showNotices) {
    lines.push_back(TextLine(0, ""));
    lines.push_back(TextLine(1, "DVX 1.01, rebuilt for modern machines by the DVX developers."));
    lines.push_back(TextLine(17, "Restores every file with its date and time."));
    lines.push_back(TextLine(17, "Problems and ideas: the project's issue list."));
    lines.push_back(Rule(kBottomLeft, 14, " Comments and suggestions appreciated ", kBottomRight));
  } else {
    lines.push_back(Rule(kBottomLeft, 0, "", kBottomRight));
  }
  return lines;
}

void ShowHelp() {
  for (const std::string& line : HelpLines(Options.ShowNotices)) WriteText(line, 1);
}

}  // namespace dvx
