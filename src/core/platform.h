// The few facts that differ between operating systems: the home folder, environment
// variables and the process's temporary folder.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::platform {

std::filesystem::path home_folder();
// The variable's value; absent when unset.
std::optional<std::string> env(const char* name);
// Sets the variable for this process (and the libraries it loads).
void set_env(const char* name, const std::string& value);
std::filesystem::path temp_folder();

// Folders where this system usually installs Tesseract's language data, best first.
std::vector<std::filesystem::path> tessdata_folders();
// Gives `to` the access and modification times of `from`.
void copy_file_times(const std::filesystem::path& from, const std::filesystem::path& to);
// OpenMP parallel regions started by the calling thread from now on run on that thread
// alone, as OMP_THREAD_LIMIT=1 would make them (the variable itself is read only when
// the OpenMP runtime loads, before any code of ours runs).
void single_thread_parallel_regions();
// Keeps memory the program frees for its next use instead of handing it back to the
// system at once. Call first thing in main.
void retain_freed_memory();

}  // namespace tolvane::platform
