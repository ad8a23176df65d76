// One set as the page works with it: found among the dropped files, listed,
// then tested and restored in one walk, a step at a time so that the page
// can show progress between steps. A walk that meets a fault gives way to a
// salvage, which says for each file what could be restored and what is lost,
// as `dvxtool test` does. Every answer is JSON text for the page.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "archive/format/salvage.h"
#include "archive/format/set_reader.h"
#include "web/dropped_volumes.h"

namespace dvx::web {

// The most bytes of restored files the page holds at once: past it a file is
// left out of the zip and said to be too large, rather than the page failing.
constexpr uint64_t kMaxHeldBytes = uint64_t{1} << 30;

class SetSession {
 public:
  // Takes the dropped files over. {"notes": [{name, kind, text}], "sets": [names]}
  std::string Find(std::vector<DroppedFile> files);
  // Opens set `name` (one of Find's) and lists it: {"ok", "set", "error",
  // "files": [{name, size, date, time, dosDate, volume}], "volumes":
  // [{number, status, label, size}], "stop": {fault, message, file} or null}.
  std::string Open(const std::string& name);
  // Goes on with the test and restore for up to `blocks` blocks:
  // {"done", "bytes", "total"}. When the walk meets a fault the salvage runs
  // whole within this call.
  std::string Step(unsigned blocks);
  // Once Step said done: {"ok", "files": [{name, size, status, lost, suspect,
  // placed, held, errors}], "volumes": [{number, status}], "errors": [...]}.
  std::string Report() const;
  // The restored bytes of file `index` (lost ones as zeros; a partial file's
  // leading part); empty when nothing of it is held.
  std::span<const uint8_t> FileBytes(size_t index) const;

 private:
  std::string ListingJson(const SetError& stop, unsigned endVolume,
                          const std::vector<unsigned>& firstVolume) const;
  std::string VolumesJson(const SetError& stop, unsigned endVolume) const;
  bool Hold(size_t file, uint64_t end);
  void FinishSound();
  void RunSalvage();
  friend class HoldingSink;

  std::vector<FoundVolume> found_;
  SetVolumes volumes_;
  std::unique_ptr<SetReader> reader_;  // the walk of the test and restore
  std::vector<DirEntry> directory_;
  uint64_t totalBytes_ = 0;
  uint64_t doneBytes_ = 0;
  uint64_t heldBytes_ = 0;
  bool done_ = false;
  SalvageReport report_;
  std::vector<std::vector<uint8_t>> files_;
  std::vector<bool> tooLarge_;
};

}  // namespace dvx::web
