// Fuzz target: archive member names made safe for extraction. Whatever the name, the
// result must stay below the extraction folder.
#include <cstdlib>

#include "core/batch.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path rel = tolvane::_safe_member_path(tolvane::fuzz::as_text(data, size));
    if (rel.has_root_name() || rel.has_root_directory()) std::abort();
    for (const auto& part : rel)
        if (part == ".." || part == "." || part.empty()) std::abort();
    return 0;
}
