/*
 * Works on text held as UTF-8 bytes: walking code points, trimming and splitting, decoding file
 * contents, and formatting numbers and dates. The decoding functions rest on utf8_sequence, which
 * judges one sequence at a time; next_cp builds on it and moves on by at least one byte even over
 * malformed input, so the loops that use it end. Functions that return a string_view hand back
 * part of their argument, whose bytes must outlive the result. No state is kept between calls.
 */
#include "core/text.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <utf8proc.h>

namespace tolvane {

// The control characters 0x1C to 0x1F count as white space, while U+200B and U+FEFF do not.
bool is_space_cp(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

namespace {

// Length of the well-formed sequence starting at p (1..4), or 0 when it is not
// well formed; `bad` then receives the length of its maximal valid prefix (>= 1).
std::size_t utf8_sequence(const unsigned char* p, std::size_t n, std::size_t& bad) {
    const unsigned char b0 = p[0];
    // Grows as bytes are accepted, so a failure tells how far to skip: E2 82 followed by 41 gives
    // 2, and the 41 is read afresh.
    bad = 1;
    if (b0 < 0x80) return 1;
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        // The narrowed second-byte ranges shut out overlong forms (E0, F0), surrogates (ED) and
        // values above U+10FFFF (F4).
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (k >= n) return 0;
        const unsigned char b = p[k];
        const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
        if (!ok) return 0;
        bad = k + 1;
    }
    return len;
}

// A printable ASCII character is never white space: most text decides at its first byte.
bool is_printable_ascii(char c) { return c > ' ' && c < '\x7F'; }

// i must lie inside s. A malformed byte decodes to U+FFFD, which is not white space, so a stray A0
// returns 0 while C2 A0 returns 2.
std::size_t space_len_at(std::string_view s, std::size_t i) {
    if (is_printable_ascii(s[i])) return 0;
    std::size_t j = i;
    const char32_t c = next_cp(s, j);
    return is_space_cp(c) ? j - i : 0;
}

// Length of a white-space code point that ends at s[end-1], or 0.
std::size_t space_len_before(std::string_view s, std::size_t end) {
    if (is_printable_ascii(s[end - 1])) return 0;
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    // Decoding forward must land exactly on end. For "a" and a stray 80, it stops after the "a",
    // so the two are not taken for one character.
    std::size_t j = start;
    const char32_t c = next_cp(s, j);
    return (j == end && is_space_cp(c)) ? end - start : 0;
}

}  // namespace

// i must be below s.size(). It moves past one code point, or past a whole malformed prefix, which
// yields a single U+FFFD.
char32_t next_cp(std::string_view s, std::size_t& i) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + i;
    std::size_t bad;
    const std::size_t len = utf8_sequence(p, s.size() - i, bad);
    if (len == 0) {
        i += bad;
        return 0xFFFD;
    }
    // The mask keeps the payload of the lead byte: 0x7F >> 3 is 0x0F, so E2 82 AC gives 2, then
    // 0x82, then 0x20AC.
    char32_t c = len == 1 ? p[0] : p[0] & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (p[k] & 0x3F);
    i += len;
    return c;
}

// c must be a Unicode scalar value; surrogates and values past U+10FFFF are not checked for.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Gives s.size() when s holds fewer than n code points. A malformed prefix counts as one, as in
// next_cp().
std::size_t cp_offset(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    while (n > 0 && i < s.size()) {
        next_cp(s, i);
        --n;
    }
    return i;
}

std::string_view trim_left(std::string_view s) {
    std::size_t i = 0, len;
    while (i < s.size() && (len = space_len_at(s, i)) > 0) i += len;
    return s.substr(i);
}

std::string_view trim_right(std::string_view s) {
    std::size_t end = s.size(), len;
    while (end > 0 && (len = space_len_before(s, end)) > 0) end -= len;
    return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_right(trim_left(s)); }

bool is_blank(std::string_view s) { return trim(s).empty(); }

