// The PDF engine's documents: MuPDF's reading handed to the core through its interface.
#include "engines/pdf/pdf_document.h"

#include "engines/pdf/pdf_pages.h"

namespace tolvane {

// Passing the bytes on lets both documents share one copy in memory; if they are null, the file
// was too large to hold or could not be read whole, and MuPDF reads it from the path.
std::unique_ptr<PdfDocument> MupdfDocument::reopen() const {
    return std::make_unique<MupdfDocument>(path(), pdf_.bytes());
}

int MupdfDocument::page_count() const { return mupdf::page_count(pdf_.ctx(), pdf_.doc()); }

std::optional<std::string> MupdfDocument::info(PdfInfo field) const {
    // Any field other than `title` is looked up as the author.
    return mupdf::metadata(pdf_.ctx(), pdf_.doc(),
                           field == PdfInfo::title ? FZ_META_INFO_TITLE : FZ_META_INFO_AUTHOR);
}

std::vector<pdf_md::OutlineEntry> MupdfDocument::outline() const { return pdf_md::read_outline(pdf_); }

std::vector<pdf_md::Page> MupdfDocument::read_pages(const pdf_md::ReadOptions& options,
                                                    const WorkOptions& work) const {
    return pdf_md::read_pages(pdf_, options, work);
}

std::string MupdfDocument::page_text(int index) const {
    // The temporary page lives until the full expression ends, by which time its text is copied
    // out.
    return mupdf::page_text(pdf_.ctx(), mupdf::load_page(pdf_.ctx(), pdf_.doc(), index));
}

RenderedPage MupdfDocument::render_page(int index, float zoom, double max_pixels) const {
    const mupdf::Context& ctx = pdf_.ctx();
    const mupdf::Page page = mupdf::load_page(ctx, pdf_.doc(), index);
    RenderedPage out;
    // A 1000 by 1000 point page at zoom 2 with `max_pixels` 1,000,000 would need 4,000,000, so the
    // zoom drops to 1; `out.zoom` reports the one used.
    out.zoom = mupdf::zoom_within(ctx, page, zoom, max_pixels);
    const mupdf::Buffer png = mupdf::render_page_png(ctx, page, out.zoom);
    // Copied because the view points into `png`, which is dropped on return.
    out.png = std::string(mupdf::buffer_bytes(ctx, png));
    return out;
}

std::unique_ptr<PdfDocument> MupdfEngine::open(const fs::path& path) {
    return std::make_unique<MupdfDocument>(path);
}

}  // namespace tolvane
