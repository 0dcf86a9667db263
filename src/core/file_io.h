// Whole-file reading, folder creation and the replace-only-when-complete writing of
// output files. Failures are Spanish messages naming the file, with the system's own
// text kept at the end in parentheses for diagnosis.
#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>

namespace tolvane {

// The file's bytes, or its first `limit` bytes; the file is closed before return.
// Failures raise std::runtime_error.
std::string read_file_bytes(const std::filesystem::path& path,
                            std::size_t limit = static_cast<std::size_t>(-1));
// Creates the folder with its missing ancestors; an existing folder is fine.
void create_folders(const std::filesystem::path& folder);
// An existing target that is neither a regular file nor a folder, links followed: a
// FIFO, a terminal, /dev/null. Such a target is written in place, never replaced.
bool is_stream_target(const std::filesystem::path& path);
// Writes `bytes` to a temporary file beside `path`, then renames it over `path`, so
// that an earlier file survives a failed or interrupted write. A symbolic link keeps
// its place: the file it points to is the one replaced. A FIFO or a device is written
// in place.
void write_file_replacing(const std::filesystem::path& path, std::string_view bytes);
// The same, with the content written by `fill` straight into the file.
void write_file_replacing(const std::filesystem::path& path, const std::function<void(std::ostream&)>& fill);
// Raises the Spanish message for a failed file-system operation: "No se pudo {action}
// {path}: {reason} ({system text})".
[[noreturn]] void fail_file_operation(std::string_view action, const std::filesystem::path& path,
                                      std::error_code ec);

}  // namespace tolvane
