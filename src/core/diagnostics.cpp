/*
 * Reads TOLVANE_DEBUG once, on the first question, so a change to it later in the run has no
 * effect. With it unset or empty, lines are dropped; otherwise they go to standard error, one
 * thread at a time.
 */
#include "core/diagnostics.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace tolvane {

bool debug_enabled() {
    static const bool enabled = [] {
        const char* value = std::getenv("TOLVANE_DEBUG");
        return value != nullptr && *value != '\0';
    }();
    return enabled;
}

void debug_line(std::string_view origin, std::string_view text) {
    if (!debug_enabled()) return;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    static std::mutex lock;
    const std::lock_guard hold(lock);
    // A string_view need not end in a null byte, so the precision gives printf each length.
    std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(origin.size()), origin.data(),
                 static_cast<int>(text.size()), text.data());
}

}  // namespace tolvane
