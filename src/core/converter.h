// The public conversion entry: routes a source to the single-file, batch or web-page
// road and returns what it wrote.
#pragma once
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/formats/formats.h"
#include "core/markdown_out.h"
#include "core/stop.h"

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

// The folder that a batch of `source` (a folder or a ZIP archive) writes into: the
// output when one is given, else "_markdown" inside the folder, or inside a folder
// named after the archive.
fs::path batch_output_folder(std::string_view source, const std::optional<std::string>& output);

// Batches: every convertible file below `folder`, or inside the archive, into a tree
// under out_dir that mirrors the source tree. Never return an empty list.
std::vector<fs::path> convert_folder(const fs::path& folder, const fs::path& out_dir,
                                     std::string_view ocr_mode = "auto",
                                     const ProgressCallback& progress = {});
std::vector<fs::path> convert_zip(const fs::path& zip_path, const fs::path& out_dir,
                                  std::string_view ocr_mode = "auto",
                                  const ProgressCallback& progress = {});

// ---- batches at scale: worker threads, shards, reports, resumable runs ----

// What a batch did with one file; reported in processing order.
struct BatchFileReport {
    fs::path source;     // as the user knows it: inside the archive for ZIP members
    fs::path target;
    std::string kind;    // empty when the file's type could not be told
    std::string status;  // "ok", "skipped" or "error"
    std::string message;
    double seconds = 0;
};
using BatchReportSink = std::function<void(const BatchFileReport&)>;

// How a batch runs. The defaults convert every file one after another on the
// caller's thread; any other setting gives the same files, bytes, list and errors.
struct BatchOptions {
    unsigned jobs = 1;  // worker threads; 0 for one per core
    // Of the batch's targets, in processing order, only those whose 1-based position
    // is shard modulo shard_count, so that shard_count processes share one batch.
    unsigned shard = 1;
    unsigned shard_count = 1;
    // A target newer than its sources is kept as it is (and still listed).
    bool skip_existing = false;
    BatchReportSink report;  // called on the caller's thread
    // Set from another thread to end the conversion at its next page, file or archive
    // member with ConversionStopped; what was finished before stays written.
    const StopFlag* stop = nullptr;
};

std::vector<fs::path> convert_folder(const fs::path& folder, const fs::path& out_dir,
                                     std::string_view ocr_mode, const ProgressCallback& progress,
                                     const BatchOptions& options);
std::vector<fs::path> convert_zip(const fs::path& zip_path, const fs::path& out_dir,
                                  std::string_view ocr_mode, const ProgressCallback& progress,
                                  const BatchOptions& options);
// The given files as one batch, each mirrored below out_dir by its path relative to
// `root`; a file outside `root` refuses the whole list before anything is converted.
std::vector<fs::path> convert_file_list(const std::vector<fs::path>& files, const fs::path& root,
                                        const fs::path& out_dir, std::string_view ocr_mode,
                                        const ProgressCallback& progress,
                                        const BatchOptions& options);
// convert_to_markdown with batch options for a folder or ZIP source; the stop flag
// applies to every source.
ConvertOutput convert_to_markdown(std::string_view source, std::optional<std::string> output,
                                  std::string_view ocr_mode, const ProgressCallback& progress,
                                  const BatchOptions& options);
// Everything convert_to_markdown can be asked beyond source, output and OCR mode.
struct ConvertOptions {
    BatchOptions batch;  // folders and ZIP archives
    // Single files and web pages: replaces the title the document gives.
    std::optional<std::string> title;
    // Single files and web pages: the Markdown is written here instead of to a file. The
    // output path is still worked out, and places the pictures and their links.
    std::ostream* markdown_stream = nullptr;
};
ConvertOutput convert_to_markdown(std::string_view source, std::optional<std::string> output,
                                  std::string_view ocr_mode, const ProgressCallback& progress,
                                  const ConvertOptions& options);
// What a conversion wrote, with the converter's record when it was a single file or web
// page (title, author, date, format, pictures), for callers that show more than paths.
struct DetailedOutput {
    ConvertOutput output;
    std::optional<ConversionResult> single;
};
DetailedOutput convert_with_result(std::string_view source, std::optional<std::string> output,
                                   std::string_view ocr_mode, const ProgressCallback& progress,
                                   const ConvertOptions& options);

// One report record as a single line of JSON, without the line end.
std::string batch_report_json(const BatchFileReport& record);

}  // namespace tolvane
