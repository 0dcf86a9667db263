// Lookup with fallback, placeholder filling and the composed texts.
#include "i18n/i18n.h"

#include <algorithm>
#include <stdexcept>

namespace tolvane::i18n {

namespace {

// The white space set of the whole system, as UTF-8 sequences. Kept here rather than
// borrowed from the core so that this module stays free of the conversion library.
constexpr std::array<std::string_view, 29> SPACES{
    "\t",     "\n",     "\v",     "\f",     "\r",     "\x1c",   "\x1d",   "\x1e",   "\x1f",   " ",
    "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};

std::size_t space_prefix(std::string_view s) {
    // No sequence in the list is the beginning of a longer one, so at most one can match and their
    // order has no effect.
    for (auto sp : SPACES)
        if (s.starts_with(sp)) return sp.size();
    return 0;
}

std::size_t space_suffix(std::string_view s) {
    for (auto sp : SPACES)
        if (s.ends_with(sp)) return sp.size();
    return 0;
}

// Takes off one character a step by its length in bytes, so U+3000 goes as 3 bytes and a tab as 1.
// Cutting single bytes could split a character. Text of nothing but white space ends up empty.
std::string_view trim(std::string_view s) {
    while (std::size_t n = space_prefix(s)) s.remove_prefix(n);
    while (std::size_t n = space_suffix(s)) s.remove_suffix(n);
    return s;
}

// Only the first two letters decide, and no non-ASCII letter lower-cases to an ASCII
// "e", "n" or "s", so ASCII folding gives the same answer as full lower-casing.
bool has_prefix_ci(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), s.begin(), [](char p, char c) {
        return p == ((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
    });
}

const std::string* find_text(std::string_view lang, std::string_view key) {
    const Catalog& strings = _strings();
    auto map = strings.find(lang);
    // An unknown language falls back to English as a whole; a single key missing from Spanish is
    // handled by t().
    if (map == strings.end() || map->second.empty()) map = strings.find(DEFAULT_LANG);
    if (map == strings.end()) return nullptr;
    auto it = map->second.find(key);
    // An empty text counts as missing, so the caller falls back instead of showing nothing.
    if (it == map->second.end() || it->second.empty()) return nullptr;
    return &it->second;
}

const std::string* value_of(const NamedValues& values, std::string_view name) {
    for (const auto& [n, v] : values)
        if (n == name) return &v;
    return nullptr;
}

std::string fill(std::string_view tmpl, std::string_view key, const NamedValues& values) {
    std::string out;
    std::size_t pos = 0;
    while (pos < tmpl.size()) {
        const std::size_t open = tmpl.find('{', pos);
        const std::size_t close = open == std::string_view::npos ? open : tmpl.find('}', open);
        // An opening brace that is not closed ends the search, and the rest is copied below as
        // plain text.
        if (close == std::string_view::npos) break;
        const std::string_view name = tmpl.substr(open + 1, close - open - 1);
        const std::string* value = value_of(values, name);
        if (!value)
            throw std::invalid_argument("no value for placeholder {" + std::string(name) + "} of text '" +
                                        std::string(key) + "'");
        // In "Done: {path}" open is 6 and close is 11, so "Done: " and the value are appended and
        // pos becomes 12. The value itself is not searched for placeholders, so a path with braces
        // in it stays whole.
        out.append(tmpl.substr(pos, open - pos)).append(*value);
        pos = close + 1;
    }
    out.append(tmpl.substr(std::min(pos, tmpl.size())));
    return out;
}

NamedValues identity_values() {
    return {{"app", APP_NAME}, {"brand", APP_AUTHOR_BRAND}, {"author", APP_AUTHOR_NAME}};
}

}  // namespace

std::string normalize_lang(std::optional<std::string_view> code) {
    if (!code || code->empty()) return DEFAULT_LANG;
    // A code of blanks alone gets past the check above and is empty from here on; it matches
    // neither prefix and gives English.
    const std::string_view s = trim(*code);
    if (has_prefix_ci(s, "es")) return "es";
    if (has_prefix_ci(s, "en")) return "en";
    return DEFAULT_LANG;
}

std::string t(std::string_view lang, std::string_view key, const NamedValues& values) {
    const std::string code = normalize_lang(lang);
    const std::string* text = find_text(code, key);
    if (!text) text = find_text(DEFAULT_LANG, key);
    const std::string_view tmpl = text ? std::string_view(*text) : key;
    // Without values the template is returned unfilled, with its braces, and a missing value is
    // not an error.
    if (values.empty()) return std::string(tmpl);
    return fill(tmpl, key, values);
}

std::vector<std::pair<std::string, std::string>> file_types(std::string_view lang) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> TYPES{{
        {"ft_supported",
         "*.pdf *.docx *.pptx *.xlsx *.odt *.rtf *.txt *.csv *.tsv *.json *.html *.htm "
         "*.epub *.eml *.msg *.png *.jpg *.jpeg *.tif *.tiff *.zip"},
        {"ft_pdf", "*.pdf"},
        {"ft_office", "*.docx *.pptx *.xlsx *.odt *.rtf"},
        {"ft_text", "*.txt *.csv *.tsv *.json"},
        {"ft_web", "*.html *.htm *.epub *.eml *.msg"},
        {"ft_images", "*.png *.jpg *.jpeg *.tif *.tiff"},
        {"ft_zip", "*.zip"},
        {"ft_all", ALL_FILES_PATTERN},
    }};
    std::vector<std::pair<std::string, std::string>> out;
    // Only the label depends on the language; the patterns are the same in both.
    for (const auto& [key, patterns] : TYPES) out.emplace_back(t(lang, key), patterns);
    return out;
}

std::string welcome_text(std::string_view lang) {
    NamedValues values = identity_values();
    // The long explanation is itself a catalog text, so it is looked up in the same language first
    // and then passed as the value of {how}.
    values.emplace_back("how", t(lang, "how_it_works"));
    return t(lang, "welcome", values);
}

std::string credits_text(std::string_view lang) {
    NamedValues values = identity_values();
    values.emplace_back("version", APP_VERSION);
    values.emplace_back("source", SOURCE_URL);
    return t(lang, "credits", values);
}

std::string about_text(std::string_view lang) {
    NamedValues values = identity_values();
    values.emplace_back("version", APP_VERSION);
    // Its braces, if it ever had some, would be shown as they are, because fill() does not search
    // a value it has inserted.
    values.emplace_back("how", t(lang, "how_it_works"));
    values.emplace_back("source", SOURCE_URL);
    values.emplace_back("paypal", PAYPAL_URL);
    return t(lang, "about_body", values);
}

}  // namespace tolvane::i18n
