// The few facts that differ between operating systems: the home folder, environment
// variables and the process's temporary folder.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace tolvane::platform {

std::filesystem::path home_folder();
// The variable's value; absent when unset.
std::optional<std::string> env(const char* name);
// Sets the variable for this process (and the libraries it loads).
void set_env(const char* name, const std::string& value);
std::filesystem::path temp_folder();

}  // namespace tolvane::platform
