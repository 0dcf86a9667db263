// Internals of the folder and ZIP batches that deserve tests of their own.
#pragma once
#include <filesystem>
#include <string_view>

namespace tolvane {

// Where an archive member named `name` goes below the extraction folder: "/" and "\"
// both separate; drive and UNC prefixes, empty, "." and ".." parts are dropped; the
// characters Windows refuses become "_" and trailing dots and blanks go. Empty when
// nothing is left.
std::filesystem::path _safe_member_path(std::string_view name);

}  // namespace tolvane
