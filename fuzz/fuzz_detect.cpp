// Fuzz target: content-based detection of a file, as the conversion entry calls it,
// with ZIP containers classified by their member names.
#include "core/detect.h"
#include "fuzz_support.h"

namespace {

tolvane::ConversionResult detect_only(const std::filesystem::path& path, const std::filesystem::path&,
                                      std::string_view, const tolvane::ProgressCallback&) {
    tolvane::detect_path(path);
    return {};
}

}  // namespace

TOLVANE_FUZZ_CONVERTER(detect_only, "archivo.bin")
