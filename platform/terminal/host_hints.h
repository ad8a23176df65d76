// Hints for a user of today's machines, written on standard error once the
// terminal is back: what dvx's own screen cannot say because it knows only
// DOS (a drive letter no setting maps, a host path read as switches, a run
// that ended on damage that dvxtool can look into). The driver prepares the
// texts before the run; the layers that see a hint apply raise it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dvx::platform {

enum class HostHint : uint8_t { UnmappedDrive, HostPathAsSwitches, EndedOnDamage, Count };

// The text of a hint (lines ending in "\n"), cut to a fixed capacity so
// that writing it at the end needs no allocation. An empty text is no hint.
void SetHostHintText(HostHint hint, std::string_view text);
// The hint applies: its text (if set) is written at the end.
void RaiseHostHint(HostHint hint);
bool HostHintRaised(HostHint hint);

// Writes the raised hints that have a text to standard error, in the order
// of HostHint, once. Async-signal-safe (the exit cleanup runs it).
void WriteHostHints();
// The same into a buffer, for tests; returns the length.
size_t HostHintsText(char* out, size_t capacity);

void ResetHostHintsForTests();

}  // namespace dvx::platform
