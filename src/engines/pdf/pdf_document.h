// The PDF engine: documents opened with MuPDF, read through the core's interface.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/pdf_engine.h"
#include "engines/pdf/mupdf.h"

namespace tolvane {

// Adapts one open MuPDF document to the core's PdfDocument interface, holding the context and
// document that the page and outline readers work on.
class MupdfDocument final : public PdfDocument {
public:
    explicit MupdfDocument(const fs::path& path) : pdf_(path) {}
    // Takes the bytes by value and moves them on, so a caller can hand over its own with
    // std::move.
    MupdfDocument(const fs::path& path, mupdf::FileBytes bytes) : pdf_(path, std::move(bytes)) {}
    const fs::path& path() const override { return pdf_.path(); }
    std::unique_ptr<PdfDocument> reopen() const override;
    int page_count() const override;
    std::optional<std::string> info(PdfInfo field) const override;
    // pdf_md::read_outline counts levels and pages from 1, and gives an empty list when MuPDF
    // cannot read the outline.
    std::vector<pdf_md::OutlineEntry> outline() const override;
    // In pdf_md::read_pages a page that fails to scan keeps its place with `unreadable` set, so
    // index 4 is still page number 5.
    std::vector<pdf_md::Page> read_pages(const pdf_md::ReadOptions& options,
                                         const WorkOptions& work) const override;
    std::string page_text(int index) const override;
    RenderedPage render_page(int index, float zoom, double max_pixels) const override;

private:
    mupdf::OpenDocument pdf_;
};

class MupdfEngine final : public PdfEngine {
public:
    std::unique_ptr<PdfDocument> open(const fs::path& path) override;
};

}  // namespace tolvane
