// The entry of the OCR engine's shared object.
#include "core/plugins.h"
#include "engines/ocr/tesseract.h"

TOLVANE_PLUGIN_EXPORT void* TOLVANE_PLUGIN_ENTRY() {
    static tolvane::TesseractEngine engine;
    return static_cast<tolvane::OcrEngine*>(&engine);
}
