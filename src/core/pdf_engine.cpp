// The PDF engine's loading, and the words the user reads about what it could not read.
#include "core/pdf_engine.h"

#include "core/plugins.h"

namespace tolvane {

PdfEngine& pdf_engine() { return *static_cast<PdfEngine*>(load_plugin(PDF_PLUGIN)); }

std::unique_ptr<PdfDocument> open_pdf(const fs::path& path) { return pdf_engine().open(path); }

std::string pdf_md::unreadable_page_note(int number, std::string_view why) {
    return "No se pudo leer la página " + std::to_string(number) + " del PDF; se omite (" + std::string(why) +
           ").";
}

}  // namespace tolvane
