// Fuzz target: whole EPUB files through their converter.
#include "fuzz_support.h"

TOLVANE_FUZZ_CONVERTER(tolvane::_convert_epub, "libro.epub")
