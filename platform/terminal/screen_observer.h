// What the screen model (the window layer) tells the host screen. The model
// publishes what happened to one observer; the terminal and the transcript are
// two such observers, and tests run with none (a silent one).
#pragma once

#include "platform/terminal/video.h"

namespace dvx::platform {

class ScreenObserver {
 public:
  // The cells of the screen window, from which whole lines are read (so a
  // dialog over them does not leak into a line); nullptr: the video cells.
  virtual void ScreenCells(const Cell* cells) { (void)cells; }
  // The video cells changed.
  virtual void CellsChanged() {}
  // A row of the screen window got text or the cursor arrived on it.
  virtual void RowTouched(int row) { (void)row; }
  // The cursor left the row by a line feed or wrap: the line is finished.
  virtual void LineFinished(int row) { (void)row; }
  // The screen window's rows moved up by one.
  virtual void Scrolled() {}
  // A window over the screen window (a dialog) is there at a wait for the
  // first time: the inner rectangle of its cells (full-screen cell array).
  virtual void BoxShown(const Cell* cells, int x, int y, int width, int height) {
    (void)cells, (void)x, (void)y, (void)width, (void)height;
  }
  // The program is about to wait (for a key, for a sound): what it has shown
  // must be out now.
  virtual void Waiting() {}

 protected:
  ~ScreenObserver() = default;
};

// The one observer; a silent one until SetScreenObserver names another.
ScreenObserver& ScreenEvents();
void SetScreenObserver(ScreenObserver* observer);

}  // namespace dvx::platform
