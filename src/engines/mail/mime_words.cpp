/*
 * Turns raw mail header values and body bytes into UTF-8. A header is first unfolded, then cut by
 * pieces() into literal stretches and runs of adjacent encoded words, which word_at() recognises
 * and decodes to octets. run_text() then joins neighbouring words of one charset and converts them
 * through decode_mime_charset(). The two header functions share these steps and differ at the end:
 * one decodes the literals too, the other leaves them raw and writes each run back as a single
 * UTF-8 word. Literal pieces are views, so the unfolded string must outlive them.
 */
#include "engines/mail/mime_words.h"

#include <algorithm>
#include <cctype>
#include <glib.h>
#include <gmime/gmime.h>
#include <optional>
#include <variant>
#include <vector>

#include "core/readers/iconv_text.h"
#include "core/text.h"

namespace tolvane {

namespace {

struct Word {
    std::string charset;  // without an RFC 2231 language suffix ("utf-8*es")
    std::string bytes;    // the decoded octets, still in `charset`
};

std::string base64_bytes(std::string_view text) {
    std::string out(text.size() * 3 / 4 + 3, '\0');
    // State and save start at zero for each word, so padding that ends one word cannot affect the
    // next. The buffer is sized for the largest result and then cut to the count written: "SGk="
    // gets 6 bytes and keeps 2, "Hi".
    gint state = 0;
    guint save = 0;
    out.resize(
        g_base64_decode_step(text.data(), text.size(), reinterpret_cast<guchar*>(out.data()), &state, &save));
    return out;
}

// An underscore is a space; an encoded underscore (=5F) stays one.
std::string q_bytes(std::string_view text) {
    // Underscores are replaced before the escapes are decoded. In the other order "a_b=5Fc" would
    // lose its real underscore; this way it gives "a b_c".
    std::string spaced(text);
    std::replace(spaced.begin(), spaced.end(), '_', ' ');
    return percent_decode(spaced, '=');
}

bool has_space_or_question(std::string_view s) {
    return s.find_first_of(" \t\r\n?") != std::string_view::npos;
}

// The encoded word that starts at `at`, and where it ends.
std::optional<std::pair<Word, std::size_t>> word_at(std::string_view s, std::size_t at) {
    if (s.compare(at, 2, "=?") != 0) return std::nullopt;
    // For "=?utf-8?Q?Gr=C3=B6?=" at 0, q1 is 7, the encoding letter is at 8, the text runs from 10
    // up to end at 18, and the position returned is 20.
    const std::size_t q1 = s.find('?', at + 2);
    // An empty charset is refused, and the size test comes before s[q1 + 1] and s[q1 + 2] are
    // read.
    if (q1 == std::string_view::npos || q1 == at + 2 || q1 + 3 > s.size() || s[q1 + 2] != '?')
        return std::nullopt;
    const char encoding = static_cast<char>(std::toupper(static_cast<unsigned char>(s[q1 + 1])));
    // The search starts after the third question mark, because a text that begins with an escape,
    // as in "?Q?=41?=", would otherwise seem to end at once.
    const std::size_t end = s.find("?=", q1 + 3);
    if ((encoding != 'B' && encoding != 'Q') || end == std::string_view::npos) return std::nullopt;
    const std::string_view charset = s.substr(at + 2, q1 - at - 2);
    const std::string_view text = s.substr(q1 + 3, end - q1 - 3);
    if (has_space_or_question(charset) || has_space_or_question(text)) return std::nullopt;
    Word word{std::string(charset.substr(0, charset.find('*'))),
              encoding == 'B' ? base64_bytes(text) : q_bytes(text)};
    return std::make_pair(std::move(word), end + 2);
}

using Run = std::vector<Word>;  // adjacent encoded words
using Piece = std::variant<std::string_view, Run>;

// The unfolded value cut into literal text and runs of encoded words; the white space
// between two words of a run is not kept.
std::vector<Piece> pieces(std::string_view unfolded) {
    std::vector<Piece> out;
    // Start of the text not yet put in a piece. A "=?" that opens no valid word does not move it,
    // so those characters stay literal.
    std::size_t literal = 0;
    for (std::size_t at = unfolded.find("=?"); at != std::string_view::npos;) {
        auto found = word_at(unfolded, at);
        if (!found) {
            at = unfolded.find("=?", at + 1);
            continue;
        }
        const std::string_view before = unfolded.substr(literal, at - literal);
        // A gap that is empty or only blanks joins the word to the run before it. White space next
        // to literal text is kept: "Re: " before two words and " x" after them give three pieces.
        if (!out.empty() && std::holds_alternative<Run>(out.back()) &&
            before.find_first_not_of(" \t") == std::string_view::npos) {
            std::get<Run>(out.back()).push_back(std::move(found->first));
        } else {
            if (!before.empty()) out.emplace_back(before);
            out.emplace_back(Run{std::move(found->first)});
        }
        literal = found->second;
        at = unfolded.find("=?", literal);
    }
    if (literal < unfolded.size()) out.emplace_back(unfolded.substr(literal));
    return out;
}

// Words of one charset in a row are decoded as one text: a multi-byte character may
// be split between them.
std::string run_text(const Run& run) {
    std::string out;
    for (std::size_t i = 0; i < run.size();) {
        std::string bytes;
        // The range from i up to j shares one charset, compared without regard to case. Charsets
        // utf-8, UTF-8, iso-8859-1 give two conversions: words 0 and 1, then word 2.
        std::size_t j = i;
        for (; j < run.size() && g_ascii_strcasecmp(run[j].charset.c_str(), run[i].charset.c_str()) == 0; ++j)
            bytes += run[j].bytes;
        out += decode_mime_charset(bytes, run[i].charset.c_str());
        i = j;
    }
    return out;
}

std::string unfold(std::string_view raw) {
    std::string out;
    // Only the line break goes; the blank that begins the continuation line stays and separates
    // the words.
    for (const char c : raw)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

}  // namespace

std::string decode_mime_charset(std::string_view bytes, const char* charset) {
    if (!charset || is_blank(charset)) return decode_utf8_or_1252(bytes);
    static const bool ready = (g_mime_init(), true);  // the charset tables
    (void)ready;
    const char* iconv_name = g_mime_charset_iconv_name(charset);
    // Text declared as UTF-8 keeps that reading even when some bytes are damaged; it does not fall
    // back to Windows-1252, which would garble its valid characters.
    if (g_ascii_strcasecmp(iconv_name, "UTF-8") == 0) return decode_utf8(bytes, Utf8Errors::replace);
    if (auto text = decode_charset(bytes, iconv_name)) return *text;
    return decode_utf8_or_1252(bytes);
}

std::string decode_header_text(std::string_view raw) {
    const std::string unfolded = unfold(raw);
    std::string out;
    for (const Piece& piece : pieces(unfolded)) {
        if (const auto* literal = std::get_if<std::string_view>(&piece))
            out += decode_utf8_or_1252(*literal);
        else
            out += run_text(std::get<Run>(piece));
    }
    return out;
}

std::string merge_encoded_words(std::string_view raw) {
    const std::string unfolded = unfold(raw);
    std::string out;
    for (const Piece& piece : pieces(unfolded)) {
        if (const auto* literal = std::get_if<std::string_view>(&piece)) {
            // Literals are copied undecoded, so quotes, commas and angle brackets reach the
            // address parser as written.
            out += *literal;
            continue;
        }
        const std::string text = run_text(std::get<Run>(piece));
        gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(text.data()), text.size());
        // Base64 hides the decoded characters from the parser: a comma inside an encoded name
        // cannot split the address. The text "Hi" becomes "=?utf-8?b?SGk=?=".
        out += "=?utf-8?b?" + std::string(encoded) + "?=";
        g_free(encoded);
    }
    return out;
}

}  // namespace tolvane
