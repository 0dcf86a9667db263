#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "core/readers/json.h"

namespace tolvane {

namespace {

constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseNanAndInfFlag |
                            rapidjson::kParseNumbersAsStringsFlag;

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

}  // namespace

std::optional<std::string> json_syntax_error(std::string_view text) {
    // RapidJSON reads a NUL as the end of input; JSON never allows a raw NUL.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        return std::string("Invalid character.") + position(text, nul);
    rapidjson::MemoryStream ms(text.data(), text.size());
    rapidjson::BaseReaderHandler<> handler;
    rapidjson::Reader reader;
    const rapidjson::ParseResult ok = reader.Parse<kFlags>(ms, handler);
    if (ok) return std::nullopt;
    return std::string(rapidjson::GetParseError_En(ok.Code())) + position(text, ok.Offset());
}

}  // namespace tolvane
