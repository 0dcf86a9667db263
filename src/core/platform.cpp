// The one place that knows which operating system it runs on.
#include "core/platform.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#ifdef _WIN32
#include <sys/utime.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif
#if __has_include(<omp.h>) && !defined(_MSC_VER)
#include <omp.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/paths.h"

namespace tolvane::platform {

std::optional<std::string> env(const char* name) {
#ifdef _WIN32
    wchar_t* value = nullptr;
    std::size_t len = 0;
    const std::wstring wname(name, name + std::char_traits<char>::length(name));
    if (_wdupenv_s(&value, &len, wname.c_str()) != 0 || value == nullptr) return std::nullopt;
    const std::string out = path_to_utf8(std::filesystem::path(value));
    std::free(value);
    return out;
#else
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
#endif
}

void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

std::filesystem::path home_folder() {
#ifdef _WIN32
    const char* var = "USERPROFILE";
#else
    const char* var = "HOME";
#endif
    if (auto v = env(var); v && !v->empty()) return path_from_utf8(*v);
    return std::filesystem::current_path();
}

std::filesystem::path temp_folder() { return std::filesystem::temp_directory_path(); }

std::vector<std::filesystem::path> tessdata_folders() {
#ifdef _WIN32
    const auto program_files = env("ProgramFiles");
    if (!program_files || program_files->empty()) return {};
    return {path_from_utf8(*program_files) / "Tesseract-OCR" / "tessdata"};
#else
    return {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
            "/usr/share/tessdata", "/usr/local/share/tessdata"};
#endif
}

namespace {

[[noreturn]] void throw_times_error(const std::filesystem::path& p) {
    throw std::filesystem::filesystem_error("cannot copy file times", p,
                                            std::error_code(errno, std::generic_category()));
}

}  // namespace

void copy_file_times(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef _WIN32
    struct _stat64 st {};
    if (_wstat64(from.c_str(), &st) != 0) throw_times_error(from);
    struct __utimbuf64 times {
        st.st_atime, st.st_mtime
    };
    if (_wutime64(to.c_str(), &times) != 0) throw_times_error(to);
#else
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0) throw_times_error(from);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(AT_FDCWD, to.c_str(), times, 0) != 0) throw_times_error(to);
#endif
}

void single_thread_parallel_regions() {
#if __has_include(<omp.h>) && !defined(_MSC_VER)
    // With no active levels allowed, every parallel region runs on its starting thread.
    omp_set_max_active_levels(0);
#endif
}

void retain_freed_memory() {
#if defined(__GLIBC__)
    // A batch converts thousands of files, each building and freeing a few megabytes
    // (an Office package's style sheet alone is a 1 MB DOM). glibc gives such memory
    // back after every file and takes it again page by page for the next, so page
    // faults cost more than the conversions and serialise the batch's threads. Up to
    // 256 MiB freed stays in the process; only blocks over 32 MiB get their own mapping.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

}  // namespace tolvane::platform
