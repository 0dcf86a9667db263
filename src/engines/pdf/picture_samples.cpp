/*
 * Describes a MuPDF image by its compressed bytes and decoding settings, and builds an image again
 * from that description without duplicating the bytes. picture_samples fills the description or
 * declines; image_from_samples passes it to new_image, which wraps the same memory in a new
 * buffer. The source image therefore has to stay alive through both steps and for as long as the
 * new image is used. Colour spaces travel as a component count, looked up afresh in the target
 * context.
 */
#include "engines/pdf/picture_samples.h"

#include <algorithm>

namespace tolvane::mupdf {

namespace {

// Zero components gives null, the colour space a mask is created with.
fz_colorspace* device_space(fz_context* ctx, int components) {
    switch (components) {
        case 1: return fz_device_gray(ctx);
        case 3: return fz_device_rgb(ctx);
        case 4: return fz_device_cmyk(ctx);
        default: return nullptr;
    }
}

// The number of components of a device space of `ctx`, or 0 for any other space.
int device_components(fz_context* ctx, fz_colorspace* cs) {
    // Tries each count against the context's own pointers: its RGB space fails at 1 and returns 3,
    // and a null space matches none.
    for (const int components : {1, 3, 4})
        if (cs == device_space(ctx, components)) return components;
    return 0;
}

// N comes from the MuPDF array itself, so the whole array is copied; an unused one becomes nullopt
// and later reaches MuPDF as a null pointer.
template <class T, std::size_t N>
std::optional<std::array<T, N>> copy_of(const T (&values)[N], bool used) {
    if (!used) return std::nullopt;
    std::array<T, N> out;
    std::copy_n(values, N, out.begin());
    return out;
}

// Only MuPDF calls: run under `guarded`. The image owns the compressed buffer from its
// creation on, and drops it when the creation fails.
fz_image* new_image(fz_context* ctx, const PictureSamples& samples) {
    // A shared-data buffer points at the caller's bytes and does not free them when dropped.
    fz_buffer* bytes = fz_new_buffer_from_shared_data(
        ctx, reinterpret_cast<const unsigned char*>(samples.data.data()), samples.data.size());
    fz_compressed_buffer* compressed = nullptr;
    fz_try(ctx) { compressed = fz_malloc_struct(ctx, fz_compressed_buffer); }
    fz_catch(ctx) {
        fz_drop_buffer(ctx, bytes);
        fz_rethrow(ctx);
    }
    compressed->params = samples.params;
    compressed->buffer = bytes;
    auto decode = samples.decode;
    auto colorkey = samples.colorkey;
    fz_image* image = fz_new_image_from_compressed_buffer(
        ctx, samples.width, samples.height, samples.bpc, device_space(ctx, samples.components), samples.xres,
        samples.yres, samples.interpolate, samples.imagemask, decode ? decode->data() : nullptr,
        colorkey ? colorkey->data() : nullptr, compressed, nullptr);
    image->invert_cmyk_jpeg = samples.invert_cmyk_jpeg;
    return image;
}

}  // namespace

std::optional<PictureSamples> picture_samples(fz_context* ctx, fz_image* image) {
    const fz_compressed_buffer* compressed = fz_compressed_image_buffer(ctx, image);
    if (compressed == nullptr || compressed->buffer == nullptr) return std::nullopt;
    // The parameters are copied below by plain assignment, which takes no reference to an object
    // they might point to.
    if (compressed->params.type == FZ_IMAGE_JBIG2 || compressed->params.type == FZ_IMAGE_UNKNOWN)
        return std::nullopt;
    PictureSamples samples;
    samples.components = device_components(ctx, image->colorspace);
    if (samples.components == 0 && !(image->imagemask && image->colorspace == nullptr)) return std::nullopt;
    samples.width = image->w;
    samples.height = image->h;
    samples.bpc = image->bpc;
    samples.xres = image->xres;
    samples.yres = image->yres;
    samples.interpolate = image->interpolate;
    samples.imagemask = image->imagemask;
    samples.invert_cmyk_jpeg = image->invert_cmyk_jpeg;
    samples.decode = copy_of(image->decode, image->use_decode);
    samples.colorkey = copy_of(image->colorkey, image->use_colorkey);
    samples.params = compressed->params;
    // Only a pointer and a length are stored here.
    samples.data = {reinterpret_cast<const char*>(compressed->buffer->data), compressed->buffer->len};
    return samples;
}

Image image_from_samples(fz_context* ctx, const PictureSamples& samples) {
    return {ctx, guarded(ctx, [&] { return new_image(ctx, samples); })};
}

}  // namespace tolvane::mupdf
