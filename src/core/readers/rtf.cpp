// The RTF stripper: a single pass over the lexer's tokens with a stack of group states.
// Nothing recurses, and the stack stops growing at a fixed depth, so hostile nesting
// costs neither stack nor unbounded memory.
#include "core/readers/rtf.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "core/readers/iconv_text.h"
#include "core/readers/rtf_lexer.h"
#include "core/text.h"

namespace tolvane {

namespace {

constexpr int DEFAULT_CODEPAGE = 1252;

// How a group's text is treated.
enum class Dest { text, skip, font_table };

// Settings that last as long as their group: open_group saves them and close_group brings them
// back, so a nested group inherits its parent's values and its changes end at the brace. Code
// pages and the default font belong to the document and live in Stripper instead.
struct GroupState {
    Dest dest = Dest::text;
    bool hidden = false;  // \v
    int uc = 1;           // fallback characters after \uN
    int font = -1;        // -1: the default font
};

// Destinations whose content is never document text.
bool is_skipped_destination(std::string_view w) {
    // Built once, on first use. The keys are views of string literals, which live as long as the
    // program.
    static const std::unordered_map<std::string_view, bool> words = [] {
        std::unordered_map<std::string_view, bool> m;
        // clang-format off
        for (const char* s :
             {"colortbl", "stylesheet", "info", "pict", "object", "header", "headerl", "headerr",
              "headerf", "footer", "footerl", "footerr", "footerf", "fldinst", "filetbl",
              "listtable", "listoverridetable", "revtbl", "rsidtbl", "generator", "xmlnstbl",
              "themedata", "colorschememapping", "latentstyles", "datastore", "mmathPr",
              "pgdsctbl", "footnote", "annotation", "atnid", "atnauthor", "nonshppict",
              "bkmkstart", "bkmkend", "userprops", "docvar", "template", "xe", "tc", "txe",
              "fontemb", "fontfile", "falt", "panose", "objdata", "objclass", "comment",
              "private", "upr", "ftnsep", "ftnsepc", "ftncn", "aftnsep", "aftnsepc", "aftncn",
              "listpicture", "passwordhash", "wgrffmtfilter", "pnseclvl", "pn"})
            // clang-format on
            m.emplace(s, true);
        return m;
    }();
    return words.count(w) > 0;
}

// Words that stand for text.
std::string_view special_text(std::string_view w) {
    static const std::unordered_map<std::string_view, std::string_view> words = {
        {"par", "\n"},           {"line", "\n"},        {"sect", "\n"},        {"page", "\n"},
        {"tab", "\t"},           {"cell", "\t"},        {"nestcell", "\t"},    {"emdash", "\u2014"},
        {"endash", "\u2013"},    {"emspace", "\u2003"}, {"enspace", "\u2002"}, {"qmspace", "\u2005"},
        {"bullet", "\u2022"},    {"lquote", "\u2018"},  {"rquote", "\u2019"},  {"ldblquote", "\u201C"},
        {"rdblquote", "\u201D"}, {"zwj", "\u200D"},     {"zwnj", "\u200C"},    {"ltrmark", "\u200E"},
        {"rtlmark", "\u200F"},
    };
    const auto it = words.find(w);
    // An empty view means the word does not stand for text; apply relies on that to go on to its
    // other cases.
    return it == words.end() ? std::string_view() : it->second;
}

// Windows code page of an RTF font character set; 0 keeps the document's page.
int charset_code_page(int charset) {
    static const std::map<int, int> pages = {{77, 10000}, {128, 932},  {129, 949},  {130, 1361}, {134, 936},
                                             {136, 950},  {161, 1253}, {162, 1254}, {163, 1258}, {177, 1255},
                                             {178, 1256}, {186, 1257}, {204, 1251}, {222, 874},  {238, 1250},
                                             {254, 437},  {255, 850}};
    const auto it = pages.find(charset);
    return it == pages.end() ? 0 : it->second;
}

// For these pages a character may take two bytes, so the stripper has to know when a byte is
// waiting for its partner.
bool is_double_byte(int cp) { return cp == 932 || cp == 936 || cp == 949 || cp == 950 || cp == 1361; }

bool is_lead_byte(int cp, unsigned char b) {
    // Page 932 has a gap from 0xA0 to 0xDF because its half-width katakana are single bytes there;
    // treating them as lead bytes would swallow the character that follows.
    if (cp == 932) return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    return is_double_byte(cp) && b >= 0x81 && b <= 0xFE;
}

// Most pages follow the "CP" pattern, so 1251 becomes "CP1251"; the cases listed are known to
// iconv under other names.
std::string iconv_name(int cp) {
    switch (cp) {
        case 10000: return "MACINTOSH";
        case 1361: return "JOHAB";
        case 65001: return "UTF-8";
        default: return "CP" + std::to_string(cp);
    }
}

// Converters from code pages to UTF-8, opened on first use and closed at the end.
class CodePages {
public:
    // Undecodable bytes are dropped; an unknown code page reads as the default one.
    void decode(int cp, std::string_view bytes, std::string& out) {
        Iconv* converter = &get(cp);
        if (!converter->ok()) converter = &get(DEFAULT_CODEPAGE);
        // If even the default converter cannot be opened, the bytes are left out and the rest of
        // the text still comes through.
        if (converter->ok()) converter->to_utf8(bytes, InvalidBytes::drop, out);
    }

private:
    Iconv& get(int cp) {
        auto it = open_.find(cp);
        // A converter that failed to open is stored too, so an unknown page is tried only once.
        // References stay valid because std::map does not move its elements when it grows.
        if (it == open_.end()) it = open_.emplace(cp, Iconv::from_charset(iconv_name(cp).c_str())).first;
        return it->second;
    }
    std::map<int, Iconv> open_;
};

// Turns tokens into text with three things possibly held back: code-page bytes not yet decoded,
// fallback characters still to skip, and the first half of a surrogate pair. Whatever appends to
// the output must flush the bytes first, or text would come out in the wrong order. Skipped groups
// are still walked token by token, since their braces and fallbacks must be counted.
class Stripper {
public:
    explicit Stripper(std::string_view rtf) : lexer_(rtf) { out_.reserve(rtf.size() / 4); }

