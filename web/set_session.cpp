/*
 * Runs one archive set for the page and answers each call with JSON text. Find records the volumes
 * found in the dropped files. Open gathers one set, reads its directory, walks its blocks once
 * without unpacking to learn where files start and where the stream ends, and readies a second
 * reader. Step unpacks a number of blocks into one buffer per file, and on the first fault
 * switches to a full salvage through HoldingSink; Report then describes the result. Held bytes are
 * capped by kMaxHeldBytes, and a file that would pass the cap is dropped and marked too large.
 */
#include "web/set_session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

#include "platform/text/cp437.h"
#include "platform/text/dos_names.h"
#include "web/json_text.h"

namespace dvx::web {
namespace {

// A name from the set's directory in UTF-8: code page 437 above 127.
std::string NameOf(const DirEntry& entry) {
  return platform::Cp437TextToUtf8(entry.Name());
}

// {fault, message, file, volume}: the file's name, or "" when the fault is
// in no file.
std::string ErrorJson(const SetError& error, const std::vector<DirEntry>& directory) {
  // error.file is signed; a negative or out-of-range index means the fault lies in no file.
  const bool inFile = error.file >= 0 && static_cast<size_t>(error.file) < directory.size();
  std::string message = error.Message();
  // The block number is added only for a fault inside a file, giving "block 3: " before the
  // message.
  if (inFile && error.block >= 0) message = "block " + std::to_string(error.block) + ": " + message;
  return JsonObject()
      .Add("fault", FaultName(error.fault))
      .Add("message", message)
      .Add("file", inFile ? NameOf(directory[static_cast<size_t>(error.file)]) : "")
      .Number("volume", error.volume)
      .Text();
}

}  // namespace

std::string SetSession::Find(std::vector<DroppedFile> files) {
  // Each Find replaces earlier findings, so a second drop does not add to the first.
  found_.clear();
  std::vector<DroppedNote> notes;
  FindVolumes(std::move(files), found_, notes);
  std::vector<std::string> noteJson;
  for (const DroppedNote& note : notes) {
    noteJson.push_back(JsonObject()
                           .Add("name", note.name)
                           .Add("kind", DroppedKindName(note.kind))
                           .Add("text", note.text)
                           .Text());
  }
  std::vector<std::string> sets;
  for (const std::string& name : SetNames(found_)) sets.push_back(JsonString(name));
  return JsonObject().Raw("notes", JsonArray(noteJson)).Raw("sets", JsonArray(sets)).Text();
}

std::string SetSession::Open(const std::string& name) {
  // Assigning a fresh session clears the previous set's buffers, counters, report and reader; only
  // the found volumes are carried over.
  std::vector<FoundVolume> found = std::move(found_);
  *this = SetSession();
  found_ = std::move(found);
  std::string error;
  if (!GatherSet(found_, name, volumes_, error)) {
    return JsonObject().Flag("ok", false).Add("set", name).Add("error", error).Text();
  }
  SetReader lister(volumes_);
  const SetError openError = lister.Open();
  if (openError) {
    return JsonObject()
        .Flag("ok", false)
        .Add("set", name)
        .Add("error", "cannot read the directory: " + openError.Message())
        .Raw("volumes", VolumesJson(openError, 0))
        .Text();
  }
  directory_ = lister.Directory();
  // totalBytes_ was reset just above, so it is this set's sum of file sizes.
  for (const DirEntry& e : directory_) totalBytes_ += e.size;
  files_.assign(directory_.size(), {});
  tooLarge_.assign(directory_.size(), false);
  // Walks the blocks without unpacking them: where each file starts, and
  // whether every volume the stream needs is there.
  std::vector<unsigned> firstVolume(directory_.size(), 0);
  SetBlock block;
  SetError stop;
  while (lister.Next(block, stop, false) == SetReader::Step::kBlock) {
    // Block 0 of a file is where it starts, and its volume is shown in the listing.
    if (block.index == 0) firstVolume[block.file] = block.at.volume;
  }
  // The walk left lister at the end of the stream, so unpacking uses a new reader from the start.
  reader_ = std::make_unique<SetReader>(volumes_);
  reader_->Open();
  // With a stop, endVolume is 0, so no volume is marked as past the end.
  return ListingJson(stop, stop ? 0 : lister.Position().volume, firstVolume);
}

std::string SetSession::ListingJson(const SetError& stop, unsigned endVolume,
                                    const std::vector<unsigned>& firstVolume) const {
  std::vector<std::string> files;
  for (size_t i = 0; i < directory_.size(); ++i) {
    const DirEntry& e = directory_[i];
    const std::optional<std::string> stamp = platform::IsoDosStamp(e.time, e.date);
    files.push_back(JsonObject()
                        .Add("name", NameOf(e))
                        .Number("size", e.size)
                        .Raw("date", stamp ? JsonString(*stamp) : "null")
                        .Number("time", e.time)
                        .Number("dosDate", e.date)
                        .Number("volume", firstVolume[i])
                        .Text());
  }
  return JsonObject()
      .Flag("ok", true)
      .Add("set", volumes_.setName)
      .Number("total", totalBytes_)
      .Raw("files", JsonArray(files))
      .Raw("volumes", VolumesJson(stop, endVolume))
      .Raw("stop", stop ? ErrorJson(stop, directory_) : "null")
      .Text();
}

// Every volume from 1 to the highest one dropped or needed. Past the one the
// stream ended in, a volume dropped is "unused" and a missing one is not a
// part of the set.
std::string SetSession::VolumesJson(const SetError& stop, unsigned endVolume) const {
  unsigned highest = volumes_.volumes.empty() ? 1 : volumes_.volumes.rbegin()->first;
  // A missing volume the stream asked for extends the list: volumes 1 and 2 dropped and 4 needed
  // list 1 to 4.
  if (stop.fault == SetFault::kMissingVolume) highest = std::max(highest, stop.volume);
  std::vector<std::string> list;
  for (unsigned n = 1; n <= highest; ++n) {
    const bool beyond = endVolume != 0 && n > endVolume;
    auto it = volumes_.volumes.find(n);
    if (it == volumes_.volumes.end()) {
      if (beyond) continue;
      list.push_back(JsonObject().Number("number", n).Add("status", "missing").Text());
      continue;
    }
    const uint64_t size = it->second.data->Size();
    list.push_back(JsonObject()
                       .Number("number", n)
                       .Add("status", beyond      ? "unused"
                                      : size == 0 ? "empty"
                                                  : "present")
                       .Add("label", it->second.label)
                       .Number("size", size)
                       .Text());
  }
  return JsonArray(list);
}

bool SetSession::Hold(size_t file, uint64_t end) {
  // Once too large, a file stays so for the whole session and its later blocks are skipped.
  if (tooLarge_[file]) return false;
  std::vector<uint8_t>& bytes = files_[file];
  if (end <= bytes.size()) return true;
  const uint64_t more = end - bytes.size();
  // Growing past the directory size or past the session cap drops the file's bytes and takes their
  // count back out of heldBytes_.
  if (end > directory_[file].size || heldBytes_ + more > kMaxHeldBytes) {
    tooLarge_[file] = true;
    heldBytes_ -= bytes.size();
    // Swapping with an empty vector releases the memory, which clear would keep.
    std::vector<uint8_t>().swap(bytes);
    return false;
  }
  heldBytes_ += more;
  // Only grows; any gap before the new block is zero-filled by resize.
  bytes.resize(static_cast<size_t>(end));
  return true;
}

std::string SetSession::Step(unsigned blocks) {
  SetBlock block;
  SetError error;
  // Stops early once done_ is set by either ending, or when Open made no reader.
  for (unsigned i = 0; i < blocks && !done_ && reader_; ++i) {
    const SetReader::Step step = reader_->Next(block, error);
    if (step == SetReader::Step::kEnd) {
      FinishSound();
    } else if (step == SetReader::Step::kError || block.error) {
      // The first fault abandons the sound path: the salvage reads the whole set again from the
      // start.
      RunSalvage();
    } else if (!block.data.empty()) {
      const uint64_t end = uint64_t{block.fileOffset} + block.data.size();
      if (Hold(block.file, end)) {
        std::memcpy(files_[block.file].data() + block.fileOffset, block.data.data(),
                    block.data.size());
      }
      // Bytes that were not held still count, so progress reaches the total even when a file was
      // too large.
      doneBytes_ += block.data.size();
    }
  }
  // done is also true without a reader, so the page does not keep stepping after a failed Open.
  return JsonObject()
      .Flag("done", done_ || !reader_)
      .Number("bytes", doneBytes_)
      .Number("total", totalBytes_)
      .Text();
}

// The walk reached the end without a fault: every file whole.
void SetSession::FinishSound() {
  report_ = SalvageReport{};
  report_.directory = directory_;
  report_.files.assign(directory_.size(), SalvagedFile{});
  // A sound finish marks every byte of each file as placed.
  for (size_t i = 0; i < directory_.size(); ++i) report_.files[i].placed = directory_[i].size;
  const unsigned highest = volumes_.volumes.empty() ? 1 : volumes_.volumes.rbegin()->first;
  for (unsigned n = 1; n <= highest; ++n) {
    report_.volumes.push_back(volumes_.volumes.contains(n) ? VolumeState::kPresent
                                                           : VolumeState::kMissing);
  }
  done_ = true;
}

// Takes what a salvage hands on into the files' bytes.
class HoldingSink : public SalvageSink {
 public:
  explicit HoldingSink(SetSession& session) : session_(session) {}
  void Data(size_t file, uint32_t offset, std::span<const uint8_t> bytes) override {
    // Bytes of a too-large file are skipped and not counted in progress.
    if (!session_.Hold(file, uint64_t{offset} + bytes.size())) return;
    std::memcpy(session_.files_[file].data() + offset, bytes.data(), bytes.size());
    session_.doneBytes_ += bytes.size();
  }
  void Settled(size_t file, const SalvagedFile& result) override {
    // A damaged file keeps its full length, its lost bytes as zeros.
    if (result.status == SalvageStatus::kDamaged)
      session_.Hold(file, session_.directory_[file].size);
  }

