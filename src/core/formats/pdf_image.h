// Helpers of the PDF and image converters that callers and tests use directly.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "core/formats/formats.h"

namespace tolvane {

// The PDF converter with page work spread over `work.threads` threads and stopping
// between pages when asked.
ConversionResult _convert_pdf(const std::filesystem::path& path, const std::filesystem::path& md_path,
                              std::string_view ocr_mode, const ProgressCallback& progress,
                              const WorkOptions& work);

// Points every image link whose target names an existing file, or a file of the same
// name in `assets`, at that file relative to the Markdown file; other links stay as
// they are. Without an `assets` folder the text is returned unchanged.
std::string _normalize_asset_links(std::string_view markdown, const std::filesystem::path& md_path,
                                   const std::filesystem::path& assets);

}  // namespace tolvane
