// The bodies of Outlook messages (.msg): the compressed-RTF format (LZFu) and the HTML
// that Outlook encapsulates in RTF. The messages themselves are read by the mail engine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// The code page of 8-bit text in a message that names none.
inline constexpr int MSG_DEFAULT_CODEPAGE = 1252;

// The little-endian 32-bit number at `at` (which must lie within `s`).
std::uint32_t u32_le(std::string_view s, std::size_t at);

// A PR_RTF_COMPRESSED value as RTF; raises std::runtime_error for a damaged stream
// (bad header, unknown type or CRC mismatch).
std::string decompress_rtf(std::string_view data);
// The HTML that RTF written from an HTML message (\fromhtml) carries; absent for any
// other RTF.
std::optional<std::string> html_from_rtf(std::string_view rtf);

}  // namespace tolvane