 private:
  SetSession& session_;
};

void SetSession::RunSalvage() {
  // Buffers and counters start over, since the salvage hands on every file again from the start.
  for (std::vector<uint8_t>& bytes : files_) std::vector<uint8_t>().swap(bytes);
  heldBytes_ = 0;
  doneBytes_ = 0;
  HoldingSink sink(*this);
  report_ = Salvage(volumes_, &sink);
  done_ = true;
}

std::string SetSession::Report() const {
  std::vector<std::string> files;
  for (size_t i = 0; i < report_.files.size() && i < directory_.size(); ++i) {
    const SalvagedFile& f = report_.files[i];
    std::vector<std::string> errors;
    for (const SetError& e : f.faults) errors.push_back(ErrorJson(e, directory_));
    files.push_back(JsonObject()
                        .Add("name", NameOf(directory_[i]))
                        .Number("size", directory_[i].size)
                        .Add("status", StatusName(f.status))
                        .Raw("lost", JsonRanges(f.lost))
                        .Raw("suspect", JsonRanges(f.suspect))
                        .Number("placed", f.placed)
                        .Flag("held", !tooLarge_[i] && f.status != SalvageStatus::kLost)
                        .Flag("tooLarge", tooLarge_[i])
                        .Raw("errors", JsonArray(errors))
                        .Text());
  }
  std::vector<std::string> volumes;
  for (size_t i = 0; i < report_.volumes.size(); ++i) {
    volumes.push_back(JsonObject()
                          .Number("number", i + 1)
                          .Add("status", VolumeStateName(report_.volumes[i]))
                          .Text());
  }
  std::vector<std::string> errors;
  for (const SetError& e : report_.faults) errors.push_back(ErrorJson(e, directory_));
  return JsonObject()
      .Flag("ok", report_.AllOk() && report_.faults.empty())
      .Raw("files", JsonArray(files))
      .Raw("volumes", JsonArray(volumes))
      .Raw("errors", JsonArray(errors))
      .Text();
}

std::span<const uint8_t> SetSession::FileBytes(size_t index) const {
  // An index past the files gives an empty span.
  if (index >= files_.size()) return {};
  return files_[index];
}

}  // namespace dvx::web
