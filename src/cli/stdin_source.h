// Standard input saved whole to a private file named "stdin", so that it is detected
// by content and converted like any file, then removed with its folder.
#pragma once
#include <filesystem>

#include "core/temp_folder.h"

namespace tolvane::cli {

class StdinSource {
public:
    StdinSource();
    const std::filesystem::path& path() const { return path_; }

private:
    TempFolder folder_;
    std::filesystem::path path_;
};

}  // namespace tolvane::cli
