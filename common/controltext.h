// Texts that came from elsewhere (a peer, a trap, a box), made safe to show on a terminal or
// pass on: no byte of the result starts a control sequence.
#pragma once

#include <string>
#include <string_view>

namespace korvane {

// `text` with control characters written as escapes: CR, LF and TAB as \r, \n and \t; every
// other C0 control, DEL, the C1 controls (U+0080..U+009F, which some terminals obey as
// escape sequences) and bytes that are not part of valid UTF-8 as \xHH per byte. Printable
// UTF-8 passes unchanged. Pure; any thread.
std::string EscapeControls(std::string_view text);

}  // namespace korvane
