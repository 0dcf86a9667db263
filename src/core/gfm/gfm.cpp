/*
 * Builds Markdown pieces as new strings and keeps no state between calls. escape picks the rule
 * for the place a text lands in; escape_line_start then looks at a whole line for markers that are
 * harmless further in. The link and image writers escape destination and title themselves, but
 * take the other text as finished Markdown, so callers escape that first and only once. Quote,
 * list and footnote indentation over several lines goes through prefix_lines.
 */
#include "core/gfm/gfm.h"

#include <algorithm>
#include <cstddef>

#include "core/text.h"

namespace tolvane::gfm {

namespace {

// Plain range tests keep the answer independent of the locale, and bytes above 0x7F, negative
// where char is signed, simply fail them.
bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_punct(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
}
// Letters and digits of any script, for the intraword test of "_".
bool is_wordish(char c) { return is_ascii_alnum(c) || static_cast<unsigned char>(c) >= 0x80; }

std::string_view trim_spaces(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// "&name;" or "&#digits;" would be read back as a character reference.
bool looks_like_reference(std::string_view s, std::size_t amp) {
    // "&amp;" and "&#x41;" pass; "AT&T" fails for want of a semicolon and "&#x;" for want of a
    // digit. The scan stops after 32 characters, so a long word after "&" costs little.
    std::size_t i = amp + 1;
    if (i < s.size() && s[i] == '#') {
        ++i;
        if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) ++i;
    }
    const std::size_t first = i;
    while (i < s.size() && i - first < 32 && is_ascii_alnum(s[i])) ++i;
    return i > first && i < s.size() && s[i] == ';';
}

bool escapes_in_text(std::string_view s, std::size_t i) {
    // A missing neighbour counts as a space, so an underscore at either end of the text is escaped
    // while the one in "snake_case" stays bare.
    const char prev = i ? s[i - 1] : ' ';
    const char next = i + 1 < s.size() ? s[i + 1] : ' ';
    switch (s[i]) {
        case '*':
        case '`':
        case '[':
        case ']':
        case '~': return true;
        // A last backslash is doubled because whatever the caller appends could be punctuation and
        // turn it into an escape; the one in "C:\dir" stays single.
        case '\\': return i + 1 == s.size() || is_ascii_punct(next);
        case '_': return !(is_wordish(prev) && is_wordish(next));
        case '<': return is_ascii_alpha(next) || next == '/' || next == '!' || next == '?';
        case '&': return looks_like_reference(s, i);
        default: return false;
    }
}

// The characters escapes_in_text may mark; text between them is copied as it is.
bool may_be_markup(char c) {
    // Must list every character that has a case in escapes_in_text: one missing here is skipped by
    // escape_text and never escaped.
    switch (c) {
        case '*':
        case '`':
        case '[':
        case ']':
        case '~':
        case '\\':
        case '_':
        case '<':
        case '&': return true;
        default: return false;
    }
}

std::string escape_text(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 8);
    std::size_t done = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (!may_be_markup(s[i]) || !escapes_in_text(s, i)) continue;
        out.append(s.substr(done, i - done));
        out += '\\';
        // The marked character itself is still to be copied, so it follows its backslash with the
        // next stretch: "a*b" gives "a", the backslash, then "*b".
        done = i;
    }
    out.append(s.substr(done));
    return out;
}

// A bare destination ends at a space or line break, so spaces are encoded and breaks dropped. "%"
// is left alone, which keeps URLs that are already encoded: "a b(1).png" becomes "a%20b\(1\).png".
std::string escape_destination(std::string_view url) {
    std::string out;
    for (const char c : url) {
        switch (c) {
            case ' ': out += "%20"; break;
            case '<': out += "%3C"; break;
            case '>': out += "%3E"; break;
            case '\n':
            case '\r':
            case '\t': break;
            case '(':
            case ')':
            case '\\':
                out += '\\';
                out += c;
                break;
            default: out += c;
        }
    }
    return out;
}

