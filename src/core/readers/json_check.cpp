/*
 * Checks JSON syntax by running the shared reader with a handler that discards its events, and
 * turns the reader's error offset into a readable line and column.
 */
#include "core/readers/json.h"
#include "core/readers/json_reader.h"

namespace tolvane {

namespace {

std::string position(std::string_view text, std::size_t offset) {
    std::size_t line = 1, col = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            col = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++col;
        }
    }
    return " (línea " + std::to_string(line) + ", columna " + std::to_string(col) + ")";
}

// Accepts every event: only the syntax is in question.
struct AnyDocument {
    bool Null() { return true; }
    bool Bool(bool) { return true; }
    bool Number(std::string_view) { return true; }
    bool String(std::string_view) { return true; }
    bool Key(std::string_view) { return true; }
    bool StartObject() { return true; }
    bool EndObject() { return true; }
    bool StartArray() { return true; }
    bool EndArray() { return true; }
};

}  // namespace

std::string json_error_text(std::string_view text, const JsonReadError& error) {
    return error.message + position(text, error.offset);
}

std::optional<std::string> json_syntax_error(std::string_view text) {
    AnyDocument any;
    const auto error = read_json(text, any);
    if (!error) return std::nullopt;
    return json_error_text(text, *error);
}

}  // namespace tolvane