    std::string run() {
        while (const auto token = lexer_.next()) {
            switch (token->kind) {
                case rtf::TokenKind::group_open: open_group(); break;
                case rtf::TokenKind::group_close: close_group(); break;
                case rtf::TokenKind::word: control_word(*token); break;
                case rtf::TokenKind::symbol: control_symbol(token->text.front()); break;
                case rtf::TokenKind::byte: hex_byte(static_cast<unsigned char>(token->param)); break;
                case rtf::TokenKind::text: text(token->text); break;
                case rtf::TokenKind::binary: break;  // pictures and objects, never text
            }
        }
        // Bytes at the very end have no later token to trigger their decoding.
        flush_bytes();
        // Moves the member out instead of copying it, so run is good for one call per object.
        return std::move(out_);
    }

private:
    bool emitting() const { return state_.dest == Dest::text && !state_.hidden; }

    // The current font's page comes first, or the default font's when none is set; a missing entry
    // or a 0 falls back to the document's page.
    int code_page() const {
        const int font = state_.font >= 0 ? state_.font : default_font_;
        const auto it = font_pages_.find(font);
        return it != font_pages_.end() && it->second != 0 ? it->second : doc_page_;
    }

    void open_group() {
        // Decoding at the brace also clears awaiting_trail_, so a double-byte character cannot
        // straddle two groups.
        flush_bytes();
        // A brace ends a fallback early; a leftover count would otherwise eat real text on the
        // other side.
        fallback_ = 0;
        ignorable_ = false;
        groups_.open(state_);
    }

    void close_group() {
        flush_bytes();
        fallback_ = 0;
        ignorable_ = false;
        groups_.close(state_);
    }

    void emit(std::string_view text) {
        flush_bytes();
        if (emitting()) out_.append(text);
    }

    void emit_cp(char32_t cp) {
        flush_bytes();
        if (emitting() && cp != 0) append_utf8(out_, cp);
    }

