/*
 * Unpacks the compressed RTF body of an Outlook message and recovers the HTML that such RTF may
 * carry. The two public steps are independent, the result of the first being the natural input of
 * the second. Unpacking checks the header before it expands the payload against a sliding
 * dictionary, and reports damage by exception. The HTML step makes one pass over the RTF tokens
 * with a visibility state per group, and gathers 8-bit text until it can be decoded as a whole.
 */
#include "core/readers/msg.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <zlib.h>

#include "core/readers/iconv_text.h"
#include "core/readers/rtf_lexer.h"
#include "core/text.h"

namespace tolvane {

// Starts at the highest byte, so the bytes 10 01 00 00 (hex) give 0x0110. There is no bounds check
// here; callers test the size first.
std::uint32_t u32_le(std::string_view s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

// --- compressed RTF (MS-OXRTFCP) ---

namespace {

constexpr std::uint32_t MAGIC_COMPRESSED = 0x75465A4C;    // "LZFu"
constexpr std::uint32_t MAGIC_UNCOMPRESSED = 0x414C454D;  // "MELA"
// Four 32-bit numbers: the stream size, the unpacked size, the type and the CRC.
constexpr std::size_t RTF_HEADER = 16;
constexpr std::size_t DICTIONARY_SIZE = 4096;
constexpr std::string_view PRESET_DICTIONARY =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss "
    "\\fmodern \\fscript \\fdecor MS Sans SerifSymbolArialTimes New RomanCourier"
    "{\\colortbl\\red0\\green0\\blue0\r\n\\par \\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
// The text's length is also the first write position, so a slip that changed it would shift every
// reference in the stream.
static_assert(PRESET_DICTIONARY.size() == 207);

// The format's CRC-32 starts from zero and has no final inversion, unlike zlib's.
std::uint32_t rtf_crc(std::string_view data) {
    // zlib inverts the start value it is given and the result it returns. Passing all ones
    // therefore starts the register at zero, and the complement here undoes the last inversion.
    return ~static_cast<std::uint32_t>(
        crc32(0xFFFFFFFFUL, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

std::string lzfu_expand(std::string_view data) {
    std::array<char, DICTIONARY_SIZE> dictionary{};
    std::copy(PRESET_DICTIONARY.begin(), PRESET_DICTIONARY.end(), dictionary.begin());
    std::size_t write = PRESET_DICTIONARY.size();
    std::string out;
    std::size_t at = 0;
    while (at < data.size()) {
        const auto control = static_cast<unsigned char>(data[at++]);
        // Control bits are used from the lowest up. The data may end before all eight are spent.
        for (int bit = 0; bit < 8 && at < data.size(); ++bit) {
            if (!(control & (1u << bit))) {
                out += data[at];
                dictionary[write] = data[at++];
                write = (write + 1) % DICTIONARY_SIZE;
                continue;
            }
            if (at + 2 > data.size()) throw std::runtime_error("referencia truncada");
            // Two bytes, high one first: 12 bits of dictionary offset and 4 of length less two.
            // 0x0123 means offset 18 and 5 bytes.
            const unsigned token =
                (static_cast<unsigned char>(data[at]) << 8) | static_cast<unsigned char>(data[at + 1]);
            at += 2;
            const std::size_t offset = token >> 4;
            // A reference to the write position itself marks the end of the stream.
            if (offset == write) return out;
            // Copied byte by byte because the source may run into what this loop is writing: an
            // offset one behind the write position repeats the last byte.
            for (std::size_t i = 0; i < (token & 0xF) + 2u; ++i) {
                const char c = dictionary[(offset + i) % DICTIONARY_SIZE];
                out += c;
                dictionary[write] = c;
                write = (write + 1) % DICTIONARY_SIZE;
            }
        }
    }
    return out;
}

}  // namespace

std::string decompress_rtf(std::string_view data) {
    if (data.size() < RTF_HEADER) throw std::runtime_error("cabecera incompleta");
    // The first field does not count its own four bytes, hence the addition. Widening first keeps
    // a huge value from wrapping where size_t has 64 bits.
    const std::size_t end = std::size_t{u32_le(data, 0)} + 4;
    const std::uint32_t raw_size = u32_le(data, 4);
    const std::uint32_t magic = u32_le(data, 8);
    // The lower bound keeps the subtraction below from going negative. Bytes beyond the declared
    // end are ignored.
    if (end < RTF_HEADER || end > data.size()) throw std::runtime_error("tamaño incorrecto");
    const std::string_view payload = data.substr(RTF_HEADER, end - RTF_HEADER);
    if (magic == MAGIC_UNCOMPRESSED) return std::string(payload.substr(0, raw_size));
    if (magic != MAGIC_COMPRESSED) throw std::runtime_error("tipo de compresión desconocido");
    if (rtf_crc(payload) != u32_le(data, 12)) throw std::runtime_error("CRC incorrecto");
    return lzfu_expand(payload);
}

// --- HTML encapsulated in RTF (MS-OXRTFEX) ---

namespace {

// Destinations whose text is never part of the document.
bool is_ignored_destination(std::string_view word) {
    static constexpr std::array<std::string_view, 12> kinds = {
        "fonttbl", "colortbl", "stylesheet", "info",    "pict",      "object",
        "header",  "footer",   "listtable",  "rsidtbl", "generator", "listoverridetable"};
    return std::find(kinds.begin(), kinds.end(), word) != kinds.end();
}

std::optional<char32_t> symbol_for(std::string_view word) {
    static const std::map<std::string_view, char32_t> symbols = {
        {"lquote", U'\u2018'}, {"rquote", U'\u2019'}, {"ldblquote", U'\u201C'}, {"rdblquote", U'\u201D'},
        {"emdash", U'\u2014'}, {"endash", U'\u2013'}, {"bullet", U'\u2022'},    {"tab", U'\t'},
        {"par", U'\n'},        {"line", U'\n'}};
    const auto found = symbols.find(word);
    if (found == symbols.end()) return std::nullopt;
    return found->second;
}

// Walks the RTF once: the text of \htmltag groups and the text outside \htmlrtf
// spans is the HTML; everything else is RTF-only formatting.
class HtmlExtractor {
public:
    explicit HtmlExtractor(std::string_view rtf) : lexer_(rtf) {}

    std::string run() {
        while (const auto token = lexer_.next()) step(*token);
        // Bytes at the very end of the text have no later token to flush them.
        flush_bytes();
        return out_;
    }

private:
    struct State {
        bool hidden = false;  // ignored destination or \htmlrtf span
        bool destination = false;
        int unicode_skip = 1;
    };

    void step(const rtf::Token& token) {
        switch (token.kind) {
            case rtf::TokenKind::group_open:
                flush_bytes();
                groups_.open(state_);
                // Stays set until the first token that is not \*, so that apply() can tell a word
                // that names the group's destination from one in the middle of it.
                group_start_ = true;
                starred_ = false;
                return;
            case rtf::TokenKind::group_close:
                flush_bytes();
                groups_.close(state_);
                return;
            case rtf::TokenKind::word: apply(token.text, token.has_param, token.param); break;
            // Returns past the reset below, because \* must leave group_start_ set; the other
            // symbols clear it themselves.
            case rtf::TokenKind::symbol: return control_symbol(token.text.front());
            case rtf::TokenKind::byte: hex_byte(static_cast<char>(token.param)); break;
            case rtf::TokenKind::text: text(token.text); break;
            case rtf::TokenKind::binary: break;  // embedded objects, never HTML
        }
        group_start_ = false;
    }

    // Each byte of a plain run is one character; any other token is a single one.
    void text(std::string_view run) {
        const std::size_t length = static_cast<unsigned char>(run.front()) < 0x80 ? 1 : run.size();
        for (; !run.empty(); run.remove_prefix(length)) character(run.substr(0, length));
    }

    void character(std::string_view ch) {
        const char c = ch.front();
        // Raw line breaks in RTF source are not text. They are dropped before the fallback count,
        // which they must not use up.
        if (c == '\r' || c == '\n') return;
        if (consume_fallback()) return;
        if (static_cast<unsigned char>(c) < 0x80) return emit(static_cast<char32_t>(c));
        if (!state_.hidden) bytes_ += ch;
    }

    void control_symbol(char symbol) {
        if (symbol == '*') {
            starred_ = true;
            return;
        }
        group_start_ = false;
        if (consume_fallback()) return;
        if (symbol == '\r' || symbol == '\n') return emit(U'\n');
        if (symbol == '~') return emit(U'\u00A0');
        if (symbol == '_') return emit(U'-');
        if (symbol == '{' || symbol == '}' || symbol == '\\') emit(static_cast<unsigned char>(symbol));
    }

    void apply(std::string_view word, bool has_param, int param) {
        if (group_start_ && starred_ && word == "htmltag") {
            state_.hidden = false;
        } else if (group_start_ && (starred_ || is_ignored_destination(word))) {
            state_.hidden = true;
            state_.destination = true;
        }
        if (word == "htmlrtf") {
            // \htmlrtf hides and \htmlrtf0 shows again, but not inside an ignored destination,
            // where showing would let font names and the like into the HTML.
            if (!state_.destination) state_.hidden = !(has_param && param == 0);
        } else if (word == "ansicpg" && has_param) {
            codepage_ = param;
        } else if (word == "uc" && has_param) {
            state_.unicode_skip = param;
        } else if (word == "u" && has_param) {
            // RTF writes this parameter as a signed 16-bit number: -4051 stands for 61485.
            unicode(param < 0 ? param + 65536 : param);
        } else if (const auto symbol = symbol_for(word)) {
            if (!consume_fallback()) emit(*symbol);
        }
    }

    void hex_byte(char byte) {
        // The fallback is counted even in hidden text, so the test for it goes first.
        if (consume_fallback() || state_.hidden) return;
        bytes_ += byte;
    }

    void unicode(int cp) {
        if (!state_.hidden) {
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                high_surrogate_ = static_cast<char32_t>(cp);
            } else if (cp >= 0xDC00 && cp <= 0xDFFF && high_surrogate_) {
                // D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The high half
                // alone emits nothing and waits in high_surrogate_.
                emit(0x10000 + ((high_surrogate_ - 0xD800) << 10) + (cp - 0xDC00));
                high_surrogate_ = 0;
            } else {
                emit(static_cast<char32_t>(cp));
            }
        }
        fallback_left_ = state_.unicode_skip;
    }

    // The characters that follow \uN stand in for it in readers without Unicode.
    bool consume_fallback() {
        if (fallback_left_ == 0) return false;
        --fallback_left_;
        return true;
    }

    void emit(char32_t cp) {
        if (state_.hidden) return;
        // Earlier bytes have to be decoded first, or this character would land ahead of them.
        flush_bytes();
        append_utf8(out_, cp);
    }

    void flush_bytes() {
        if (bytes_.empty()) return;
        // Decoding waits for the whole run because a character may take several bytes in some code
        // pages. If the declared page yields nothing, UTF-8 or 1252 is used.
        out_ += decode_codepage(bytes_, codepage_).value_or(decode_utf8_or_1252(bytes_));
        bytes_.clear();
    }

    rtf::Lexer lexer_;
    State state_;
    rtf::GroupStack<State> groups_;
    bool group_start_ = false;
    bool starred_ = false;
    int fallback_left_ = 0;
    char32_t high_surrogate_ = 0;
    int codepage_ = MSG_DEFAULT_CODEPAGE;
    std::string bytes_;
    std::string out_;
};

}  // namespace

std::optional<std::string> html_from_rtf(std::string_view rtf) {
    // Outlook declares the encapsulation among the first control words of the header.
    if (rtf.substr(0, 512).find("\\fromhtml1") == std::string_view::npos) return std::nullopt;
    return HtmlExtractor(rtf).run();
}

}  // namespace tolvane
