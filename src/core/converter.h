// The public conversion entry: routes a source to the single-file, batch or web-page
// road and returns what it wrote.
#pragma once
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/batch.h"
#include "core/formats/converters.h"
#include "core/formats/formats.h"
#include "core/markdown_out.h"

namespace tolvane {

namespace fs = std::filesystem;

// One path for a single file or web page, a list for a folder or ZIP batch.
using ConvertOutput = std::variant<fs::path, std::vector<fs::path>>;

inline constexpr const char* APP_VERSION = TOLVANE_VERSION;

// Everything convert_to_markdown can be asked beyond source, output and OCR mode.
struct ConvertOptions {
    BatchOptions batch;  // folders and ZIP archives
    // Single files and web pages: replaces the title the document gives.
    std::optional<std::string> title;
    // Single files and web pages: the Markdown is written here instead of to a file. The
    // output path is still worked out, and places the pictures and their links.
    std::ostream* markdown_stream = nullptr;
    WebLimits web;  // web pages
};

// A file, folder, ZIP archive or http(s) address converted; returns what was written.
ConvertOutput convert_to_markdown(std::string_view source, std::optional<std::string> output = std::nullopt,
                                  std::string_view ocr_mode = "auto", const ProgressCallback& progress = {},
                                  const ConvertOptions& options = {});
// convert_to_markdown with batch options for a folder or ZIP source; the stop flag
// applies to every source.
ConvertOutput convert_to_markdown(std::string_view source, std::optional<std::string> output,
                                  std::string_view ocr_mode, const ProgressCallback& progress,
                                  const BatchOptions& options);
fs::path pdf_to_markdown(std::string_view pdf_path, std::optional<std::string> md_path = std::nullopt,
                         std::string_view ocr_mode = "auto", const ProgressCallback& progress = {});

// The folder that a batch of `source` (a folder or a ZIP archive) writes into: the
// output when one is given, else "_markdown" inside the folder, or inside a folder
// named after the archive.
fs::path batch_output_folder(std::string_view source, const std::optional<std::string>& output);

// What a conversion wrote, with the converter's record when it was a single file or web
// page (title, author, date, format, pictures), for callers that show more than paths.
struct DetailedOutput {
    ConvertOutput output;
    std::optional<ConversionResult> single;
};
DetailedOutput convert_with_result(std::string_view source, std::optional<std::string> output,
                                   std::string_view ocr_mode, const ProgressCallback& progress,
                                   const ConvertOptions& options);

}  // namespace tolvane
