// Fuzz target: the RTF-to-text stripper.
#include "core/readers/rtf.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        tolvane::rtf_to_text(tolvane::fuzz::as_text(data, size));
    } catch (const std::exception&) {
    }
    return 0;
}