    // A byte in the document's code page (from \'hh, or raw and not UTF-8).
    void code_page_byte(unsigned char b) {
        // Hidden and skipped bytes are refused on entry, which is why flush_bytes can decode
        // whatever it holds without checking again.
        if (!emitting()) return;
        const int cp = code_page();
        // The buffer holds bytes of one code page only, since it is decoded in a single call.
        if (!bytes_.empty() && cp != bytes_page_) flush_bytes();
        bytes_page_ = cp;
        bytes_ += static_cast<char>(b);
        // After a lead byte the next byte is its trail whatever its value, even if it could be a
        // lead byte itself. In page 932, 0x83 sets the flag and 0x41 clears it.
        awaiting_trail_ = !awaiting_trail_ && is_lead_byte(cp, b);
    }

    void flush_bytes() {
        if (bytes_.empty()) return;
        pages_.decode(bytes_page_, bytes_, out_);
        bytes_.clear();
        awaiting_trail_ = false;
    }

    // Plain runs go out whole unless a \uN fallback or a trail byte is pending.
    void text(std::string_view run) {
        while (!run.empty()) {
            const auto c = static_cast<unsigned char>(run.front());
            // With a fallback of 1 pending, "?abc" loses its "?" through character, and the next
            // turn of the loop emits "abc" whole.
            if (fallback_ == 0 && !awaiting_trail_ && c >= 0x20 && c < 0x80) {
                emit(run);
                return;
            }
            // ASCII is taken one byte at a time, but a run that starts above 0x7F is taken as one
            // character, so it costs one fallback count however many bytes it has.
            const std::size_t length = c < 0x80 ? 1 : run.size();
            character(run.substr(0, length));
            run.remove_prefix(length);
        }
    }

    // One source character: consumed by a pending \uN fallback, or emitted.
    void character(std::string_view ch) {
        const auto c = static_cast<unsigned char>(ch.front());
        // Line breaks in the source are only layout; they are tested first so that they do not use
        // up a fallback count.
        if (c == '\n' || c == '\r') return;
        if (fallback_ > 0) {
            --fallback_;
            return;
        }
        // A trail byte may be plain ASCII: in page 932 the source \'83A is the pair 0x83 0x41, one
        // character and not a byte followed by "A".
        if (awaiting_trail_ && c < 0x80) {
            code_page_byte(c);  // the trail byte of a double-byte character
        } else if (c >= 0x80 && ch.size() == 1) {
            code_page_byte(c);  // not UTF-8
        } else if (c == '\t') {
            emit("\t");
        } else if (c >= 0x20) {
            emit(ch);
        }
    }

    void control_symbol(char c) {
        // A symbol inside a fallback counts as one character and has no other effect.
        if (fallback_ > 0) {
            --fallback_;
            return;
        }
        switch (c) {
            case '\\':
            case '{':
            case '}': emit(std::string_view(&c, 1)); break;
            // The tilde is a no-break space, the underscore below it a non-breaking hyphen.
            case '~': emit_cp(0xA0); break;
            case '_': emit_cp(0x2011); break;
            case '\n':
            case '\r': emit("\n"); break;
            // Only remembered here; the next control word decides with it whether to skip the
            // group.
            case '*': ignorable_ = true; break;
            default: break;  // \- optional hyphen, \: and \| index and formula marks
        }
    }

    void hex_byte(unsigned char value) {
        if (fallback_ > 0) {
            --fallback_;
            return;
        }
        code_page_byte(value);
    }

    void control_word(const rtf::Token& token) {
        if (token.text == "u") {
            unicode(token.param);
            return;
        }
        if (fallback_ > 0) {
            --fallback_;
            return;
        }
        // Pending bytes are decoded before the word can change fonts or append text of its own.
        flush_bytes();
        apply(token.text, token.has_param, token.param);
    }

