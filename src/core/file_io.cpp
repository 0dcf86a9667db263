#include "core/file_io.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "core/paths.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail_io(const char* what, const fs::path& path) {
    const int err = errno;
    throw std::runtime_error(std::string(what) + " " + display_path(path) + ": " +
                             (err ? std::generic_category().message(err) : "error de E/S"));
}

}  // namespace

std::string read_file_bytes(const fs::path& path, std::size_t limit) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) fail_io("No se pudo abrir", path);
    std::string data;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (!ec) data.reserve(static_cast<std::size_t>(std::min<std::uintmax_t>(size, limit)));
    char buf[1 << 16];
    while (data.size() < limit) {
        const std::size_t want = std::min<std::size_t>(sizeof buf, limit - data.size());
        in.read(buf, static_cast<std::streamsize>(want));
        const auto got = static_cast<std::size_t>(in.gcount());
        data.append(buf, got);
        if (got < want) break;
    }
    if (in.bad()) fail_io("No se pudo leer", path);
    return data;
}

void write_file_replacing(const fs::path& path, std::string_view bytes) {
    write_file_replacing(path, [bytes](std::ostream& out) {
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    });
}

void write_file_replacing(const fs::path& path, const std::function<void(std::ostream&)>& fill) {
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    fs::path tmp = path;
    tmp += path_from_utf8(".tmp-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    const auto discard = [&tmp] {
        std::error_code ignore;
        fs::remove(tmp, ignore);
    };
    {
        errno = 0;
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) fail_io("No se pudo escribir", path);
        try {
            fill(out);
        } catch (...) {
            out.close();
            discard();
            throw;
        }
        out.close();
        if (!out) {
            discard();
            fail_io("No se pudo escribir", path);
        }
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
        discard();
        throw fs::filesystem_error("No se pudo escribir", path, ec);
    }
}

}  // namespace tolvane
