// GLib's log, where GMime and libgsf write, sent to the debug channel.
#include "engines/mail/glib_diagnostics.h"

#include <glib.h>
#include <mutex>
#include <string_view>

#include "core/diagnostics.h"

namespace tolvane {

namespace {

// An entry without a GLIB_DOMAIN field is logged under "GLib", and one without MESSAGE gives an
// empty text.
GLogWriterOutput glib_writer(GLogLevelFlags, const GLogField* fields, gsize count, gpointer) {
    std::string_view domain = "GLib", message;
    for (gsize i = 0; i < count; ++i) {
        const std::string_view key = fields[i].key;
        // A negative length marks a NUL-ended string, the only kind that can be read without its
        // size.
        if (fields[i].length >= 0 || fields[i].value == nullptr) continue;  // binary field
        if (key == "GLIB_DOMAIN")
            domain = static_cast<const char*>(fields[i].value);
        else if (key == "MESSAGE")
            message = static_cast<const char*>(fields[i].value);
    }
    debug_line(domain, message);
    return G_LOG_WRITER_HANDLED;
}

}  // namespace

void route_library_diagnostics() {
    // GLib lets a program set its log writer only once, so repeated or simultaneous calls must not
    // reach it again.
    static std::once_flag once;
    std::call_once(once, [] { g_log_set_writer_func(glib_writer, nullptr, nullptr); });
}

}  // namespace tolvane
