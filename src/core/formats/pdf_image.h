// Helpers of the PDF and image converters that callers and tests use directly.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace tolvane {

// Points every image link whose target names an existing file, or a file of the same
// name in `assets`, at that file relative to the Markdown file; other links stay as
// they are. Without an `assets` folder the text is returned unchanged.
std::string _normalize_asset_links(std::string_view markdown, const std::filesystem::path& md_path,
                                   const std::filesystem::path& assets);

}  // namespace tolvane
