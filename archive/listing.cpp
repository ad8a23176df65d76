/*
 * Prints the archive directory as a table of name, date, time and size under a header row, waits
 * for a key after each screenful when ListPause is set, and then ends the run as completed.
 */
#include "archive/listing.h"

#include "archive/volumes.h"
#include "console/format.h"
#include "console/keyboard.h"
#include "console/output.h"
#include "console/text.h"
#include "console/window.h"
#include "session/options.h"
#include "session/session.h"

namespace dvx {

void ListDirectory() {
  WriteText("", 2);
  uint16_t row = CurrentRow();
  WriteAt(1, row, kLabelColour, kBackgroundColour, "Name", 0);
  WriteAt(25, row, kLabelColour, kBackgroundColour, "Date", 0);
  WriteAt(35, row, kLabelColour, kBackgroundColour, "Time", 0);
  WriteAt(51, row, kLabelColour, kBackgroundColour, "Size", 1);
  // Counts the rows on screen. Starting at 7 means the first pause comes after 16 entries; after
  // that, each pause comes after 23.
  uint16_t lines = 7;
  for (const DirEntry& entry : Sequencer.ArchiveDirectory) {
    row = CurrentRow();
    WriteAt(1, row, kLabelColour, kBackgroundColour, ArrayText(entry.name, kNameBytes), 0);
    std::string dateText;
    std::string timeText;
    FormatDosDateTime(entry.date, entry.time, dateText, timeText);
    WriteAt(25, row, kLabelColour, kBackgroundColour, dateText, 0);
    WriteAt(35, row, kLabelColour, kBackgroundColour, timeText, 0);
    WriteAt(51, CurrentRow(), kLabelColour, kBackgroundColour,
            FormatLongNumber(entry.size, 10, 0, Align::Left), 1);
    if (Options.ListPause && ++lines == 23) {
      WriteText("Press a key to continue.", 1);
      WaitForKey();
      lines = 0;
    }
  }
  Terminate(TerminateMode::Completed);
}

}  // namespace dvx
