// Layout stage: scanned pages inside a digital PDF. Takes the pages as read, gives the
// pages that are pictures of paper (no text layer to speak of, most of the page one
// picture) their text read by OCR in place of the picture.
#include <algorithm>

#include "core/readers/pdf_layout.h"
#include "core/text.h"

namespace tolvane::pdf_md {

namespace {

// A page with fewer characters than this has no text layer worth keeping: the scan
// test of whole documents asks as much of each page.
constexpr std::size_t MIN_PAGE_CHARS = 40;
// The share of the page a scan's picture covers; figures in running text cover less.
constexpr float MIN_PICTURE_SHARE = 0.6f;

float area(const Box& b) { return std::max(0.0f, b.x1 - b.x0) * std::max(0.0f, b.y1 - b.y0); }

std::size_t text_chars(const Page& page) {
    std::size_t n = 0;
    for (const Block& b : page.blocks)
        for (const TextLine& l : b.lines)
            for (std::size_t i = 0; i < l.text.size(); ++n) next_cp(l.text, i);
    return n;
}

bool scanned(const Page& page) {
    const Box whole{0, 0, page.width, page.height};
    const bool picture = std::any_of(page.blocks.begin(), page.blocks.end(), [&](const Block& b) {
        const Box seen{std::max(b.bbox.x0, 0.0f), std::max(b.bbox.y0, 0.0f), std::min(b.bbox.x1, page.width),
                       std::min(b.bbox.y1, page.height)};
        return b.kind == Block::Kind::image && area(seen) >= MIN_PICTURE_SHARE * area(whole);
    });
    return picture && text_chars(page) < MIN_PAGE_CHARS;
}

}  // namespace

void recognise_scanned_pages(std::vector<Page>& pages, const PageRecogniser& recognise) {
    for (Page& page : pages) {
        if (!scanned(page)) continue;
        std::string text = recognise(page.number);
        if (is_blank(text)) continue;
        for (const Block& b : page.blocks) remove_written_image(b);
        Block read;
        read.kind = Block::Kind::recognised;
        read.bbox = {0, 0, page.width, page.height};
        read.markdown = std::move(text);
        page.blocks = {std::move(read)};
    }
}

}  // namespace tolvane::pdf_md
