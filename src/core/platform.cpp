// The one place that knows which operating system it runs on.
#include "core/platform.h"

#include <cstdlib>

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

}  // namespace tolvane::platform
