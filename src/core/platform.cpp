// The one place that knows which operating system it runs on.
#include "core/platform.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/utime.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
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

bool is_link(const std::filesystem::path& path) {
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
#endif
}

std::unique_ptr<std::filebuf> create_new_file(const std::filesystem::path& path) {
#ifdef _WIN32
    // CREATE_NEW fails on any existing name, a reparse point included.
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = GetLastError() == ERROR_FILE_EXISTS ? EEXIST : EACCES;
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    FILE* file = fd < 0 ? nullptr : _fdopen(fd, "wb");
    if (file == nullptr) {
        if (fd >= 0)
            _close(fd);
        else
            CloseHandle(handle);
        return nullptr;
    }
    return std::make_unique<std::filebuf>(file);
#else
    // O_EXCL already refuses a link in the file's place; O_NOFOLLOW says so twice.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    return std::make_unique<__gnu_cxx::stdio_filebuf<char> >(fd, std::ios::out | std::ios::binary, 1 << 16);
#endif
}

namespace {

std::atomic<bool>* interrupt_flag = nullptr;
std::atomic<int> interrupt_status{0};

}  // namespace

#ifdef _WIN32

namespace {

BOOL WINAPI on_console_event(DWORD event) {
    if (interrupt_status.exchange(event == CTRL_C_EVENT ? 130 : 143) != 0) return FALSE;
    interrupt_flag->store(true);
    // Windows ends the process when a close event's handler returns: give the conversion
    // the few seconds it has to reach its next step and clean up.
    if (event == CTRL_CLOSE_EVENT) Sleep(4000);
    return TRUE;
}

}  // namespace

void stop_on_interrupt(std::atomic<bool>& flag) {
    interrupt_flag = &flag;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

#else

namespace {

void on_signal(int signal) {
    interrupt_status.store(128 + signal);
    interrupt_flag->store(true);
    ::signal(signal, SIG_DFL);  // a second request is not asked twice
}

}  // namespace

void stop_on_interrupt(std::atomic<bool>& flag) {
    static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
                  "a signal handler may touch only lock-free atomics");
    interrupt_flag = &flag;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM}) ::sigaction(signal, &action, nullptr);
}

#endif

int interrupted_exit_status() { return interrupt_status.load(); }

#ifdef _WIN32

void* open_library(const std::filesystem::path& path, std::string& error) {
    HMODULE library = LoadLibraryExW(path.c_str(), nullptr,
                                     LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (library == nullptr) error = std::system_category().message(static_cast<int>(GetLastError()));
    return library;
}

void* library_function(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

std::filesystem::path own_code_folder() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&own_code_folder), &self);
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(self, name.data(), static_cast<DWORD>(name.size()));
        if (length < name.size()) {
            name.resize(length);
            break;
        }
        name.resize(name.size() * 2);
    }
    return std::filesystem::path(name).parent_path();
}

#else

void* open_library(const std::filesystem::path& path, std::string& error) {
    // Bound at once, so that a plugin that does not fit this build fails here and not
    // in the middle of a conversion; its symbols stay its own.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = ::dlerror();
        error = reason ? reason : "dlopen";
    }
    return library;
}

void* library_function(void* library, const char* name) { return ::dlsym(library, name); }

std::filesystem::path own_code_folder() {
    Dl_info info{};
    link_map* object = nullptr;
    if (::dladdr1(reinterpret_cast<void*>(&own_code_folder), &info, reinterpret_cast<void**>(&object),
                  RTLD_DL_LINKMAP) == 0 ||
        object == nullptr)
        return {};
    std::error_code ec;
    // The program itself has no name in the loader's list; the kernel knows its file.
    const std::filesystem::path file = object->l_name[0] == '\0'
                                           ? std::filesystem::read_symlink("/proc/self/exe", ec)
                                           : std::filesystem::canonical(object->l_name, ec);
    return ec ? std::filesystem::path() : file.parent_path();
}

#endif

}  // namespace tolvane::platform
