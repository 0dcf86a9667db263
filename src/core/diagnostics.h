// What libraries write for their own developers (GLib and the readers built on it,
// Leptonica, Tesseract) is no message for our users: it goes to the debug channel,
// which is silent unless the environment variable TOLVANE_DEBUG is set, and then
// writes to standard error.
#pragma once
#include <string_view>

namespace tolvane {

// Routes GLib's log (GMime, libgsf) to the debug channel; once per process, cheap
// afterwards. Every entry that may reach those libraries calls it first. The OCR engine
// routes its own image library's messages.
void route_library_diagnostics();

// Whether the debug channel writes anything.
bool debug_enabled();

// One line on the debug channel, tagged with where it comes from.
void debug_line(std::string_view origin, std::string_view text);

}  // namespace tolvane
