// Our JSON reader: one pass over a UTF-8 text that hands its events to a handler, with
// no recursion, so that the type check and the converter accept exactly the same
// documents. Beyond RFC 8259 it reads NaN, Inf and Infinity (signed), numbers past the
// range of a double (the writer makes them infinite or zero) and escapes that name a
// lone UTF-16 surrogate, which it hands on as the three bytes of that code point.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace tolvane {

struct JsonReadError {
    std::string message;  // Spanish, without the position
    std::size_t offset = 0;
};

namespace json_detail {

inline bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

class Cursor {
public:
    explicit Cursor(std::string_view text) : s_(text) {}

    std::size_t at() const { return at_; }
    bool done() const { return at_ >= s_.size(); }
    char peek() const { return done() ? '\0' : s_[at_]; }
    void skip_ws() {
        while (!done() && is_ws(s_[at_])) ++at_;
    }
    bool take(char c) {
        if (peek() != c || done()) return false;
        ++at_;
        return true;
    }
    bool take_word(std::string_view word) {
        if (s_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    // A number's text as written; false (with the cursor left on the fault) when it is none.
    bool number(std::string_view& raw) {
        const std::size_t start = at_;
        take('-');
        if (take_word("NaN") || take_word("Infinity") || take_word("Inf")) {
            raw = s_.substr(start, at_ - start);
            return true;
        }
        if (take('0')) {
        } else if (is_digit(peek())) {
            while (is_digit(peek())) ++at_;
        } else {
            return false;
        }
        if (take('.') && !digits()) return false;
        if (take('e') || take('E')) {
            if (!take('+')) take('-');
            if (!digits()) return false;
        }
        raw = s_.substr(start, at_ - start);
        return true;
    }

    // The string that starts at the opening quote, escapes decoded, into `out`.
    std::optional<JsonReadError> string(std::string& out) {
        out.clear();
        ++at_;  // the opening quote
        for (;;) {
            const std::size_t run = at_;
            while (!done() && s_[at_] != '"' && s_[at_] != '\\' &&
                   static_cast<unsigned char>(s_[at_]) >= 0x20)
                ++at_;
            out.append(s_.substr(run, at_ - run));
            if (done()) return JsonReadError{"Falta la comilla que cierra la cadena.", at_};
            const char c = s_[at_];
            if (c == '"') {
                ++at_;
                return std::nullopt;
            }
            if (c != '\\') return JsonReadError{"Carácter de control sin escapar en una cadena.", at_};
            if (auto err = escape(out)) return err;
        }
    }

private:
    bool digits() {
        if (!is_digit(peek())) return false;
        while (is_digit(peek())) ++at_;
        return true;
    }

    std::optional<unsigned> hex4() {
        if (at_ + 4 > s_.size()) return std::nullopt;
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hex_digit(s_[at_ + static_cast<std::size_t>(i)]);
            if (d < 0) return std::nullopt;
            v = v * 16 + static_cast<unsigned>(d);
        }
        at_ += 4;
        return v;
    }

    std::optional<JsonReadError> escape(std::string& out) {
        const std::size_t start = at_++;
        const char e = peek();
        ++at_;
        switch (e) {
            case '"': out += '"'; return std::nullopt;
            case '\\': out += '\\'; return std::nullopt;
            case '/': out += '/'; return std::nullopt;
            case 'b': out += '\b'; return std::nullopt;
            case 'f': out += '\f'; return std::nullopt;
            case 'n': out += '\n'; return std::nullopt;
            case 'r': out += '\r'; return std::nullopt;
            case 't': out += '\t'; return std::nullopt;
            case 'u': break;
            default: return JsonReadError{"Secuencia de escape no válida en una cadena.", start};
        }
        auto cp = hex4();
        if (!cp) return JsonReadError{"Secuencia \\u no válida en una cadena.", start};
        // A high surrogate joins the low one that follows it; alone, either is kept as it is.
        if (*cp >= 0xD800 && *cp <= 0xDBFF && s_.substr(at_, 2) == "\\u") {
            const std::size_t back = at_;
            at_ += 2;
            const auto low = hex4();
            if (low && *low >= 0xDC00 && *low <= 0xDFFF)
                cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
            else
                at_ = back;
        }
        append_utf8(out, *cp);  // a lone surrogate gets the three bytes of its code point
        return std::nullopt;
    }

    std::string_view s_;
    std::size_t at_ = 0;
};

}  // namespace json_detail

// Reads one JSON document (surrounding white space allowed) and hands `handler` its
// events: Null(), Bool(bool), Number(raw text), String(text), Key(text), StartObject(),
// EndObject(), StartArray(), EndArray(). A handler that answers false stops the reading
// with the error "stopped". Absent when the whole text is one document.
template <class Handler>
std::optional<JsonReadError> read_json(std::string_view text, Handler& handler) {
    using namespace json_detail;
    enum class Open : char { array, object };
    enum class Want { value, key, after };
    Cursor c(text);
    std::vector<Open> open;
    std::string buffer;
    const auto fail = [&](const char* message) { return JsonReadError{message, c.at()}; };
    const JsonReadError stopped{"stopped", 0};
    c.skip_ws();
    if (c.done()) return fail("El documento está vacío.");
    for (Want want = Want::value;;) {
        c.skip_ws();
        if (want == Want::key) {
            if (c.peek() != '"' || c.done()) return fail("Falta el nombre de un miembro del objeto.");
            if (auto err = c.string(buffer)) return err;
            if (!handler.Key(std::string_view(buffer))) return stopped;
            c.skip_ws();
            if (!c.take(':')) return fail("Falta «:» tras el nombre de un miembro del objeto.");
            want = Want::value;
            continue;
        }
        if (want == Want::after) {
            if (open.empty()) {
                if (!c.done()) return fail("Sobra texto tras el documento.");
                return std::nullopt;
            }
            const bool object = open.back() == Open::object;
            if (c.take(',')) {
                want = object ? Want::key : Want::value;
            } else if (c.take(object ? '}' : ']')) {
                open.pop_back();
                if (!(object ? handler.EndObject() : handler.EndArray())) return stopped;
            } else {
                return fail(object ? "Falta «,» o «}» tras un miembro del objeto."
                                   : "Falta «,» o «]» tras un elemento de la lista.");
            }
            continue;
        }
        want = Want::after;
        const char ch = c.done() ? '\0' : c.peek();
        if (ch == '{' || ch == '[') {
            c.take(ch);
            const bool object = ch == '{';
            if (!(object ? handler.StartObject() : handler.StartArray())) return stopped;
            c.skip_ws();
            if (c.take(object ? '}' : ']')) {
                if (!(object ? handler.EndObject() : handler.EndArray())) return stopped;
                continue;
            }
            open.push_back(object ? Open::object : Open::array);
            want = object ? Want::key : Want::value;
        } else if (ch == '"') {
            if (auto err = c.string(buffer)) return err;
            if (!handler.String(std::string_view(buffer))) return stopped;
        } else if (c.take_word("true")) {
            if (!handler.Bool(true)) return stopped;
        } else if (c.take_word("false")) {
            if (!handler.Bool(false)) return stopped;
        } else if (c.take_word("null")) {
            if (!handler.Null()) return stopped;
        } else if (ch == '-' || is_digit(ch) || ch == 'N' || ch == 'I') {
            std::string_view raw;
            if (!c.number(raw)) return fail("Número no válido.");
            if (!handler.Number(raw)) return stopped;
        } else {
            return fail(c.done() ? "Falta un valor al final del documento." : "Valor no válido.");
        }
    }
}

}  // namespace tolvane
