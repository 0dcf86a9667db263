// Fuzz target: whole DOCX files through their converter.
#include "fuzz_support.h"

TOLVANE_FUZZ_CONVERTER(tolvane::_convert_docx, "doc.docx")