    void unicode(int value) {
        fallback_ = 0;
        // RTF writes the value as a signed 16-bit number, so units above 32767 arrive negative:
        // -10179 becomes 55357, which is 0xD83D.
        if (value < 0) value += 65536;
        const auto unit = static_cast<char32_t>(value & 0xFFFF);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            flush_bytes();
            high_surrogate_ = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            // 0xD83D followed by 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A low half
            // without a stored high half produces nothing.
            if (high_surrogate_) emit_cp(0x10000 + ((high_surrogate_ - 0xD800) << 10) + (unit - 0xDC00));
            high_surrogate_ = 0;
        } else {
            high_surrogate_ = 0;
            emit_cp(unit);
        }
        // Set last and regardless of whether the character was emitted, so hidden or skipped text
        // keeps the count in step.
        fallback_ = state_.uc;
    }

    void apply(std::string_view word, bool has_param, int param) {
        const bool ignorable = ignorable_;
        // Cleared at once, so \* affects only the word directly after it.
        ignorable_ = false;
        // Inside the font table \f names the font being defined and leaves the text font alone:
        // \f1\fcharset204 records page 1251 for font 1. Font names are not emitted because the
        // destination is not text.
        if (state_.dest == Dest::font_table) {
            if (word == "f" && has_param)
                defining_font_ = param;
            else if (word == "fcharset" && has_param)
                font_pages_[defining_font_] = charset_code_page(param);
            else if (word == "cpg" && has_param)
                font_pages_[defining_font_] = param;
            else if (ignorable || is_skipped_destination(word))
                state_.dest = Dest::skip;
            return;
        }
        if (word == "ud") {
            state_.dest = Dest::text;  // the Unicode half of an \upr pair
        } else if (ignorable || is_skipped_destination(word)) {
            // An unlisted word after \* also lands here, so destinations this reader does not know
            // stay out of the text.
            state_.dest = Dest::skip;
        } else if (word == "fonttbl") {
            state_.dest = Dest::font_table;
        } else if (const std::string_view text = special_text(word); !text.empty()) {
            emit(text);
        } else if (word == "row" || word == "nestrow") {
            end_row();
        } else {
            format(word, has_param, param);
        }
    }

    void format(std::string_view word, bool has_param, int param) {
        if (word == "uc" && has_param)
            state_.uc = std::max(param, 0);
        else if (word == "f" && has_param)
            state_.font = param;
        else if (word == "deff" && has_param)
            default_font_ = param;
        else if (word == "ansicpg" && has_param && param > 0)
            doc_page_ = param;
        else if (word == "mac")
            doc_page_ = 10000;
        else if (word == "pc")
            doc_page_ = 437;
        else if (word == "pca")
            doc_page_ = 850;
        else if (word == "v")
            state_.hidden = !has_param || param != 0;
        else if (word == "plain") {
            // Resets only visibility and font; the fallback length and the destination are kept.
            state_.hidden = false;
            state_.font = -1;
        }
    }

    // The cell mark before a row's end would leave a tab at the end of the line.
    void end_row() {
        if (!emitting()) return;
        // Cells "a" and "b" leave "a", tab, "b", tab, and the last tab gives way to the newline.
        // Just one is removed, so an empty last cell still shows as a tab.
        if (!out_.empty() && out_.back() == '\t') out_.pop_back();
        out_ += '\n';
    }

    rtf::Lexer lexer_;
    std::string out_;
    GroupState state_;
    rtf::GroupStack<GroupState> groups_;
    bool ignorable_ = false;  // after \*
    int fallback_ = 0;        // characters of a \uN fallback still to skip
    char32_t high_surrogate_ = 0;
    int doc_page_ = DEFAULT_CODEPAGE;
    int default_font_ = -1;
    int defining_font_ = -1;
    std::map<int, int> font_pages_;
    CodePages pages_;
    std::string bytes_;  // code-page bytes not decoded yet
    int bytes_page_ = DEFAULT_CODEPAGE;
    // True only while the last byte in bytes_ is a lead byte without its partner.
    bool awaiting_trail_ = false;
};

}  // namespace

std::string rtf_to_text(std::string_view rtf) { return Stripper(rtf).run(); }

}  // namespace tolvane