std::string collapse_ws(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    bool pending_space = false;
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t len = space_len_at(s, i);
        if (len > 0) {
            // Stays false until something is written, so leading white space vanishes; a trailing
            // run is dropped because only a following character releases the space. " a\t\n b "
            // becomes "a b".
            pending_space = !out.empty();
            i += len;
            continue;
        }
        if (pending_space) out += ' ';
        pending_space = false;
        std::size_t j = i;
        next_cp(s, j);
        // The source bytes are copied, not the decoded value, so malformed bytes pass unchanged.
        out.append(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// Splits at the ASCII space alone; tabs and other white space stay inside the pieces. Runs of
// spaces yield no empty pieces.
std::vector<std::string_view> split_ws(std::string_view s) {
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t end = std::min(s.find(' ', i), s.size());
        if (end > i) out.push_back(s.substr(i, end - i));
        i = end + 1;
    }
    return out;
}

// Line ends are dropped, and a final one opens no further line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> split_lines(std::string_view s) {
    std::vector<std::string_view> lines;
    std::size_t start = 0, i = 0;
    while (i < s.size()) {
        const unsigned char b = s[i];
        std::size_t boundary = 0;
        if (b == '\r') {
            boundary = (i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
        } else if (b == '\n' || b == 0x0B || b == 0x0C || (b >= 0x1C && b <= 0x1E)) {
            boundary = 1;
        } else if (b >= 0x80) {
            std::size_t j = i;
            const char32_t c = next_cp(s, j);
            if (c == 0x85 || c == 0x2028 || c == 0x2029)
                boundary = j - i;
            else {
                i = j;
                continue;
            }
        }
        if (boundary == 0) {
            ++i;
            continue;
        }
        lines.push_back(s.substr(start, i - start));
        i += boundary;
        start = i;
    }
    if (start < s.size()) lines.push_back(s.substr(start));
    return lines;
}

bool is_valid_utf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0, bad;
    while (i < bytes.size()) {
        const std::size_t len = utf8_sequence(p + i, bytes.size() - i, bad);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string decode_utf8(std::string_view bytes, Utf8Errors mode) {
    std::string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0, bad;
    std::size_t valid_from = 0;  // well-formed bytes are copied in one piece when a bad one stops them
    while (i < bytes.size()) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = utf8_sequence(p + i, bytes.size() - i, bad);
        if (len > 0) {
            i += len;
            continue;
        }
        out.append(bytes.substr(valid_from, i - valid_from));
        if (mode == Utf8Errors::strict) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02x", p[i]);
            // A prefix still valid at the last byte was cut short: a final E2 82 has bad 2 and
            // reports the end of data, whereas E2 41 has bad 1 and reports the continuation byte.
            const bool at_end = i + bad >= bytes.size();
            const char* reason = (p[i] >= 0x80 && p[i] < 0xC2) || p[i] > 0xF4 ? "invalid start byte"
                                 : at_end                                     ? "unexpected end of data"
                                                                              : "invalid continuation byte";
            throw Utf8DecodeError("'utf-8' codec can't decode byte " + std::string(hex) + " in position " +
                                  std::to_string(i) + ": " + reason);
        }
        // One U+FFFD stands for the whole malformed prefix; a mode other than strict or replace
        // drops those bytes.
        if (mode == Utf8Errors::replace) out += "\xEF\xBF\xBD";
        i += bad;
        valid_from = i;
    }
    out.append(bytes.substr(valid_from));
    return out;
}

// Makes a single pass, so results are not decoded again: with '%' as escape, "%2541" gives "%41".
// Escapes cut short or without two hex digits stay as written.
std::string percent_decode(std::string_view s, char escape) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const int hi = s[i] == escape && i + 2 < s.size() ? hex_digit(s[i + 1]) : -1;
        const int lo = hi >= 0 ? hex_digit(s[i + 2]) : -1;
        if (lo < 0) {
            out += s[i];
            continue;
        }
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

std::string percent_encode_invalid_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0, bad;
    while (i < bytes.size()) {
        const std::size_t len = utf8_sequence(p + i, bytes.size() - i, bad);
        if (len > 0) {
            out.append(bytes.substr(i, len));
            i += len;
            continue;
        }
        // Each byte of the malformed prefix is written on its own: a final E2 82 becomes "%E2%82".
        for (std::size_t end = i + bad; i < end; ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", p[i]);
            out += hex;
        }
    }
    return out;
}

std::string_view strip_bom(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return bytes;
}

std::string normalize_newlines(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    for (std::size_t cr; (cr = s.find('\r', i)) != std::string_view::npos; i = cr + 1) {
        out.append(s.substr(i, cr - i));
        out += '\n';
        // Steps over the LF of a CRLF pair, so the pair yields one newline.
        if (cr + 1 < s.size() && s[cr + 1] == '\n') ++cr;
    }
    out.append(s.substr(i));
    return out;
}

