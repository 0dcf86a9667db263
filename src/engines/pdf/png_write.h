// PNG encoding of 8-bit grey or RGB rasters with little compression effort, for the
// page images that PDF extraction writes (libpng).
#pragma once
#include <cstddef>
#include <string>

namespace tolvane {

struct Raster {
    const unsigned char* samples = nullptr;
    int width = 0, height = 0;
    int channels = 0;  // 1 (grey) or 3 (RGB), no alpha
    std::ptrdiff_t stride = 0;
};

// The PNG file's bytes. Fails with std::runtime_error on a raster libpng rejects.
std::string encode_png_fast(const Raster& raster);

}  // namespace tolvane
