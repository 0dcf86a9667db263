// The public conversion entry: routes a source to the single-file, batch or web-page
// road and returns what it wrote.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/formats/formats.h"
#include "core/markdown_out.h"

namespace tolvane {

namespace fs = std::filesystem;

// One path for a single file or web page, a list for a folder or ZIP batch.
using ConvertOutput = std::variant<fs::path, std::vector<fs::path>>;

inline constexpr const char* APP_VERSION = TOLVANE_VERSION;

ConvertOutput convert_to_markdown(std::string_view source,
                                  std::optional<std::string> output = std::nullopt,
                                  std::string_view ocr_mode = "auto",
                                  const ProgressCallback& progress = {});
fs::path pdf_to_markdown(std::string_view pdf_path,
                         std::optional<std::string> md_path = std::nullopt,
                         std::string_view ocr_mode = "auto",
                         const ProgressCallback& progress = {});

// Batches: every convertible file below `folder`, or inside the archive, into a tree
// under out_dir that mirrors the source tree. Never return an empty list.
std::vector<fs::path> convert_folder(const fs::path& folder, const fs::path& out_dir,
                                     std::string_view ocr_mode = "auto",
                                     const ProgressCallback& progress = {});
std::vector<fs::path> convert_zip(const fs::path& zip_path, const fs::path& out_dir,
                                  std::string_view ocr_mode = "auto",
                                  const ProgressCallback& progress = {});

}  // namespace tolvane
