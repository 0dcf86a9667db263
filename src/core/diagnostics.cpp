#include "core/diagnostics.h"

#include <leptonica/allheaders.h>

#include <cstdio>
#include <cstdlib>
#include <glib.h>
#include <mutex>
#include <string>

namespace tolvane {

namespace {

GLogWriterOutput glib_writer(GLogLevelFlags, const GLogField* fields, gsize count, gpointer) {
    std::string_view domain = "GLib", message;
    for (gsize i = 0; i < count; ++i) {
        const std::string_view key = fields[i].key;
        if (fields[i].length >= 0 || fields[i].value == nullptr) continue;  // binary field
        if (key == "GLIB_DOMAIN")
            domain = static_cast<const char*>(fields[i].value);
        else if (key == "MESSAGE")
            message = static_cast<const char*>(fields[i].value);
    }
    debug_line(domain, message);
    return G_LOG_WRITER_HANDLED;
}

void leptonica_writer(const char* text) { debug_line("Leptonica", text ? text : ""); }

}  // namespace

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
    std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(origin.size()), origin.data(),
                 static_cast<int>(text.size()), text.data());
}

void route_library_diagnostics() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_log_set_writer_func(glib_writer, nullptr, nullptr);
        leptSetStderrHandler(leptonica_writer);
    });
}

}  // namespace tolvane
