/*
 * Decodes HTML character references into UTF-8 by copying plain text in runs and stopping at each
 * ampersand. What follows decides between the numeric and the named decoder; each appends its
 * result and reports how many characters it used, with zero meaning that the ampersand is literal.
 * The windows-1252 decoder shares the replacement table with numeric references.
 */
#include "core/readers/html_entities.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "core/text.h"

namespace tolvane {

namespace {

struct NamedRef {
    std::string_view name;  // without the leading "&"; legacy names lack the ";"
    std::string_view utf8;
};

// The entries must be sorted by name in byte order, because find_named searches them by bisection.
constexpr NamedRef NAMED_REFS[] = {
#include "core/readers/html_entities.inc"
};
// Caps the names tried, the ";" included, so a table entry longer than this would never match.
constexpr std::size_t LONGEST_NAME = 32;

// The code points of windows-1252 bytes 0x80-0x9F; numeric references to these C1
// controls are replaced by the same characters.
constexpr std::array<char32_t, 32> C1_REPLACEMENTS = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Expects a character already checked as a digit; setting bit 0x20 folds case, so "F" and "f" both
// give 15.
int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return (c | 0x20) - 'a' + 10;
}

const NamedRef* find_named(std::string_view name) {
    const auto* end = std::end(NAMED_REFS);
    const auto* it = std::lower_bound(std::begin(NAMED_REFS), end, name,
                                      [](const NamedRef& r, std::string_view n) { return r.name < n; });
    return it != end && it->name == name ? it : nullptr;
}

char32_t numeric_replacement(std::uint32_t value) {
    // Zero, surrogates and values beyond Unicode's last code point cannot be written as valid
    // text, so they become U+FFFD.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
    if (value >= 0x80 && value <= 0x9F) return C1_REPLACEMENTS[value - 0x80];
    return static_cast<char32_t>(value);
}

// `s` starts just after "&#". Returns the characters consumed, 0 when no digit follows.
std::size_t decode_numeric(std::string_view s, std::string& out) {
    const bool hex = !s.empty() && (s[0] == 'x' || s[0] == 'X');
    std::size_t i = hex ? 1 : 0;
    const std::size_t first = i;
    std::uint32_t value = 0;
    // The value is clamped to 0x110000, one past the last code point, at every digit. However many
    // digits follow, it cannot wrap round to a valid character.
    for (; i < s.size() && (hex ? is_hex(s[i]) : (s[i] >= '0' && s[i] <= '9')); ++i)
        value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + digit_value(s[i]), 0x110000);
    if (i == first) return 0;
    if (i < s.size() && s[i] == ';') ++i;
    append_utf8(out, numeric_replacement(value));
    return i;
}

// `s` starts just after "&". Returns the characters consumed, 0 when nothing matched.
std::size_t decode_named(std::string_view s, bool in_attribute, std::string& out) {
    std::size_t run = 0;
    while (run < s.size() && run < LONGEST_NAME && is_alnum(s[run])) ++run;
    std::size_t len = std::min(run + (run < s.size() && s[run] == ';' ? 1 : 0), LONGEST_NAME);
    // Tries the longest candidate first and shortens it one character at a time. With "not" in the
    // table but nothing longer that fits, "&notit;" gives "¬" followed by "it;".
    for (; len > 0; --len) {
        const NamedRef* ref = find_named(s.substr(0, len));
        if (!ref) continue;
        const bool legacy = ref->name.back() != ';';
        if (legacy && in_attribute && len < s.size() && (s[len] == '=' || is_alnum(s[len]))) return 0;
        out += ref->utf8;
        return len;
    }
    return 0;
}

}  // namespace

std::string decode_html_refs(std::string_view text, bool in_attribute) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t amp = text.find('&', i);
        out.append(text.substr(i, amp == std::string_view::npos ? text.size() - i : amp - i));
        if (amp == std::string_view::npos) break;
        const std::string_view rest = text.substr(amp + 1);
        std::size_t used = 0;
        if (!rest.empty() && rest[0] == '#') {
            used = decode_numeric(rest.substr(1), out);
            // Counts the "#" as well, which decode_numeric did not see.
            if (used) ++used;
        } else {
            used = decode_named(rest, in_attribute, out);
        }
        if (!used) out += '&';
        // Continues after the reference in the input, so decoded text is never decoded again:
        // "&amp;lt;" gives "&lt;".
        i = amp + 1 + used;
    }
    return out;
}

std::string windows1252_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Outside this range a windows-1252 byte equals its code point, so it is encoded directly.
        if (b >= 0x80 && b <= 0x9F)
            append_utf8(out, C1_REPLACEMENTS[b - 0x80]);
        else
            append_utf8(out, b);
    }
    return out;
}

}  // namespace tolvane
