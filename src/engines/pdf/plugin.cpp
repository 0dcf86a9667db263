// The entry of the PDF engine's shared object.
#include "core/plugins.h"
#include "engines/pdf/pdf_document.h"

TOLVANE_PLUGIN_EXPORT void* TOLVANE_PLUGIN_ENTRY() {
    static tolvane::MupdfEngine engine;
    return static_cast<tolvane::PdfEngine*>(&engine);
}
