// Fuzz target: whole PDF files through their converter.
#include "fuzz_support.h"

TOLVANE_FUZZ_CONVERTER(tolvane::_convert_pdf, "doc.pdf")
