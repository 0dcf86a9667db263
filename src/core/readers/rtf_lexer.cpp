/*
 * Cuts RTF markup into tokens in one forward pass, with pos_ as the only state. next() takes
 * braces itself, hands what follows a backslash to control() and leaves the rest to text(). Token
 * text is a view into the input, so the input must outlive the tokens.
 */
#include "core/readers/rtf_lexer.h"

#include <algorithm>
#include <cstdint>

#include "core/text.h"

namespace tolvane::rtf {

namespace {

// Control words are at most 32 letters; a longer name goes on as text.
constexpr std::size_t MAX_WORD_LETTERS = 32;
// Far above INT32_MAX, yet one more decimal digit on a value below it still fits in long long.
constexpr long long PARAM_SATURATION = 1LL << 40;

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_plain(char c) { return c >= 0x20 && c < 0x7F && c != '\\' && c != '{' && c != '}'; }

}  // namespace

Lexer::Lexer(std::string_view rtf) : in_(rtf) {
    if (in_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
}

std::optional<Token> Lexer::next() {
    while (pos_ < in_.size()) {
        const char c = in_[pos_];
        if (c == '{' || c == '}') {
            ++pos_;
            return Token{.kind = c == '{' ? TokenKind::group_open : TokenKind::group_close, .text = {}};
        }
        if (c != '\\') return text();
        ++pos_;
        // A backslash that ends the input yields no token.
        if (pos_ >= in_.size()) break;
        const Token token = control();
        // A \' without two hexadecimal digits stands for nothing.
        if (token.kind != TokenKind::symbol || token.text != "'") return token;
    }
    return std::nullopt;
}

Token Lexer::control() {
    if (is_letter(in_[pos_])) return control_word();
    const std::string_view symbol = in_.substr(pos_++, 1);
    if (symbol != "'") return Token{.kind = TokenKind::symbol, .text = symbol};
    int value = 0;
    for (int k = 0; k < 2; ++k) {
        const int d = pos_ < in_.size() ? hex_digit(in_[pos_]) : -1;
        // Digits already read stay consumed: in \'4g the 4 is lost and g comes out as text.
        if (d < 0) return Token{.kind = TokenKind::symbol, .text = symbol};
        value = value * 16 + d;
        ++pos_;
    }
    // \'e9 gives 14 * 16 + 9 = 233.
    return Token{.kind = TokenKind::byte, .text = {}, .has_param = true, .param = value};
}

Token Lexer::control_word() {
    const std::size_t start = pos_;
    while (pos_ < in_.size() && is_letter(in_[pos_]) && pos_ - start < MAX_WORD_LETTERS) ++pos_;
    Token token{.kind = TokenKind::word, .text = in_.substr(start, pos_ - start)};
    const std::size_t number = pos_;
    if (pos_ < in_.size() && in_[pos_] == '-') ++pos_;
    long long param = 0;
    for (; pos_ < in_.size() && is_digit(in_[pos_]); ++pos_) {
        // Once saturated, further digits are consumed but no longer counted, so they don't leak
        // into the text.
        if (param < PARAM_SATURATION) param = param * 10 + (in_[pos_] - '0');
        token.has_param = true;
    }
    param = std::min(param, static_cast<long long>(INT32_MAX));
    if (!token.has_param) pos_ = number;  // a lone '-' is text
    token.param = static_cast<int>(token.has_param && in_[number] == '-' ? -param : param);
    // Just one space belongs to the control word; a second one is text. For \bin it must go before
    // the data is measured.
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;
    if (token.text == "bin") {
        // A missing or negative length gives empty data, and one past the end stops at the end.
        const auto length =
            std::min<std::size_t>(static_cast<std::size_t>(std::max(token.param, 0)), in_.size() - pos_);
        token = Token{.kind = TokenKind::binary, .text = in_.substr(pos_, length)};
        pos_ += length;
    }
    return token;
}

Token Lexer::text() {
    const std::size_t start = pos_;
    const auto c = static_cast<unsigned char>(in_[pos_]);
    if (is_plain(in_[pos_])) {
        while (pos_ < in_.size() && is_plain(in_[pos_])) ++pos_;
    } else if (c >= 0x80) {
        std::size_t end = pos_;
        // U+FFFD also marks a failed decode, so it counts as a character only when its own three
        // bytes are there.
        const bool utf8 = next_cp(in_, end) != 0xFFFD || in_.substr(pos_, 3) == "\xEF\xBF\xBD";
        pos_ = utf8 ? end : pos_ + 1;
    } else {
        ++pos_;
    }
    return Token{.kind = TokenKind::text, .text = in_.substr(start, pos_ - start)};
}

}  // namespace tolvane::rtf
