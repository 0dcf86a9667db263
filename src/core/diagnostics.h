// What libraries write for their own developers (GLib and the readers built on it,
// Leptonica, Tesseract) is no message for our users: it goes to the debug channel,
// which is silent unless the environment variable TOLVANE_DEBUG is set, and then
// writes to standard error.
#pragma once
#include <string_view>

namespace tolvane {

// Whether the debug channel writes anything.
bool debug_enabled();

// One line on the debug channel, tagged with where it comes from.
void debug_line(std::string_view origin, std::string_view text);

}  // namespace tolvane
