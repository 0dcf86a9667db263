// Fuzz target: compressed RTF (LZFu) and the HTML that Outlook encapsulates in RTF.
#include "core/readers/msg.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = tolvane::fuzz::as_text(data, size);
    try {
        tolvane::html_from_rtf(tolvane::decompress_rtf(bytes));
    } catch (const std::runtime_error&) {
    }
    tolvane::html_from_rtf(bytes);
    return 0;
}
