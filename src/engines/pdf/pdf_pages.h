// The pages of a PDF read from MuPDF's structured text, links and drawing paths into the
// layout model's text lines, pictures and rules; and the document's bookmarks.
#pragma once
#include <vector>

#include "core/readers/pdf_layout.h"
#include "core/work_pool.h"
#include "engines/pdf/mupdf.h"

namespace tolvane::pdf_md {

// Every page of the document, read by `work.threads` threads at once. A page MuPDF
// cannot read comes back empty with its reason; any other failure is the one a
// page-by-page reading would have met first.
std::vector<Page> read_pages(const mupdf::OpenDocument& pdf, const ReadOptions& options,
                             const WorkOptions& work);
// The document's bookmarks, depth first; empty when it has none or they are broken.
std::vector<OutlineEntry> read_outline(const mupdf::OpenDocument& pdf);

}  // namespace tolvane::pdf_md
