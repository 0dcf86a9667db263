// PDF documents: the interface of the PDF engine (MuPDF, in a shared object of its own),
// which only reads: a document's pages as the text lines, pictures and rules of the
// layout model, its outline and information, and its pages drawn for OCR. What the
// pages mean (structure, Markdown, the messages the user reads) is decided here, in core.
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/readers/pdf_layout.h"
#include "core/work_pool.h"

namespace tolvane {

namespace fs = std::filesystem;

// A failure the PDF library reported, carrying its own message.
class PdfReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A page drawn for OCR: its PNG bytes and the zoom it was drawn at.
struct RenderedPage {
    std::string png;
    float zoom = 1;
};

enum class PdfInfo { title, author };

// One open document. It serves one thread at a time; another thread reads a copy of its
// own (reopen()). Failures of the library are PdfReadError.
class PdfDocument {
public:
    virtual ~PdfDocument() = default;
    virtual const fs::path& path() const = 0;
    // The same file opened again, for another thread.
    virtual std::unique_ptr<PdfDocument> reopen() const = 0;
    virtual int page_count() const = 0;
    // A field of the document information; absent when the document lacks it.
    virtual std::optional<std::string> info(PdfInfo field) const = 0;
    // The document's bookmarks, depth first; empty when it has none or they are broken.
    virtual std::vector<pdf_md::OutlineEntry> outline() const = 0;
    // Every page, read by `work.threads` threads at once (`work.stop` must be set: the
    // engine does not see the calling thread's flag). A page the library cannot read
    // comes back empty with its reason; any other failure is the one a page-by-page
    // reading would have met first.
    virtual std::vector<pdf_md::Page> read_pages(const pdf_md::ReadOptions& options,
                                                 const WorkOptions& work) const = 0;
    // The plain text of page `index` (from 0) as the library extracts it.
    virtual std::string page_text(int index) const = 0;
    // Page `index` (from 0) drawn to RGB without alpha at `zoom`, or at the largest zoom
    // below it that gives at most `max_pixels` pixels: a page may say it measures metres.
    virtual RenderedPage render_page(int index, float zoom, double max_pixels) const = 0;
};

class PdfEngine {
public:
    virtual ~PdfEngine() = default;
    // Raises PasswordProtectedError for a document that opens only with a user password.
    virtual std::unique_ptr<PdfDocument> open(const fs::path& path) = 0;
};

// The engine the conversions use, loaded with its shared object on the first call.
PdfEngine& pdf_engine();
std::unique_ptr<PdfDocument> open_pdf(const fs::path& path);

// For a worker pool: a maker of per-thread readers calling read(document, i). A thread
// other than the one that opened `doc` reads from a copy it opens itself (doc.reopen()).
template <class Document, class Read>
auto reader_per_thread(const Document& doc, Read read) {
    return [&doc, read, opener = std::this_thread::get_id()] {
        decltype(doc.reopen()) own;
        if (std::this_thread::get_id() != opener) own = doc.reopen();
        return [&doc, read, own = std::move(own)](std::size_t i) { return read(own ? *own : doc, i); };
    };
}

}  // namespace tolvane
