// The end of the process, the same on every host: the pending output first,
// then the cleanup, then the end; from a signal (or the break handler's
// thread) no stdio and no test intercept.
#include "platform/process/process.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/process/process_host.h"

namespace dvx::platform {
namespace {
std::atomic<CleanupFn> cleanup{nullptr};
ExitInterceptFn intercept = nullptr;

// Two slots, so that a new publication is complete before it becomes the
// current one: a signal handler reading `current` sees one whole slot.
struct PendingSlot {
  int fd = -1;
  const uint8_t* bytes = nullptr;
  uint64_t offset = 0;
  uint32_t length = 0;
};
PendingSlot slots[2];
std::atomic<int> current{-1};  // -1: nothing pending
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads it");
}  // namespace

void SetPendingOutput(int fd, const uint8_t* bytes, uint64_t offset, uint32_t length) {
  if (fd < 0 || length == 0 || bytes == nullptr) {
    current.store(-1);
    return;
  }
  int next = current.load() == 0 ? 1 : 0;
  slots[next] = PendingSlot{fd, bytes, offset, length};
  current.store(next);
}

void WritePendingOutput() {
  int slot = current.exchange(-1);
  if (slot < 0) return;
  const PendingSlot& p = slots[slot];
  // At its offset: the process may end in the middle of the program's own
  // write of these bytes, which then wrote a part of them.
  WritePendingBytes(p.fd, p.bytes, p.offset, p.length);
}

void SetExitCleanup(CleanupFn fn) {
  cleanup.store(fn);
}

void RunExitCleanup() {
  WritePendingOutput();
  CleanupFn fn = cleanup.load();
  if (fn != nullptr) fn();
}

void SetExitInterceptForTests(ExitInterceptFn fn) {
  intercept = fn;
}

void ExitProcessFromSignal(int code) {
  RunExitCleanup();
  EndProcessNow(code);
}

void ExitProcess(int code) {
  WritePendingOutput();
  if (intercept != nullptr) {
    intercept(code);
  }
  std::fflush(stdout);
  RunExitCleanup();
  std::fflush(stdout);
  std::_Exit(code);
}

}  // namespace dvx::platform
