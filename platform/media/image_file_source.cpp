#include "platform/media/image_file_source.h"

#include <utility>

#include "platform/media/disk_image.h"

namespace dvx::platform {

std::vector<std::string> MapfileCandidates(const std::string& imagePath) {
  std::vector<std::string> names{imagePath + ".map"};
  const size_t slash = imagePath.find_last_of('/');
  const size_t dot = imagePath.find_last_of('.');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // "disk1.img" -> "disk1.map"; a leading dot (".img") starts no extension.
  // A mapfile itself ("disk1.map") is never its own mapfile.
  if (dot != std::string::npos && dot > nameStart && imagePath.substr(dot) != ".map") {
    names.push_back(imagePath.substr(0, dot) + ".map");
  }
  names.push_back(imagePath + ".mapfile");
  return names;
}

// The text of the first mapfile beside the image that can be opened. One
// that opens but cannot be read whole is taken as found and empty, so that
// the mapfile reader refuses it rather than the image being read as sound.
std::optional<std::string> ImageFileSource::FindMapfile() {
  mapfilePath_.clear();
  for (const std::string& candidate : MapfileCandidates(path_)) {
    FileMediaSource file(candidate);
    uint64_t bytes = 0;
    if (file.Size(bytes) != MediaStatus::Ok || file.IsDevice()) continue;
    mapfilePath_ = candidate;
    std::string text;
    if (bytes > kMaxMapfileBytes) return text;
    text.resize(static_cast<size_t>(bytes));
    std::span<uint8_t> span(reinterpret_cast<uint8_t*>(text.data()), text.size());
    if (file.ReadAt(0, span) != MediaStatus::Ok) text.clear();
    return text;
  }
  return std::nullopt;
}

MediaStatus ImageFileSource::Open() {
  if (media_ != nullptr) return MediaStatus::Ok;
  auto file = std::make_unique<FileMediaSource>(path_);
  uint64_t bytes = 0;
  if (MediaStatus status = file->Size(bytes); status != MediaStatus::Ok) return status;
  if (file->IsDevice()) {
    // A drive: its sectors are read as they come, and a swapped floppy is
    // seen at the next request after a Release.
    media_ = std::move(file);
    return MediaStatus::Ok;
  }
  const std::optional<std::string> mapText = FindMapfile();
  ImageError error;
  if (!OpenDiskImage(std::move(file), mapText, media_, error)) {
    error_ = error.message;
    media_.reset();
    return MediaStatus::UnknownMedia;
  }
  error_.clear();
  return MediaStatus::Ok;
}

MediaStatus ImageFileSource::Size(uint64_t& bytes) {
  bytes = 0;
  if (MediaStatus status = Open(); status != MediaStatus::Ok) return status;
  return media_->Size(bytes);
}

MediaStatus ImageFileSource::ReadAt(uint64_t offset, std::span<uint8_t> out) {
  if (MediaStatus status = Open(); status != MediaStatus::Ok) return status;
  return media_->ReadAt(offset, out);
}

MediaStatus ImageFileSource::ReadWithDamage(uint64_t offset, std::span<uint8_t> out) {
  if (MediaStatus status = Open(); status != MediaStatus::Ok) return status;
  return media_->ReadWithDamage(offset, out);
}

const DamageMap* ImageFileSource::Damage() const {
  return media_ != nullptr ? media_->Damage() : nullptr;
}

void ImageFileSource::Release() {
  if (media_ != nullptr) media_->Release();
  media_.reset();
}

}  // namespace dvx::platform
