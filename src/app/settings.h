// The window's one remembered setting, the UI language, kept in a small JSON file in
// the program's per-user folder.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace tolvane {

// "tolvane/settings.json" under LOCALAPPDATA, or under the home folder when that
// variable is unset or empty. Creates the folder on every call; failures throw.
std::filesystem::path _settings_path();
// The same path, creating nothing: for telling the user where saving failed.
std::filesystem::path settings_location();

// "en" or "es"; "en" whenever nothing usable can be read. Never throws.
std::string load_language();

// Writes the normalised code, replacing the whole file. Failures throw.
void save_language(std::string_view lang);

}  // namespace tolvane
