// Text helpers shared by every module: white space, line boundaries, UTF-8 decoding,
// file-name extension and stem, and the text forms of non-text values.
// All texts are UTF-8 in std::string.
#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// --- white space (the 29 code points; U+FEFF is not white space) ---
bool is_space_cp(char32_t cp);
std::string_view trim(std::string_view s);
std::string_view trim_left(std::string_view s);
std::string_view trim_right(std::string_view s);
bool is_blank(std::string_view s);
// Every run of white space becomes one space; the ends are trimmed.
std::string collapse_ws(std::string_view s);

// --- code points ---
// Decodes one code point at s[i] from valid UTF-8 and advances i.
char32_t next_cp(std::string_view s, std::size_t& i);
void append_utf8(std::string& out, char32_t cp);
// Byte offset just past the first n code points (s.size() when shorter).
std::size_t cp_offset(std::string_view s, std::size_t n);

// --- line boundaries: LF, CR, CR LF, VT, FF, FS, GS, RS, NEL, LS, PS ---
std::vector<std::string_view> split_lines(std::string_view s);
// The words of `s` between spaces; a run of spaces gives no empty word.
std::vector<std::string_view> split_ws(std::string_view s);

// --- decoding ---
enum class Utf8Errors { replace, drop, strict };
// Thrown by strict decoding; the message names the offending byte and its offset.
class Utf8DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
bool is_valid_utf8(std::string_view bytes);
std::string decode_utf8(std::string_view bytes, Utf8Errors mode);
// Every byte of a sequence that is not UTF-8 becomes %XX: a link to a file whose name
// is not UTF-8 still reaches it, and the text around it stays UTF-8.
std::string percent_encode_invalid_utf8(std::string_view bytes);
// Each %XX (or, with another escape character, =XX as quoted-printable writes it) becomes
// its byte; an escape without two hexadecimal digits after it stays as it is.
std::string percent_decode(std::string_view s, char escape = '%');
std::string_view strip_bom(std::string_view bytes);
std::string normalize_newlines(std::string_view s);  // CR LF and lone CR become LF
std::string latin1_to_utf8(std::string_view bytes);
// The usual reading of a text file: BOM dropped, decoded in `mode`, line ends unified.
// Well-formed UTF-8 with LF line ends (most files) becomes the text in place, without
// a copy of the whole file.
std::string decode_text_file(std::string bytes, Utf8Errors mode);

// Unicode default lower-casing (utf8proc).
std::string to_lower(std::string_view s);

// --- file names: leading dots set aside, extension from the last dot ---
struct StemExt {
    std::string stem;
    std::string ext;  // dot included; empty when there is none
};
StemExt split_ext(std::string_view name);
std::string replace_ext(std::string_view name, std::string_view new_ext);

// --- text forms of values ---
std::string format_double(double v);  // shortest round-trip, 2.5 / 1000.0 / 1e-05
inline std::string format_bool(bool v) { return v ? "True" : "False"; }
struct DateTime {
    int year = 1970, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
    int microsecond = 0;
    std::optional<int> utc_offset_minutes;
};
std::string format_datetime(const DateTime& dt, char separator = ' ');

// Replaces every occurrence of `from` in s by `to`.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
bool starts_with_ci_ascii(std::string_view s, std::string_view prefix);
// The value of a hexadecimal digit, or -1 for any other character.
inline int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace tolvane
