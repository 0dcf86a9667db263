// Whole-file reading and the replace-only-when-complete writing of output files.
#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace tolvane {

// The file's bytes, or its first `limit` bytes; the file is closed before return.
// Failures raise std::runtime_error with the system's message and the path.
std::string read_file_bytes(const std::filesystem::path& path,
                            std::size_t limit = static_cast<std::size_t>(-1));
// Writes `bytes` to a temporary file beside `path`, then renames it over `path`, so
// that an earlier file survives a failed or interrupted write.
void write_file_replacing(const std::filesystem::path& path, std::string_view bytes);
// The same, with the content written by `fill` straight into the temporary file.
void write_file_replacing(const std::filesystem::path& path,
                          const std::function<void(std::ostream&)>& fill);

}  // namespace tolvane
