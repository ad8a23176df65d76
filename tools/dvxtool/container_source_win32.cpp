// Containers in the Windows build: zip, tar and the like are read through libarchive, which that
// build is made without. A file that starts like one is refused with that reason, so that the
// user extracts it first; any other file is neither a volume nor an image, as on Linux.
#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "platform/media/media_source.h"
#include "tools/dvxtool/container_source.h"

namespace dvx::tool {
namespace {

struct Signature {
  size_t offset = 0;
  std::string_view bytes;
};

// The first bytes of the containers and compressed files libarchive reads on Linux.
constexpr std::array kSignatures = {
    Signature{0, std::string_view("PK\x03\x04", 4)},  // zip
    Signature{0, std::string_view("PK\x05\x06", 4)},  // empty zip
    Signature{0, std::string_view("\x1f\x8b", 2)},    // gzip
    Signature{0, std::string_view("BZh", 3)},         // bzip2
    Signature{0, std::string_view("\xfd"
                                  "7zXZ\x00",
                                  6)},                        // xz
    Signature{0, std::string_view("7z\xbc\xaf\x27\x1c", 6)},  // 7z
    Signature{0, std::string_view("\x28\xb5\x2f\xfd", 4)},    // zstd
    Signature{0, std::string_view("Rar!\x1a\x07", 6)},        // rar
    Signature{0, std::string_view("MSCF", 4)},                // cab
    Signature{0, std::string_view("070707", 6)},              // cpio
    Signature{0, std::string_view("07070", 5)},               // cpio, new forms
    Signature{257, std::string_view("ustar", 5)},             // tar
    Signature{0x8001, std::string_view("CD001", 5)},          // iso 9660
};
constexpr size_t kProbeBytes = 0x8001 + 5;

bool LooksLikeContainer(const std::string& path) {
  platform::FileMediaSource file(path);
  uint64_t size = 0;
  if (file.Size(size) != platform::MediaStatus::Ok) return false;
  std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(size, kProbeBytes)));
  if (file.ReadAt(0, std::span<uint8_t>(head)) != platform::MediaStatus::Ok) return false;
  const std::string_view bytes(reinterpret_cast<const char*>(head.data()), head.size());
  for (const Signature& s : kSignatures) {
    if (bytes.size() >= s.offset + s.bytes.size() &&
        bytes.substr(s.offset, s.bytes.size()) == s.bytes) {
      return true;
    }
  }
  return false;
}

class UnreadContainer : public Source {
 public:
  explicit UnreadContainer(std::string path) : path_(std::move(path)) {}
  bool Scan(std::vector<FoundVolume>& /*out*/, std::string& error) override {
    if (LooksLikeContainer(path_)) {
      error = path_ +
              ": reading zip/tar containers is not available in the Windows build; "
              "extract it first";
    } else {
      error = path_ + ": not a set volume, disk image or archive";
    }
    return false;
  }

 private:
  std::string path_;
};

}  // namespace

std::unique_ptr<Source> MakeContainerSource(std::string path,
                                            std::shared_ptr<CopyBudget> /*budget*/) {
  return std::make_unique<UnreadContainer>(std::move(path));
}

}  // namespace dvx::tool
