// Helpers shared by the test suites: scratch folders and fixture files built in code.
#pragma once
#include <zip.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane::test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with its content.
class TempDir {
public:
    // ctest runs many test processes at once, and a clock stamp alone can repeat across
    // them on a coarse clock: a random tag plus an exclusive create keeps each folder private.
    TempDir() {
        static std::atomic<unsigned> n{0};
        static const std::string tag =
            std::to_string(std::random_device{}()) + "-" + std::to_string(std::random_device{}());
        const fs::path base = fs::weakly_canonical(fs::temp_directory_path());
        do {
            path_ = base / ("tolvane-test-" + tag + "-" + std::to_string(n++));
        } while (!fs::create_directory(path_));
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& rel) const { return path_ / rel; }

private:
    fs::path path_;
};

inline fs::path write_file(const fs::path& path, std::string_view bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write fixture " + path.string());
    return path;
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A ZIP archive with the given (name, bytes) members, in order, written by libzip.
inline fs::path write_zip(const fs::path& path,
                          const std::vector<std::pair<std::string, std::string>>& members) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    int err = 0;
    zip_t* za = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) throw std::runtime_error("zip_open failed");
    for (const auto& [name, data] : members) {
        if (!name.empty() && name.back() == '/') {
            zip_dir_add(za, name.c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
        if (!src || zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(src);
            zip_discard(za);
            throw std::runtime_error("zip_file_add failed");
        }
    }
    if (zip_close(za) < 0) {
        zip_discard(za);
        throw std::runtime_error("zip_close failed");
    }
    return path;
}

// The message of the error of type E that `f` raises, or "(no error)".
template <class E = std::exception, class F>
std::string error_of(F&& f) {
    try {
        std::forward<F>(f)();
    } catch (const E& e) {
        return e.what();
    }
    return "(no error)";
}

// Collects progress messages.
struct Progress {
    std::vector<std::string> messages;
    auto callback() {
        return [this](const std::string& m) { messages.push_back(m); };
    }
};

}  // namespace tolvane::test
