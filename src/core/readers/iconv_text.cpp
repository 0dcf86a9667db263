#include "core/readers/iconv_text.h"

#include <cerrno>
#include <string>
#include <vector>

#include "core/text.h"

namespace tolvane {

namespace {

const iconv_t NO_CONVERTER = reinterpret_cast<iconv_t>(-1);

// The names iconv knows a Windows code page by, best first, as the OLE formats' readers
// (libgsf's among them) name them: Unicode and the Macintosh pages by name, the rest as
// CPnnnn. 0x8000 and 0x8001 are older numbers of Mac Roman and 1252.
std::vector<std::string> codepage_names(int codepage) {
    switch (codepage) {
        case 1200: return {"UTF-16LE"};
        case 1201: return {"UTF-16BE"};
        case 0x8000:
        case 10000: return {"MACINTOSH", "MACROMAN"};
        case 0x8001: return {"CP1252"};
        case -535: return {"UTF-8"};  // 65001 stored as a signed 16-bit number
        default: return {"CP" + std::to_string(codepage)};
    }
}

std::optional<std::string> decode_with(Iconv converter, std::string_view bytes) {
    if (!converter.ok()) return std::nullopt;
    std::string out;
    converter.to_utf8(bytes, InvalidBytes::replace, out);
    return out;
}

}  // namespace

Iconv::Iconv(iconv_t cd) : cd_(cd == NO_CONVERTER ? nullptr : cd) {}

Iconv Iconv::from_charset(const char* charset) { return Iconv(iconv_open("UTF-8", charset)); }

Iconv Iconv::from_codepage(int codepage) {
    for (const std::string& name : codepage_names(codepage))
        if (Iconv converter = from_charset(name.c_str()); converter.ok()) return converter;
    return Iconv(NO_CONVERTER);
}

// A byte that cannot be decoded (or a character cut short at the end) is skipped
// alone, so that one damaged byte never takes the rest of the text with it.
void Iconv::to_utf8(std::string_view bytes, InvalidBytes policy, std::string& out) {
    char buffer[4096];
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    while (in_left > 0) {
        char* out_ptr = buffer;
        std::size_t out_left = sizeof buffer;
        const std::size_t rc = iconv(cd_.get(), &in, &in_left, &out_ptr, &out_left);
        out.append(buffer, static_cast<std::size_t>(out_ptr - buffer));
        if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        if (policy == InvalidBytes::replace) append_utf8(out, U'\uFFFD');
        ++in;
        --in_left;
        iconv(cd_.get(), nullptr, nullptr, nullptr, nullptr);
    }
    char* out_ptr = buffer;
    std::size_t out_left = sizeof buffer;
    iconv(cd_.get(), nullptr, nullptr, &out_ptr, &out_left);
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
