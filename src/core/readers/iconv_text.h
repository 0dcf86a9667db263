// Legacy character sets and Windows code pages to UTF-8 through iconv, with every
// byte that cannot be decoded replaced by U+FFFD instead of failing the whole text.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// `bytes` in the charset that iconv knows as `charset`; absent when iconv does not
// know it.
std::optional<std::string> decode_charset(std::string_view bytes, const char* charset);
// `bytes` in a Windows code page (1252, 1251, 932, 65001…); absent for an unknown one.
std::optional<std::string> decode_codepage(std::string_view bytes, int codepage);
// Text of unknown or unusable encoding: UTF-8 when it is valid UTF-8, else Windows-1252.
std::string decode_utf8_or_1252(std::string_view bytes);

}  // namespace tolvane
