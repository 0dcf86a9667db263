// Path helpers: UTF-8 conversion, resolution of user-typed paths, comparison without
// regard to letter case (as Windows compares), and the native display form.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

namespace fs = std::filesystem;

fs::path path_from_utf8(std::string_view s);
std::string path_to_utf8(const fs::path& p);
// Native form for messages: backslashes on Windows, slashes elsewhere.
std::string display_path(const fs::path& p);
std::string file_name_utf8(const fs::path& p);
// Components joined by "/" whatever the system.
std::string generic_utf8(const fs::path& p);

// Leading tilde expanded, made absolute against the current folder, normalised and
// symbolic links resolved where they exist. The empty text names the current folder.
fs::path resolve_user_path(std::string_view text);
// Absolute, normalised, symbolic links followed where they exist.
fs::path resolve_path(const fs::path& p);

bool same_path(const fs::path& a, const fs::path& b);
// When `p` lies inside `folder` at any depth, its path relative to the folder, keeping
// the letter case of `p`. Both are expected resolved.
std::optional<fs::path> relative_inside(const fs::path& p, const fs::path& folder);

}  // namespace tolvane
