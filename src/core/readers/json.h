// JSON syntax checking and pretty-printing over our one reader (json_reader.h), so that
// detection accepts exactly what the converter converts; iterative (deep nesting
// cannot overflow the stack), NaN and Infinity accepted, numbers kept as their text.
#pragma once
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tolvane {

struct JsonReadError;

// A reading error with its place: "Número no válido. (línea 2, columna 7)".
std::string json_error_text(std::string_view text, const JsonReadError& error);

// Absent when `text` is one JSON document (surrounding white space allowed);
// otherwise a description of the first error and where it is.
std::optional<std::string> json_syntax_error(std::string_view text);

// A document that cannot be read: a syntax error (the parser's message, as
// json_syntax_error gives it) or nesting deeper than the writer accepts.
class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Deepest nesting of arrays and objects that json_pretty accepts: every level
// indents each line below it, so the output grows with the square of the depth.
inline constexpr std::size_t JSON_MAX_DEPTH = 1000;

// Parses one JSON document (UTF-8, NaN and Infinity allowed) and writes it back with
// two-space indentation. Members keep their source order; a repeated key keeps its
// first place and its last value. Integers are copied digit for digit (-0 gives 0),
// other numbers are written as the shortest text of their double (2.5, 1e-05),
// strings escape only the quote, the backslash and control characters.
// `name` (the file's, say) is named in the error when the nesting is too deep.
std::string json_pretty(std::string_view text, std::string_view name = {});

}  // namespace tolvane
