// What GLib and the readers built on it (GMime, libgsf) log for their own developers
// goes to the debug channel instead of standard error.
#pragma once

namespace tolvane {

// Once per process, cheap afterwards. Every entry that may reach those libraries calls
// it first.
void route_library_diagnostics();

}  // namespace tolvane
