// Whole-file reading, folder creation and the replace-only-when-complete writing of
// output files, never through a symbolic link the system did not choose to follow.
// Failures are Spanish messages naming the file, with the system's own text kept at the
// end in parentheses for diagnosis.
#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace tolvane {

// The file system refused an operation (no room, no permission, a name too long, a file
// where a folder must be, a link where none may be); the message names the path.
class FileSystemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file's bytes, or its first `limit` bytes; the file is closed before return.
// Failures raise std::runtime_error.
std::string read_file_bytes(const std::filesystem::path& path,
                            std::size_t limit = static_cast<std::size_t>(-1));
// Creates the folder with its missing ancestors; an existing folder is fine.
void create_folders(const std::filesystem::path& folder);

// Whether a write may pass through a symbolic link. Only a path the user named is
// followed; a path the system derives itself (a Markdown file beside its source, an
// assets folder, a batch's targets) may have arrived with the documents, links planted
// in it included, and writing through such a link would change a file anywhere.
enum class LinkPolicy { follow, refuse };

// Raises "«{path}» es un enlace simbólico; no se escribe a través de él" when the entry
// at `path` is itself a symbolic link.
void refuse_link(const std::filesystem::path& path);
// refuse_link for every component of `path` below `base` (base itself is not looked at).
void refuse_links_below(const std::filesystem::path& base, const std::filesystem::path& path);
// create_folders for a folder the system derives below `base`, entering no link on the way.
void create_own_folders(const std::filesystem::path& base, const std::filesystem::path& folder);
// An existing target that is neither a regular file nor a folder, links followed: a
// FIFO, a terminal, /dev/null. Such a target is written in place, never replaced.
bool is_stream_target(const std::filesystem::path& path);
// Writes `bytes` to a new temporary file beside `path`, then renames it over `path`, so
// that an earlier file survives a failed or interrupted write. Following links, a
// symbolic link keeps its place: the file it points to is the one replaced, and a FIFO
// or a device is written in place. Refusing them, a link at `path` is refused.
void write_file_replacing(const std::filesystem::path& path, std::string_view bytes,
                          LinkPolicy links = LinkPolicy::follow);
// The same, with the content written by `fill` straight into the file.
void write_file_replacing(const std::filesystem::path& path, const std::function<void(std::ostream&)>& fill,
                          LinkPolicy links = LinkPolicy::follow);
// Raises FileSystemError with the Spanish message for a failed file-system operation:
// "No se pudo {action} {path}: {reason} ({system text})".
[[noreturn]] void fail_file_operation(std::string_view action, const std::filesystem::path& path,
                                      std::error_code ec);

}  // namespace tolvane
