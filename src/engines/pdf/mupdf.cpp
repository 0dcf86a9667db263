#include "engines/pdf/mupdf.h"

#include <mupdf/pdf.h>

#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/errors.h"
#include "core/file_io.h"
#include "core/paths.h"
#include "core/platform.h"

namespace tolvane::mupdf {

namespace {

// MuPDF prints every error and warning to stderr by default; ours surface as
// exceptions instead, and warnings about damaged files are not the user's business.
void quiet(void*, const char*) {}

// MuPDF allocates and frees small objects by the million on every page, which mimalloc
// serves in about half of glibc's time. Its library is opened here for the rest of the
// process rather than linked (see the build files), when a document is large enough to
// pay for opening it (a millisecond); without it, and under the sanitizers, which watch
// the C library's allocator, MuPDF keeps that one.
struct Mimalloc {
    void* (*malloc)(std::size_t);
    void* (*realloc)(void*, std::size_t);
    void (*free)(void*);
};

std::optional<Mimalloc> open_mimalloc() {
#if defined(TOLVANE_MIMALLOC_LIBRARY) && !defined(__SANITIZE_ADDRESS__)
    std::string error;
    void* library = platform::open_library(TOLVANE_MIMALLOC_LIBRARY, error);
    if (library == nullptr) return std::nullopt;
    const Mimalloc found{
        reinterpret_cast<void* (*)(std::size_t)>(platform::library_function(library, "mi_malloc")),
        reinterpret_cast<void* (*)(void*, std::size_t)>(platform::library_function(library, "mi_realloc")),
        reinterpret_cast<void (*)(void*)>(platform::library_function(library, "mi_free"))};
    if (found.malloc != nullptr && found.realloc != nullptr && found.free != nullptr) return found;
#endif
    return std::nullopt;
}

const std::optional<Mimalloc>& mimalloc() {
    static const std::optional<Mimalloc> functions = open_mimalloc();
    return functions;
}

void* allocate(void*, std::size_t size) { return mimalloc()->malloc(size); }
void* reallocate(void*, void* old, std::size_t size) { return mimalloc()->realloc(old, size); }
void release(void*, void* block) { mimalloc()->free(block); }

fz_alloc_context* allocator(bool many_pages) {
    static fz_alloc_context with_mimalloc{nullptr, allocate, reallocate, release};
    return many_pages && mimalloc() ? &with_mimalloc : nullptr;
}

// MuPDF caches decoded images and fonts up to this size. Pages are visited once, so a
// large cache mostly holds pictures that were already written out.
constexpr std::size_t STORE_BYTES = 32u << 20;

// MuPDF's glue to OpenJPEG and HarfBuzz allocates through a context it keeps in a
// process-wide variable while it holds the FreeType lock: that lock must be the same
// for every context unless the glue is entered one thread at a time by other means.
std::mutex& glue_lock() {
    static std::mutex lock;
    return lock;
}

#ifdef TOLVANE_MUPDF_GLUE_WRAPPED
// The build routes the glue's entry points through the functions at the end of this
// file, which take glue_lock(); the FreeType lock then only guards a context's fonts.
constexpr bool FREETYPE_LOCK_OF_ITS_OWN = true;
#else
constexpr bool FREETYPE_LOCK_OF_ITS_OWN = false;
#endif

// MuPDF holds a store's lock for a few instructions at a time (a reference count, one
// allocation) but takes it on nearly every allocation, so threads sharing a store meet
// on it constantly: a waiter that yields its turn beats one that sleeps in the kernel
// and must be woken.
class BriefLock {
public:
    void lock() {
        while (held_.exchange(true, std::memory_order_acquire))
            while (held_.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
    void unlock() { held_.store(false, std::memory_order_release); }

private:
    alignas(64) std::atomic<bool> held_{false};  // a cache line of its own
};

}  // namespace

struct _ContextLocks {
    std::array<BriefLock, FZ_LOCK_MAX> own;
    // On a page read by one thread the store's locks cost an eighth of its time, so a
    // context's own locks are taken only once a clone may use its store from another
    // thread. The flag is set, for good, by the owning thread outside any MuPDF call,
    // before the clone exists, so every lock and its unlock see the same value.
    std::atomic<bool> shared{false};
};

namespace {

void lock_one(void* user, int lock) {
    if (!FREETYPE_LOCK_OF_ITS_OWN && lock == FZ_LOCK_FREETYPE) return glue_lock().lock();
    auto* locks = static_cast<_ContextLocks*>(user);
    if (locks->shared.load(std::memory_order_relaxed)) locks->own[static_cast<std::size_t>(lock)].lock();
}
void unlock_one(void* user, int lock) {
    if (!FREETYPE_LOCK_OF_ITS_OWN && lock == FZ_LOCK_FREETYPE) return glue_lock().unlock();
    auto* locks = static_cast<_ContextLocks*>(user);
    if (locks->shared.load(std::memory_order_relaxed)) locks->own[static_cast<std::size_t>(lock)].unlock();
}

fz_context* clone_shared(const Context& base, _ContextLocks& locks) {
    locks.shared.store(true, std::memory_order_relaxed);
    return fz_clone_context(base.get());
}

}  // namespace

void _throw_caught(fz_context* ctx) { throw PdfReadError(fz_caught_message(ctx)); }

Context::Context(bool many_pages) : locks_(std::make_unique<_ContextLocks>()) {
    const fz_locks_context hooks{locks_.get(), lock_one, unlock_one};
    ctx_ = fz_new_context(allocator(many_pages), &hooks, STORE_BYTES);
    if (ctx_ == nullptr) throw PdfReadError("cannot create MuPDF context");
    fz_set_error_callback(ctx_, quiet, nullptr);
    fz_set_warning_callback(ctx_, quiet, nullptr);
}

Context::~Context() { fz_drop_context(ctx_); }

ClonedContext::ClonedContext(const Context& base) : ctx_(clone_shared(base, *base.locks_)) {
    if (ctx_ == nullptr) throw PdfReadError("cannot create MuPDF context");
    fz_set_error_callback(ctx_, quiet, nullptr);
    fz_set_warning_callback(ctx_, quiet, nullptr);
}

ClonedContext::~ClonedContext() { fz_drop_context(ctx_); }

// MuPDF reads a file through a buffer of a few kilobytes, with a system call for each
// refill and each seek: thousands for a document of some hundred pages, which a PDF
// held in memory does without. Larger files are read as they go.
constexpr std::uintmax_t WHOLE_FILE_BYTES = 64u << 20;

FileBytes read_whole(const fs::path& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size > WHOLE_FILE_BYTES) return nullptr;
    try {
        return std::make_shared<const std::string>(read_file_bytes(path, WHOLE_FILE_BYTES + 1));
    } catch (const std::runtime_error&) {
        return nullptr;  // MuPDF says why, opening it itself
    }
}

namespace {

// Only MuPDF calls: run under `guarded`. The document keeps the stream, and the stream
// the buffer, which reads `bytes` where they are.
fz_document* open_from_memory(fz_context* ctx, const std::string& bytes) {
    fz_buffer* buffer = fz_new_buffer_from_shared_data(
        ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    fz_stream* stream = nullptr;
    fz_document* doc = nullptr;
    fz_var(stream);
    fz_try(ctx) {
        stream = fz_open_buffer(ctx, buffer);
        doc = &pdf_open_document_with_stream(ctx, stream)->super;
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, stream);
        fz_drop_buffer(ctx, buffer);
    }
    fz_catch(ctx) fz_rethrow(ctx);
    return doc;
}

}  // namespace

// The file is a PDF by its content, whatever its name says: MuPDF would choose a reader
// by the name's extension, and read a PDF called "report.html" as HTML.
Document open_document(const Context& ctx, const fs::path& path, const FileBytes& bytes) {
    const std::string name = path_to_utf8(path);
    fz_context* c = ctx.get();
    Document doc(c, guarded(c, [&] {
                     return bytes ? open_from_memory(c, *bytes) : &pdf_open_document(c, name.c_str())->super;
                 }));
    // MuPDF has already tried the empty password, which opens files that carry only an
    // owner password (copy or print restrictions); what still needs one is unreadable,
    // and its empty pages must not pass for a scan.
    if (guarded(c, [&] { return fz_needs_password(c, doc.get()); }))
        throw PasswordProtectedError(file_name_utf8(path));
    return doc;
}

namespace {

// About thirty pages of text: below this, a document's pages take less than opening
// mimalloc saves.
constexpr std::uintmax_t MANY_PAGES_BYTES = 256u << 10;

bool has_many_pages(const fs::path& path, const FileBytes& bytes) {
    std::error_code ec;
    return (bytes ? bytes->size() : fs::file_size(path, ec)) >= MANY_PAGES_BYTES;
}

}  // namespace

OpenDocument::OpenDocument(const fs::path& path, FileBytes bytes)
    : bytes_(std::move(bytes)),
      ctx_(std::make_unique<Context>(has_many_pages(path, bytes_))),
      doc_(open_document(*ctx_, path, bytes_)),
      path_(path) {}

int page_count(const Context& ctx, const Document& doc) {
    fz_context* c = ctx.get();
    return guarded(c, [&] { return fz_count_pages(c, doc.get()); });
}

Page load_page(const Context& ctx, const Document& doc, int index) {
    fz_context* c = ctx.get();
    return Page(c, guarded(c, [&] { return fz_load_page(c, doc.get(), index); }));
}

std::string_view buffer_bytes(const Context& ctx, const Buffer& buffer) {
    unsigned char* data = nullptr;
    const std::size_t size = fz_buffer_storage(ctx.get(), buffer.get(), &data);
    return {reinterpret_cast<const char*>(data), size};
}

std::string page_text(const Context& ctx, const Page& page) {
    fz_context* c = ctx.get();
    const Buffer text(c, guarded(c, [&] { return fz_new_buffer_from_page(c, page.get(), nullptr); }));
    return std::string(buffer_bytes(ctx, text));
}

std::optional<std::string> metadata(const Context& ctx, const Document& doc, const char* key) {
    fz_context* c = ctx.get();
    std::vector<char> buf(256);
    int need = guarded(
        c, [&] { return fz_lookup_metadata(c, doc.get(), key, buf.data(), static_cast<int>(buf.size())); });
    if (need < 0) return std::nullopt;
    if (static_cast<std::size_t>(need) > buf.size()) {
        buf.resize(static_cast<std::size_t>(need));
        need = guarded(c, [&] {
            return fz_lookup_metadata(c, doc.get(), key, buf.data(), static_cast<int>(buf.size()));
        });
        if (need < 0) return std::nullopt;
    }
    return std::string(buf.data());
}

Buffer render_page_png(const Context& ctx, const Page& page, float zoom) {
    fz_context* c = ctx.get();
    const fz_matrix scale = fz_scale(zoom, zoom);
    const Pixmap pix(
        c, guarded(c, [&] { return fz_new_pixmap_from_page(c, page.get(), scale, fz_device_rgb(c), 0); }));
    return Buffer(c, guarded(c, [&] {
                      return fz_new_buffer_from_pixmap_as_png(c, pix.get(), fz_default_color_params);
                  }));
}

float zoom_within(const Context& ctx, const Page& page, float zoom, double max_pixels) {
    fz_context* c = ctx.get();
    fz_rect bounds{};
    guarded(c, [&] { bounds = fz_bound_page(c, page.get()); });
    const double area = static_cast<double>(bounds.x1 - bounds.x0) * (bounds.y1 - bounds.y0);
    if (!(area > 0) || area * zoom * zoom <= max_pixels) return zoom;
    return static_cast<float>(std::sqrt(max_pixels / area));
}

}  // namespace tolvane::mupdf

#ifdef TOLVANE_MUPDF_GLUE_WRAPPED
// The linker's --wrap sends MuPDF's own calls of these to the __wrap_ functions, and
// the __real_ names to MuPDF's. Only C calls between the lock and its release: MuPDF's
// errors unwind by longjmp.
extern "C" {
fz_pixmap* __real_fz_load_jpx(fz_context* ctx, const unsigned char* data, size_t size, fz_colorspace* cs);
void __real_fz_load_jpx_info(fz_context* ctx, const unsigned char* data, size_t size, int* w, int* h,
                             int* xres, int* yres, fz_colorspace** cs);
void __real_fz_hb_lock(fz_context* ctx);
void __real_fz_hb_unlock(fz_context* ctx);

fz_pixmap* __wrap_fz_load_jpx(fz_context* ctx, const unsigned char* data, size_t size, fz_colorspace* cs) {
    fz_pixmap* volatile pixmap = nullptr;
    tolvane::mupdf::glue_lock().lock();
    fz_try(ctx) { pixmap = __real_fz_load_jpx(ctx, data, size, cs); }
    fz_always(ctx) { tolvane::mupdf::glue_lock().unlock(); }
    fz_catch(ctx) { fz_rethrow(ctx); }
    return pixmap;
}

void __wrap_fz_load_jpx_info(fz_context* ctx, const unsigned char* data, size_t size, int* w, int* h,
                             int* xres, int* yres, fz_colorspace** cs) {
    tolvane::mupdf::glue_lock().lock();
    fz_try(ctx) { __real_fz_load_jpx_info(ctx, data, size, w, h, xres, yres, cs); }
    fz_always(ctx) { tolvane::mupdf::glue_lock().unlock(); }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

void __wrap_fz_hb_lock(fz_context* ctx) {
    tolvane::mupdf::glue_lock().lock();
    __real_fz_hb_lock(ctx);
}

void __wrap_fz_hb_unlock(fz_context* ctx) {
    __real_fz_hb_unlock(ctx);
    tolvane::mupdf::glue_lock().unlock();
}
}
#endif
