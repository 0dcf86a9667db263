/*
 * Reads files up to a byte limit, creates folders, and writes files so that a failed write leaves
 * the old content in place. A write fills a temporary file beside the target and renames it over
 * the target once it is closed; an existing pipe or device is written directly when links may be
 * followed. The link policy decides whether a symbolic link is refused or followed to its end.
 * Failed system operations go through fail_file_operation, which throws FileSystemError.
 */
#include "core/file_io.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <stdexcept>

#include "core/paths.h"
#include "core/platform.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// What the usual failures mean to someone who is not reading the system's manual.
std::string_view reason_of(std::error_code ec) {
    if (ec == std::errc::no_space_on_device) return "el disco está lleno";
    if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted)
        return "permiso denegado";
    if (ec == std::errc::read_only_file_system) return "el sistema de archivos es de solo lectura";
    if (ec == std::errc::is_a_directory) return "es una carpeta";
    if (ec == std::errc::not_a_directory || ec == std::errc::file_exists)
        return "en la ruta hay un archivo donde debería haber una carpeta";
    if (ec == std::errc::no_such_file_or_directory) return "no existe";
    if (ec == std::errc::filename_too_long) return "el nombre es demasiado largo";
    if (ec == std::errc::too_many_symbolic_link_levels) return "demasiados enlaces simbólicos encadenados";
    if (ec == std::errc::io_error) return "error de lectura o escritura del dispositivo";
    return {};
}

// A stream can fail without setting errno, and io_error then stands in. Callers set errno to 0
// before they open the file, so that an older failure is not reported as this one.
std::error_code last_error() {
    return errno ? std::error_code(errno, std::generic_category())
                 : std::make_error_code(std::errc::io_error);
}

// The file a chain of symbolic links ends at, whether it exists yet or not.
fs::path link_target(fs::path path) {
    std::error_code ec;
    // The bound ends a ring of links, such as a to b and b to a, which would otherwise loop
    // forever.
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(path, ec)); ++hops) {
        const fs::path to = fs::read_symlink(path, ec);
        if (ec) break;
        // A relative link counts from the folder that holds it: /a/x pointing to ../b/y gives
        // /a/../b/y, normalised on return to /b/y.
        path = to.is_absolute() ? to : path.parent_path() / to;
    }
    return path.lexically_normal();
}

void write_in_place(const fs::path& path, const std::function<void(std::ostream&)>& fill) {
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) fail_file_operation("escribir", path, last_error());
    fill(out);
    // Closing flushes what is still buffered, so a full disk may show only now; the check must
    // follow it.
    out.close();
    if (!out) fail_file_operation("escribir", path, last_error());
}

void replace_with_temporary(const fs::path& path, const std::function<void(std::ostream&)>& fill) {
    // Keeps names apart when two threads of this process read the same clock value.
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    // A short name of its own: the file's name plus a suffix could pass the system's
    // limit on the length of a name where the file's own name does not.
    const fs::path tmp = path.parent_path() / path_from_utf8(".tolvane-" + std::to_string(stamp) + "-" +
                                                             std::to_string(counter++) + ".tmp");
    const auto discard = [&tmp] {
        std::error_code ignore;
        fs::remove(tmp, ignore);
    };
    {
        errno = 0;
        const std::unique_ptr<std::filebuf> file = platform::create_new_file(tmp);
        if (!file) fail_file_operation("escribir", path, last_error());
        std::ostream out(file.get());
        try {
            fill(out);
        } catch (...) {
            file->close();
            discard();
            throw;
        }
        out.flush();
        if (!out || file->close() == nullptr) {
            // Taken before discard, whose own system calls could overwrite errno.
            const std::error_code ec = last_error();
            discard();
            fail_file_operation("escribir", path, ec);
        }
    }
    // The temporary file is closed by now and shares the target's folder, since a rename does not
    // work across file systems.
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
        discard();
        fail_file_operation("escribir", path, ec);
    }
}

}  // namespace

// Does not return. A code that reason_of does not know leaves just the system's own words, in the
// brackets.
void fail_file_operation(std::string_view action, const fs::path& path, std::error_code ec) {
    std::string message = "No se pudo " + std::string(action) + " " + display_path(path);
    if (const std::string_view reason = reason_of(ec); !reason.empty()) message += ": " + std::string(reason);
    throw FileSystemError(message + " (" + ec.message() + ")");
}

std::string read_file_bytes(const fs::path& path, std::size_t limit) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) fail_file_operation("abrir", path, last_error());
    std::string data;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    // The size only saves reallocations; the loop goes by what it actually reads, so a size that
    // is unavailable or changes does no harm.
    if (!ec) data.reserve(static_cast<std::size_t>(std::min<std::uintmax_t>(size, limit)));
    char buf[1 << 16];
    while (data.size() < limit) {
        const std::size_t want = std::min<std::size_t>(sizeof buf, limit - data.size());
        in.read(buf, static_cast<std::streamsize>(want));
        const auto got = static_cast<std::size_t>(in.gcount());
        data.append(buf, got);
        // A short read means the end or an error: with no tight limit, 100000 bytes come as 65536
        // and then 34464, which stops the loop.
        if (got < want) break;
    }
    if (in.bad()) fail_file_operation("leer", path, last_error());
    return data;
}

void create_folders(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) fail_file_operation("crear la carpeta", folder, ec);
}

void refuse_link(const fs::path& path) {
    if (platform::is_link(path))
        throw FileSystemError("«" + display_path(path) +
                              "» es un enlace simbólico; no se escribe a través de él");
}

// Checks each step under the base but not the base itself: for /out and /out/a/b.png, first
// /out/a, then /out/a/b.png.
void refuse_links_below(const fs::path& base, const fs::path& path) {
    const fs::path rel = path.lexically_relative(base);
    fs::path entry = base;
    for (const fs::path& part : rel) {
        if (part.empty() || part == ".") continue;
        entry /= part;
        refuse_link(entry);
    }
}

void create_own_folders(const fs::path& base, const fs::path& folder) {
    // Must come first, because create_directories accepts a link to a folder as an existing
    // folder.
    refuse_links_below(base, folder);
    create_folders(folder);
}

bool is_stream_target(const fs::path& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    // A path that does not exist yet is no stream, so it takes the temporary-file road.
    return fs::exists(st) && !fs::is_regular_file(st) && !fs::is_directory(st);
}

void write_file_replacing(const fs::path& path, std::string_view bytes, LinkPolicy links) {
    write_file_replacing(
        path,
        [bytes](std::ostream& out) { out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())); },
        links);
}

void write_file_replacing(const fs::path& path, const std::function<void(std::ostream&)>& fill,
                          LinkPolicy links) {
    if (links == LinkPolicy::refuse) refuse_link(path);
    std::error_code ec;
    // Caught before fill runs; otherwise the rename would fail only after all the content had been
    // produced.
    if (fs::is_directory(path, ec))
        fail_file_operation("escribir", path, std::make_error_code(std::errc::is_a_directory));
    // A FIFO or device planted in place of a derived file is replaced, never fed.
    if (links == LinkPolicy::refuse) return replace_with_temporary(path, fill);
    // Renaming over /dev/stdout or a FIFO would swap the device for a plain file and
    // leave the reader at the other end with nothing.
    if (is_stream_target(path)) return write_in_place(path, fill);
    // Renaming over the link itself would turn it into a plain file; resolving it first keeps the
    // link and replaces the file it leads to.
    replace_with_temporary(link_target(path), fill);
}

}  // namespace tolvane
