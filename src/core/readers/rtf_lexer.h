// RTF split into tokens: group marks, control words and symbols, \'hh bytes, text and
// \bin data. Every reader of RTF goes through it, so all of them meet hostile input
// (endless nesting, endless numbers, binary data full of braces) with the same limits.
#pragma once
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace tolvane::rtf {

enum class TokenKind {
    group_open,
    group_close,
    word,    // \name or \nameN; `text` is the name
    symbol,  // \ and one character that is not a letter; `text` is that character
    byte,    // \'hh; `param` is the byte's value
    text,    // one character, or a run of plain ASCII (no control characters, \, { or })
    binary,  // the data after \binN, which may hold any byte
};

struct Token {
    TokenKind kind = TokenKind::text;
    std::string_view text;
    bool has_param = false;
    int param = 0;  // clamped to int: a longer number saturates instead of overflowing
};

// One pass over the markup; a UTF-8 byte order mark at the start is skipped. A text
// character is a whole UTF-8 sequence when the bytes form one, else a single byte.
class Lexer {
public:
    explicit Lexer(std::string_view rtf);
    std::optional<Token> next();

private:
    Token control();
    Token control_word();
    Token text();

    std::string_view in_;
    std::size_t pos_ = 0;
};

// Nesting beyond this depth is counted but its states are not kept.
constexpr std::size_t MAX_GROUP_DEPTH = 1024;

// The saved states of the open groups: `open` keeps the state a group starts from,
// `close` brings it back. Groups opened beyond MAX_GROUP_DEPTH keep nothing and give
// nothing back, so hostile nesting costs neither stack nor unbounded memory.
template <class State>
class GroupStack {
public:
    void open(const State& current) {
        if (saved_.size() < MAX_GROUP_DEPTH)
            saved_.push_back(current);
        else
            ++overflow_;
    }
    void close(State& current) {
        if (overflow_ > 0) {
            --overflow_;
        } else if (!saved_.empty()) {
            current = saved_.back();
            saved_.pop_back();
        }
    }

private:
    std::vector<State> saved_;
    std::size_t overflow_ = 0;
};

}  // namespace tolvane::rtf
