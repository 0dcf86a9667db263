// The few facts that differ between operating systems: the home folder, environment
// variables, the process's temporary folder, links in the file system, the signals
// that ask a program to stop and the loading of shared objects at run time.
#pragma once
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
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
// Keeps memory the program frees for its next use instead of handing it back to the
// system at once. Call first thing in main.
void retain_freed_memory();

// Whether the entry itself is a symbolic link, not what it names. On Windows every
// reparse point counts: symbolic links and junctions alike lead elsewhere.
bool is_link(const std::filesystem::path& path);
// A file created for writing that did not exist before: anything already of that name,
// a symbolic link included, makes it fail (null, with errno set), so nothing is ever
// written through a link planted there.
std::unique_ptr<std::filebuf> create_new_file(const std::filesystem::path& path);

// From now on Ctrl-C, a termination request (and on Windows the console's closing) set
// `flag` instead of ending the process at once, so that the conversion stops at its next
// step and cleans up after itself. A second request ends the process the usual way.
void stop_on_interrupt(std::atomic<bool>& flag);
// The exit status of a program ended by the request that set the flag (130 for
// Ctrl-C, 143 for a termination request); 0 while none came.
int interrupted_exit_status();

// A shared object loaded for the rest of the process; null when it cannot be, with the
// system's reason in `error`.
void* open_library(const std::filesystem::path& path, std::string& error);
// The address of the function `name` exported by an open shared object; null when none.
void* library_function(void* library, const char* name);
// The folder of the file that holds this code: the program, or the shared object (the
// Python module) it is linked into.
std::filesystem::path own_code_folder();

}  // namespace tolvane::platform