// A Latin-1 byte equals its code point, and those from 80 up take two bytes, so twice the input is
// always enough room.
std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) append_utf8(out, b);
    return out;
}

std::string decode_text_file(std::string bytes, Utf8Errors mode) {
    // text looks into bytes, which must stay unchanged until decoding is done. Positions in a
    // strict error count from after the BOM.
    const std::string_view text = strip_bom(bytes);
    if (!is_valid_utf8(text) || text.find('\r') != std::string_view::npos)
        return normalize_newlines(decode_utf8(text, mode));
    // Valid input without a CR needs only its BOM, if any, removed, so the buffer is reused.
    bytes.erase(0, bytes.size() - text.size());
    return bytes;
}

// Maps code points one to one, though the byte length may change; malformed bytes come out as
// U+FFFD.
std::string to_lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : static_cast<char>(c);
            ++i;
            continue;
        }
        const char32_t cp = next_cp(s, i);
        append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp))));
    }
    return out;
}

// Leading dots belong to the stem: ".profile" has no extension, while "a.tar.gz" splits into
// "a.tar" and ".gz".
StemExt split_ext(std::string_view name) {
    const std::size_t lead = name.find_first_not_of('.');
    if (lead == std::string_view::npos) return {std::string(name), ""};
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot < lead) return {std::string(name), ""};
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

std::string replace_ext(std::string_view name, std::string_view new_ext) {
    return split_ext(name).stem + std::string(new_ext);
}

// Writes the shortest digits that read back as the same double, in plain notation for decimal
// exponents -4 to 15 and in scientific notation outside them. Plain results keep a decimal point
// even for whole numbers.
std::string format_double(double v) {
    if (v != v) return "nan";
    if (v == std::numeric_limits<double>::infinity()) return "inf";
    if (v == -std::numeric_limits<double>::infinity()) return "-inf";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    // The sign is taken from the text, so negative zero gives "-0.0".
    const bool negative = sci.front() == '-';
    if (negative) sci.remove_prefix(1);
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    const int exp = std::stoi(std::string(sci.substr(e + 1)));

    std::string out = negative ? "-" : "";
    if (exp >= -4 && exp < 16) {
        if (exp < 0) {
            // 0.00012 arrives as 1.2e-04: digits "12" and exp -4 put three zeros after "0.".
            out += "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
        } else {
            const auto int_len = static_cast<std::size_t>(exp) + 1;
            // 1500 has digits "15" and int_len 4, so two zeros are added for "1500.0"; 12.5 has
            // "125" and int_len 2.
            if (digits.size() <= int_len) {
                out += digits + std::string(int_len - digits.size(), '0') + ".0";
            } else {
                out += digits.substr(0, int_len) + "." + digits.substr(int_len);
            }
        }
        return out;
    }
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char ebuf[16];
    std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    return out + ebuf;
}

std::string format_datetime(const DateTime& dt, char separator) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d%c%02d:%02d:%02d", dt.year, dt.month, dt.day, separator,
                  dt.hour, dt.minute, dt.second);
    std::string out = buf;
    if (dt.microsecond != 0) {
        std::snprintf(buf, sizeof buf, ".%06d", dt.microsecond);
        out += buf;
    }
    // An offset of 0 still prints "+00:00"; only an absent one prints nothing.
    if (dt.utc_offset_minutes) {
        const int off = *dt.utc_offset_minutes;
        // The sign is split off first because / and % of a negative value would give negative
        // parts: -330 prints "-05:30".
        const int a = off < 0 ? -off : off;
        std::snprintf(buf, sizeof buf, "%c%02d:%02d", off < 0 ? '-' : '+', a / 60, a % 60);
        out += buf;
    }
    return out;
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (true) {
        // An empty from would match without pos moving on, so it counts as no match and s is
        // copied.
        const std::size_t hit = from.empty() ? std::string_view::npos : s.find(from, pos);
        if (hit == std::string_view::npos) break;
        out.append(s.substr(pos, hit - pos));
        out.append(to);
        // Goes on behind the hit in s, so inserted text is not searched: replacing "aa" by "b" in
        // "aaa" gives "ba".
        pos = hit + from.size();
    }
    out.append(s.substr(pos));
    return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out.append(sep);
        out.append(parts[i]);
    }
    return out;
}

// Folds only A to Z; other bytes must be equal. An empty prefix matches.
bool starts_with_ci_ascii(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = s[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
        if (a != b) return false;
    }
    return true;
}

}  // namespace tolvane
