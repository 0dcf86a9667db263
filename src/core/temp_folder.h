// A private folder in the system's temporary folder, removed with everything in it when
// its owner goes, however the work in it ends.
#pragma once
#include <filesystem>
#include <string_view>

namespace tolvane {

class TempFolder {
public:
    // Created readable by this user only, named `prefix` and a random tag.
    explicit TempFolder(std::string_view prefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace tolvane
