// Names and paths from outside (set directories, container members, host
// paths) as they may be shown on a terminal or in a message.
#pragma once

#include <string>
#include <string_view>

namespace dvx::platform {

// `text` (UTF-8, or bytes that may not be) made safe to print: every valid
// UTF-8 character is kept, except those that would act on the terminal or
// on the layout of the line, which are shown escaped:
//   - the C0 controls and DEL, and every byte that is not part of a valid
//     UTF-8 character, as "\x" and two hex digits ("\x1b", "\xff");
//   - the C1 controls (U+0080 to U+009F), the bidirectional marks,
//     embeddings, overrides and isolates, and the line and paragraph
//     separators, as "\u" and four hex digits ("\u009b", "\u202e").
// The result is itself printable and passes through unchanged, so a message
// built from pieces already made printable may be made printable again.
std::string PrintableText(std::string_view text);

}  // namespace dvx::platform
