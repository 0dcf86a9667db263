// Fuzz target: the RTF lexer through both of its readers, the RTF-to-text stripper and
// the extraction of HTML encapsulated in RTF (declared by \fromhtml1 in the header).
#include "core/readers/msg.h"
#include "core/readers/rtf.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view rtf = tolvane::fuzz::as_text(data, size);
    try {
        tolvane::rtf_to_text(rtf);
        tolvane::html_from_rtf("{\\rtf1\\fromhtml1 " + std::string(rtf));
    } catch (const std::exception&) {
    }
    return 0;
}
