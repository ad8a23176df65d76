// A disk image file or a drive's device node named by the user, opened as a
// medium on first use: an image file of any kind OpenDiskImage reads (told
// by its content), with the ddrescue mapfile found beside a raw one; a block
// device as it is, never sniffed, so that a drive without a floppy stays
// "not ready".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/media/ddrescue_map.h"
#include "platform/media/media_source.h"

namespace dvx::platform {

// The mapfiles looked for beside the image at `imagePath`, in order:
// "disk1.img.map", "disk1.map" (the extension replaced; none for a name
// without one), "disk1.img.mapfile".
std::vector<std::string> MapfileCandidates(const std::string& imagePath);

// The most text of a mapfile read: what the mapfile reader takes at most.
constexpr uint64_t kMaxMapfileBytes = uint64_t{kMaxMapLines} * kMaxMapLineBytes;

class ImageFileSource final : public MediaSource {
 public:
  explicit ImageFileSource(std::string path) : path_(std::move(path)) {}

  // NotReady when the file cannot be opened (or the drive holds no medium);
  // UnknownMedia when it is an image that cannot be read here (a kind not
  // read, a decoding error, a malformed mapfile: Error() says which).
  MediaStatus Size(uint64_t& bytes) override;
  MediaStatus ReadAt(uint64_t offset, std::span<uint8_t> out) override;
  // Lets the file go; the next request opens, sniffs and decodes it afresh.
  void Release() override;
  const DamageMap* Damage() const override;
  MediaStatus ReadWithDamage(uint64_t offset, std::span<uint8_t> out) override;

  // Why the last open failed ("" when it did not).
  const std::string& Error() const { return error_; }
  // The mapfile that was applied, "" when none.
  const std::string& MapfilePath() const { return mapfilePath_; }

 private:
  MediaStatus Open();
  std::optional<std::string> FindMapfile();

  std::string path_;
  std::unique_ptr<MediaSource> media_;
  std::string error_;
  std::string mapfilePath_;
};

}  // namespace dvx::platform
