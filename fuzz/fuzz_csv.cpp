// Fuzz target: the delimited-text reader, with a comma and with a tab.
#include "core/readers/csv.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = tolvane::fuzz::as_text(data, size);
    for (const char delimiter : {',', '\t'}) {
        try {
            tolvane::read_csv(text, delimiter);
        } catch (const std::exception&) {
        }
    }
    return 0;
}
