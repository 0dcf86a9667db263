// Fuzz target: the JSON syntax check and the pretty-printer.
#include "core/readers/json.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = tolvane::fuzz::as_text(data, size);
    tolvane::json_syntax_error(text);
    try {
        tolvane::json_pretty(text);
    } catch (const std::exception&) {
    }
    return 0;
}