std::string escape_title(std::string_view title) {
    std::string out;
    for (const char c : title) {
        // The backslash needs escaping too, or a title ending in one would swallow the closing
        // quote.
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

// Spaces are let through so that "- - -" counts as a thematic break. Callers have already matched
// the first character, so a line of spaces alone never gets here.
bool all_of_char(std::string_view line, char c) {
    return std::all_of(line.begin(), line.end(), [c](char x) { return x == c || x == ' '; });
}

std::size_t longest_backtick_run(std::string_view s) {
    std::size_t longest = 0, run = 0;
    for (const char c : s) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

}  // namespace

std::string escape(std::string_view s, Context where) {
    switch (where) {
        case Context::link_destination: return escape_destination(s);
        case Context::link_title: return escape_title(s);
        case Context::text: break;
    }
    return escape_text(s);
}

std::string escape_line_start(const std::string_view whole) {
    std::string_view line = whole;
    if (line.empty()) return {};
    // A hard break's backslash ends the line; it plays no part in the test.
    if (line.size() > 1 && line.back() == '\\') line.remove_suffix(1);
    // Only the first byte is tested, so the line must come without indentation. "*", "`" and "~"
    // have no branch because escape_text marks each of them wherever it stands.
    const char c = line[0];
    const char next = line.size() > 1 ? line[1] : ' ';
    std::size_t at = std::string_view::npos;
    if (c == '>')
        at = 0;
    else if (c == '#') {
        // The search gives npos when the line is all "#", which min turns into the line's length.
        // Seven or more are plain text, as is "#tag".
        const std::size_t run = std::min(line.find_first_not_of('#'), line.size());
        if (run <= 6 && (run == line.size() || line[run] == ' ')) at = 0;
    } else if (c == '-' || c == '+') {
        if (next == ' ' || all_of_char(line, c)) at = 0;
    } else if (c == '=') {
        if (all_of_char(line, '=')) at = 0;
    } else if (c >= '0' && c <= '9') {
        const std::size_t run = std::min(line.find_first_not_of("0123456789"), line.size());
        const bool delim = run < line.size() && (line[run] == '.' || line[run] == ')');
        // The backslash goes before the delimiter, since one before a digit would be shown: "12.
        // May" becomes "12\. May". "3.14" is left alone, and more than nine digits cannot number a
        // list.
        if (run <= 9 && delim && (run + 1 == line.size() || line[run + 1] == ' ')) at = run;
    }
    if (at == std::string_view::npos) return std::string(whole);
    // Cut from the whole line, so a hard break's backslash left out of the test is still written.
    std::string out(whole.substr(0, at));
    out += '\\';
    out += whole.substr(at);
    return out;
}

std::string code_span(std::string_view code) {
    if (code.empty()) return {};
    const std::string fence(longest_backtick_run(code) + 1, '`');
    // Without the space, a backtick at the edge would join the fence: "`x" is written as "`` `x
    // ``".
    const bool pad = code.front() == '`' || code.back() == '`' || (code.front() == ' ' && code.back() == ' ');
    return fence + (pad ? " " : "") + std::string(code) + (pad ? " " : "") + fence;
}

std::string code_fence(std::string_view code, std::string_view info) {
    // The closing fence gets its own newline, so code that already ends in one shows an empty last
    // line.
    const std::string fence(std::max<std::size_t>(3, longest_backtick_run(code) + 1), '`');
    return fence + std::string(info) + "\n" + std::string(code) + "\n" + fence;
}

std::string list_item(std::string_view text, int level) {
    // Clamped before the multiplication, as a negative level cast to size_t would ask for a huge
    // string. Only the first line is indented.
    return std::string(2 * static_cast<std::size_t>(std::max(level, 0)), ' ') + "- " + std::string(text);
}

std::string strong(std::string_view text) { return "**" + std::string(text) + "**"; }

// Starts at the closing bracket: the caller has already written "[" and the text, as image does
// with "![".
std::string link_end(std::string_view destination, std::string_view title) {
    std::string out = "](" + escape_destination(destination);
    if (!title.empty()) out += " \"" + escape_title(title) + "\"";
    return out + ")";
}

std::string image(std::string_view destination, std::string_view alt, std::string_view title) {
    return "![" + std::string(alt) + link_end(destination, title);
}

std::string footnote_ref(int number) { return "[^" + std::to_string(number) + "]"; }

std::string footnote_definition(int number, std::string_view body) {
    return prefix_lines(body, footnote_ref(number) + ": ", "    ", "");
}

std::string prefix_lines(std::string_view text, std::string_view first, std::string_view rest,
                         std::string_view blank) {
    std::string out;
    std::size_t start = 0;
    bool first_line = true;
    // "<=" lets an empty text still give one line, and a final newline give a last empty one. With
    // "- ", two spaces and an empty blank, "a\n\nb" becomes "- a\n\n  b".
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        if (!first_line) out += '\n';
        if (first_line)
            out += line.empty() ? trim_spaces(first) : first;
        else
            out += line.empty() ? blank : rest;
        out += line;
        first_line = false;
        start = end + 1;
    }
    return out;
}

namespace {
std::string math_span(std::string_view latex, std::string_view fence) {
    const std::string formula = collapse_ws(latex);
    // Tested after collapsing, because an empty inline formula would otherwise leave "$$", which
    // reads as a display fence.
    if (formula.empty()) return "";
    return std::string(fence) + formula + std::string(fence);
}
}  // namespace

std::string math_inline(std::string_view latex) { return math_span(latex, "$"); }
std::string math_display(std::string_view latex) { return math_span(latex, "$$"); }

}  // namespace tolvane::gfm
