// Folder and ZIP batches: many files into a mirrored output tree.
#include "core/converter.h"

namespace tolvane {

std::vector<fs::path> convert_folder(const fs::path&, const fs::path&, std::string_view,
                                     const ProgressCallback&) {
    throw std::runtime_error("Esta versión todavía no convierte carpetas.");
}

std::vector<fs::path> convert_zip(const fs::path&, const fs::path&, std::string_view,
                                  const ProgressCallback&) {
    throw std::runtime_error("Esta versión todavía no convierte archivos ZIP.");
}

}  // namespace tolvane
