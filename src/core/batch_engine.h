// The batch engine behind every folder, archive and list batch.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/batch.h"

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

}  // namespace tolvane
