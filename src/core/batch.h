// Internals of the folder and ZIP batches that deserve tests of their own.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/converter.h"

namespace tolvane {

// A file of a batch: where it is, and its path relative to the batch folder.
struct BatchFile {
    fs::path path;
    fs::path rel;
    // Set for a file known to fail before it is read (an archive member that could not
    // be extracted): the batch records it as failed with this message and goes on.
    std::string failure = {};
};

// Converts the files (in any order; they are sorted into processing order) into the
// tree under out_dir. Reports name each source as shown_root joined with its relative
// path. The engine behind every folder, archive and list batch.
std::vector<fs::path> _run_batch(std::vector<BatchFile> files, const fs::path& out_dir,
                                 const fs::path& shown_root, std::string_view ocr_mode,
                                 const ProgressCallback& progress, const BatchOptions& options);

// The threads that `jobs` asks for: itself, or one per core for 0.
unsigned _batch_threads(unsigned jobs);

// Where an archive member named `name` goes below the extraction folder: "/" and "\"
// both separate; drive and UNC prefixes, empty, "." and ".." parts are dropped; the
// characters Windows refuses become "_" and trailing dots and blanks go. Empty when
// nothing is left.
std::filesystem::path _safe_member_path(std::string_view name);

}  // namespace tolvane
