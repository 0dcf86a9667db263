// Shared by the libFuzzer targets: a scratch folder for the process and the feeding of
// one input, as a file, to a converter. A readable error is an accepted outcome; only
// crashes, sanitizer reports, leaks and timeouts count as findings.
#pragma once
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "core/formats/converters.h"

namespace tolvane::fuzz {

namespace fs = std::filesystem;

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// One folder per fuzzing process, emptied before each input.
inline const fs::path& scratch() {
    static const fs::path dir =
        fs::temp_directory_path() / ("tolvane-fuzz-" + std::to_string(std::random_device{}()));
    return dir;
}

template <typename Converter>
void convert_as_file(const std::uint8_t* data, std::size_t size, const char* file_name, Converter convert) {
    std::error_code ec;
    fs::remove_all(scratch(), ec);
    fs::create_directories(scratch());
    const fs::path source = scratch() / file_name;
    {
        std::ofstream out(source, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        convert(source, scratch() / "out.md", "never", ProgressCallback{});
    } catch (const std::exception&) {
        // A clear error is the expected answer to a damaged file.
    }
}

}  // namespace tolvane::fuzz

// A target that hands each input, saved under `file_name`, to `converter`.
#define TOLVANE_FUZZ_CONVERTER(converter, file_name)                                    \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
        tolvane::fuzz::convert_as_file(data, size, file_name, converter);               \
        return 0;                                                                       \
    }
