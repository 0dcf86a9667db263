// Ownership of MuPDF objects, and the bridge from MuPDF's setjmp-based errors to C++
// exceptions, shared by the page reader and the engine's document.
#pragma once
#include <mupdf/fitz.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/pdf_engine.h"

namespace tolvane::mupdf {

namespace fs = std::filesystem;

[[noreturn]] void _throw_caught(fz_context* ctx);

// Runs `body` under fz_try and turns a MuPDF error into PdfReadError. `body` may only
// make C calls: a longjmp out of it would skip C++ destructors, and a C++ exception
// must never unwind through MuPDF's try stack. Its result, if any, must be a scalar
// (a pointer or a number) so that it survives the setjmp frame.
template <class F>
auto guarded(fz_context* ctx, F&& body) -> decltype(body()) {
    using R = decltype(body());
    if constexpr (std::is_void_v<R>) {
        fz_try(ctx) { body(); }
        fz_catch(ctx) { _throw_caught(ctx); }
    } else {
        static_assert(std::is_scalar_v<R>, "guarded bodies return scalars only");
        volatile R value{};
        fz_try(ctx) { value = body(); }
        fz_catch(ctx) { _throw_caught(ctx); }
        return value;
    }
}

struct _ContextLocks;

// One MuPDF context per operation: contexts are cheap and keep no state between calls.
// Each serves one thread at a time, and contexts never wait on each other's caches, so
// threads may each work on their own with their own.
class Context {
public:
    // `many_pages`: for a document whose reading pays for a faster allocator.
    explicit Context(bool many_pages = false);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    fz_context* get() const { return ctx_; }

private:
    friend class ClonedContext;
    std::unique_ptr<_ContextLocks> locks_;  // outlives ctx_, which uses them
    fz_context* ctx_;
};

// A context for another thread, sharing the caches of `base` and so the objects loaded
// through it (a page's pictures above all); `base` must outlive it.
class ClonedContext {
public:
    explicit ClonedContext(const Context& base);
    ~ClonedContext();
    ClonedContext(const ClonedContext&) = delete;
    ClonedContext& operator=(const ClonedContext&) = delete;
    fz_context* get() const { return ctx_; }

private:
    fz_context* ctx_;
};

// Owns one MuPDF object; `Drop` never throws.
template <class T, void (*Drop)(fz_context*, T*)>
class Handle {
public:
    Handle(fz_context* ctx, T* ptr) : ctx_(ctx), ptr_(ptr) {}
    ~Handle() {
        if (ptr_ != nullptr) Drop(ctx_, ptr_);
    }
    Handle(Handle&& other) noexcept : ctx_(other.ctx_), ptr_(std::exchange(other.ptr_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        std::swap(ctx_, other.ctx_);
        std::swap(ptr_, other.ptr_);
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    T* get() const { return ptr_; }

private:
    fz_context* ctx_;
    T* ptr_;
};

using Document = Handle<fz_document, fz_drop_document>;
using Page = Handle<fz_page, fz_drop_page>;
using Image = Handle<fz_image, fz_drop_image>;
using Pixmap = Handle<fz_pixmap, fz_drop_pixmap>;
using Buffer = Handle<fz_buffer, fz_drop_buffer>;
using StextPage = Handle<fz_stext_page, fz_drop_stext_page>;
using Device = Handle<fz_device, fz_drop_device>;

// A PDF's bytes read whole, shared by every context that opens it; null for a file
// too large to hold, which MuPDF then reads as it goes.
using FileBytes = std::shared_ptr<const std::string>;
FileBytes read_whole(const fs::path& path);

// The document at `path`, read from `bytes` when given. Raises PasswordProtectedError
// for a document that opens only with a user password.
Document open_document(const Context& ctx, const fs::path& path, const FileBytes& bytes = nullptr);

// A document with the context it was opened in, opened once per conversion and handed
// to each stage that reads it.
class OpenDocument {
public:
    explicit OpenDocument(const fs::path& path) : OpenDocument(path, read_whole(path)) {}
    OpenDocument(const fs::path& path, FileBytes bytes);
    const Context& ctx() const { return *ctx_; }
    const Document& doc() const { return doc_; }
    const fs::path& path() const { return path_; }
    const FileBytes& bytes() const { return bytes_; }
    // The same file opened again, for another thread: a context serves one thread.
    std::unique_ptr<OpenDocument> reopen() const { return std::make_unique<OpenDocument>(path_, bytes_); }

private:
    FileBytes bytes_;               // outlives the document, which reads them
    std::unique_ptr<Context> ctx_;  // declared before the document: dropped after it
    Document doc_;
    fs::path path_;
};

int page_count(const Context& ctx, const Document& doc);
Page load_page(const Context& ctx, const Document& doc, int index);
// The page's plain text as MuPDF extracts it.
std::string page_text(const Context& ctx, const Page& page);
// A metadata field such as FZ_META_INFO_TITLE; absent when the document lacks it.
std::optional<std::string> metadata(const Context& ctx, const Document& doc, const char* key);
// The page rendered through a uniform zoom to RGB without alpha, encoded as PNG.
Buffer render_page_png(const Context& ctx, const Page& page, float zoom);
// `zoom`, or the largest zoom below it at which the page renders to at most
// `max_pixels` pixels: a page may say it measures metres.
float zoom_within(const Context& ctx, const Page& page, float zoom, double max_pixels);
std::string_view buffer_bytes(const Context& ctx, const Buffer& buffer);

}  // namespace tolvane::mupdf
