/*
 * Encodes a raster as a PNG held in memory. encode_png_fast checks the channels and owns the Sink;
 * encode drives libpng, which hands its output piece by piece to write_bytes. A libpng error jumps
 * back into encode, which destroys the libpng structures and returns false, and encode_png_fast
 * then frees the buffer and throws.
 */
#include "engines/pdf/png_write.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <png.h>
#include <stdexcept>

namespace tolvane {

namespace {

// zlib's lightest level with the Sub filter: about twice as fast as the default
// effort for pictures, at nearly the same size.
constexpr int COMPRESSION_LEVEL = 1;

// Grows with realloc rather than std::vector: libpng reports errors by longjmp, which
// must not cross frames that own C++ objects.
struct Sink {
    unsigned char* data = nullptr;
    std::size_t size = 0, capacity = 0;
};

void write_bytes(png_structp png, png_bytep bytes, png_size_t count) {
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    if (sink->size + count > sink->capacity) {
        // Doubling keeps reallocations few, and the second term covers an empty sink or a large
        // piece: a first write of 8 bytes reserves 65544.
        const std::size_t capacity = std::max(sink->capacity * 2, sink->size + count + 65536);
        void* grown = std::realloc(sink->data, capacity);
        // A failed realloc leaves the old block in sink->data, to be freed by encode_png_fast.
        if (grown == nullptr) png_error(png, "out of memory");
        sink->data = static_cast<unsigned char*>(grown);
        sink->capacity = capacity;
    }
    std::memcpy(sink->data + sink->size, bytes, count);
    sink->size += count;
}

// With a null flush function libpng would install its own, which treats the I/O pointer as a FILE.
void no_flush(png_structp) {}
void no_warning(png_structp, png_const_charp) {}

bool encode(const Raster& r, Sink& sink) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, no_warning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // The jump target must be set before any call below that can fail, because png_error returns
    // here a second time.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, write_bytes, no_flush);
    png_set_compression_level(png, COMPRESSION_LEVEL);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, static_cast<png_uint_32>(r.width), static_cast<png_uint_32>(r.height), 8,
                 r.channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are found by stride, so padding is skipped: an RGB row 5 pixels wide with stride 16 has
    // 15 bytes read.
    for (int y = 0; y < r.height; ++y) png_write_row(png, r.samples + y * r.stride);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::string encode_png_fast(const Raster& raster) {
    if (raster.channels != 1 && raster.channels != 3)
        throw std::invalid_argument("PNG: solo imágenes en gris o RGB sin alfa.");
    Sink sink;
    const bool ok = encode(raster, sink);
    std::string bytes = ok ? std::string(reinterpret_cast<const char*>(sink.data), sink.size) : std::string();
    // Freed after the copy and before the throw, so both outcomes release it.
    std::free(sink.data);
    if (!ok) throw std::runtime_error("No se pudo codificar la imagen PNG.");
    return bytes;
}

}  // namespace tolvane
