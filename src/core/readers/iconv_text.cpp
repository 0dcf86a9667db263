#include "core/readers/iconv_text.h"

#include <cerrno>
#include <gsf/gsf-msole-utils.h>

#include "core/text.h"

namespace tolvane {

namespace {

const GIConv NO_CONVERTER = reinterpret_cast<GIConv>(-1);

std::optional<std::string> decode_with(Iconv converter, std::string_view bytes) {
    if (!converter.ok()) return std::nullopt;
    std::string out;
    converter.to_utf8(bytes, InvalidBytes::replace, out);
    return out;
}

}  // namespace

Iconv::Iconv(GIConv cd) : cd_(cd == NO_CONVERTER ? nullptr : cd) {}

Iconv Iconv::from_charset(const char* charset) { return Iconv(g_iconv_open("UTF-8", charset)); }

Iconv Iconv::from_codepage(int codepage) {
    return Iconv(gsf_msole_iconv_open_codepage_for_import("UTF-8", codepage));
}

// A byte that cannot be decoded (or a character cut short at the end) is skipped
// alone, so that one damaged byte never takes the rest of the text with it.
void Iconv::to_utf8(std::string_view bytes, InvalidBytes policy, std::string& out) {
    char buffer[4096];
    gchar* in = const_cast<gchar*>(bytes.data());
    gsize in_left = bytes.size();
    while (in_left > 0) {
        gchar* out_ptr = buffer;
        gsize out_left = sizeof buffer;
        const gsize rc = g_iconv(cd_.get(), &in, &in_left, &out_ptr, &out_left);
        out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
        if (rc != static_cast<gsize>(-1) || errno == E2BIG) continue;
        if (policy == InvalidBytes::replace) append_utf8(out, U'\uFFFD');
        ++in;
        --in_left;
        g_iconv(cd_.get(), nullptr, nullptr, nullptr, nullptr);
    }
    gchar* out_ptr = buffer;
    gsize out_left = sizeof buffer;
    g_iconv(cd_.get(), nullptr, nullptr, &out_ptr, &out_left);
    out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
}

std::optional<std::string> decode_charset(std::string_view bytes, const char* charset) {
    return decode_with(Iconv::from_charset(charset), bytes);
}

std::optional<std::string> decode_codepage(std::string_view bytes, int codepage) {
    if (codepage == 65001) return decode_utf8(bytes, Utf8Errors::replace);
    return decode_with(Iconv::from_codepage(codepage), bytes);
}

std::string decode_utf8_or_1252(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    return decode_charset(bytes, "WINDOWS-1252").value_or(decode_utf8(bytes, Utf8Errors::replace));
}

}  // namespace tolvane
