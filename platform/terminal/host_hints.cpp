#include "platform/terminal/host_hints.h"

#include <atomic>
#include <cstring>

#include "platform/terminal/host_write.h"

namespace dvx::platform {
namespace {

constexpr size_t kHintCount = static_cast<size_t>(HostHint::Count);
constexpr size_t kHintCapacity = 2048;
constexpr int kStandardError = 2;

struct HintSlot {
  char Text[kHintCapacity] = {};
  size_t Length = 0;
  std::atomic<bool> Raised{false};
};
HintSlot slots[kHintCount];
std::atomic<bool> written{false};

HintSlot& SlotOf(HostHint hint) {
  return slots[static_cast<size_t>(hint)];
}

}  // namespace

void SetHostHintText(HostHint hint, std::string_view text) {
  HintSlot& slot = SlotOf(hint);
  slot.Length = text.size() < kHintCapacity ? text.size() : kHintCapacity;
  std::memcpy(slot.Text, text.data(), slot.Length);
}

void RaiseHostHint(HostHint hint) {
  SlotOf(hint).Raised.store(true);
}

bool HostHintRaised(HostHint hint) {
  return SlotOf(hint).Raised.load();
}

size_t HostHintsText(char* out, size_t capacity) {
  size_t used = 0;
  for (const HintSlot& slot : slots) {
    if (!slot.Raised.load() || slot.Length == 0 || used + slot.Length > capacity) continue;
    std::memcpy(out + used, slot.Text, slot.Length);
    used += slot.Length;
  }
  return used;
}

void WriteHostHints() {
  if (written.exchange(true)) return;
  for (const HintSlot& slot : slots) {
    if (slot.Raised.load() && slot.Length != 0) WriteAll(kStandardError, slot.Text, slot.Length);
  }
}

void ResetHostHintsForTests() {
  for (HintSlot& slot : slots) {
    slot.Length = 0;
    slot.Raised.store(false);
  }
  written.store(false);
}

}  // namespace dvx::platform
