// Web pages fetched over HTTP(S).
#include "core/formats/converters.h"

namespace tolvane {

ConversionResult convert_url(const std::string&, const fs::path&, const ProgressCallback&) {
    throw std::runtime_error("Esta versión todavía no convierte páginas web.");
}

}  // namespace tolvane
