#include "core/readers/iconv_text.h"

#include <glib.h>
#include <gsf/gsf-msole-utils.h>

#include <cerrno>

#include "core/text.h"

namespace tolvane {

namespace {

const GIConv kNoConverter = reinterpret_cast<GIConv>(-1);

class IconvSession {
public:
    explicit IconvSession(GIConv cd) : cd_(cd) {}
    ~IconvSession() {
        if (ok()) g_iconv_close(cd_);
    }
    IconvSession(const IconvSession&) = delete;
    IconvSession& operator=(const IconvSession&) = delete;
    bool ok() const { return cd_ != kNoConverter; }

    // Undecodable or truncated input costs one U+FFFD per byte skipped, so that a
    // damaged byte never takes the rest of the text with it.
    std::string to_utf8(std::string_view bytes) {
        std::string out;
        char buffer[4096];
        gchar* in = const_cast<gchar*>(bytes.data());
        gsize in_left = bytes.size();
        while (in_left > 0) {
            gchar* out_ptr = buffer;
            gsize out_left = sizeof buffer;
            const gsize rc = g_iconv(cd_, &in, &in_left, &out_ptr, &out_left);
            out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
            if (rc != static_cast<gsize>(-1) || errno == E2BIG) continue;
            append_utf8(out, U'\uFFFD');
            ++in;
            --in_left;
            g_iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        gchar* out_ptr = buffer;
        gsize out_left = sizeof buffer;
        g_iconv(cd_, nullptr, nullptr, &out_ptr, &out_left);
        out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
        return out;
    }

private:
    GIConv cd_;
};

}  // namespace

std::optional<std::string> decode_charset(std::string_view bytes, const char* charset) {
    IconvSession converter(g_iconv_open("UTF-8", charset));
    if (!converter.ok()) return std::nullopt;
    return converter.to_utf8(bytes);
}

std::optional<std::string> decode_codepage(std::string_view bytes, int codepage) {
    if (codepage == 65001) return decode_utf8(bytes, Utf8Errors::replace);
    IconvSession converter(gsf_msole_iconv_open_codepage_for_import("UTF-8", codepage));
    if (!converter.ok()) return std::nullopt;
    return converter.to_utf8(bytes);
}

std::string decode_utf8_or_1252(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    return decode_charset(bytes, "WINDOWS-1252").value_or(decode_utf8(bytes, Utf8Errors::replace));
}

}  // namespace tolvane
