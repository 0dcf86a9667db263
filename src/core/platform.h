// The few facts that differ between operating systems: the home folder, environment
// variables, the process's temporary folder, links in the file system and the signals
// that ask a program to stop.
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
// OpenMP parallel regions started by the calling thread from now on run on that thread
// alone, as OMP_THREAD_LIMIT=1 would make them (the variable itself is read only when
// the OpenMP runtime loads, before any code of ours runs).
void single_thread_parallel_regions();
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

}  // namespace tolvane::platform
