// Folder, ZIP and file-list batches: every convertible file into a tree that mirrors
// the source tree, on one or more threads, with a report per file.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/formats/formats.h"
#include "core/stop.h"

namespace tolvane {

namespace fs = std::filesystem;

// What a batch did with one file; reported in processing order.
struct BatchFileReport {
    fs::path source;  // as the user knows it: inside the archive for ZIP members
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

// Every convertible file below `folder`, or inside the archive, into a tree under
// out_dir that mirrors the source tree. Never return an empty list.
std::vector<fs::path> convert_folder(const fs::path& folder, const fs::path& out_dir,
                                     std::string_view ocr_mode = "auto",
                                     const ProgressCallback& progress = {}, const BatchOptions& options = {});
std::vector<fs::path> convert_zip(const fs::path& zip_path, const fs::path& out_dir,
                                  std::string_view ocr_mode = "auto", const ProgressCallback& progress = {},
                                  const BatchOptions& options = {});
// The given files as one batch, each mirrored below out_dir by its path relative to
// `root`; a file outside `root` refuses the whole list before anything is converted.
std::vector<fs::path> convert_file_list(const std::vector<fs::path>& files, const fs::path& root,
                                        const fs::path& out_dir, std::string_view ocr_mode,
                                        const ProgressCallback& progress, const BatchOptions& options);

// One report record as a single line of JSON, without the line end.
std::string batch_report_json(const BatchFileReport& record);

// Where an archive member named `name` goes below the extraction folder: "/" and "\"
// both separate; drive and UNC prefixes, empty, "." and ".." parts are dropped; the
// characters Windows refuses become "_" and trailing dots and blanks go. Empty when
// nothing is left.
std::filesystem::path _safe_member_path(std::string_view name);

}  // namespace tolvane
