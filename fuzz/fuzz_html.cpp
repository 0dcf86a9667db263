// Fuzz target: the HTML-to-Markdown writer, with a page address so that links resolve.
#include "core/gfm/html_md.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        tolvane::html_to_gfm(tolvane::fuzz::as_text(data, size), "https://example.com/a/b.html");
    } catch (const tolvane::HtmlNestingError&) {
    }
    return 0;
}
