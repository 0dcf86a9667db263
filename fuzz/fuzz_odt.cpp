// Fuzz target: whole ODT files through their converter.
#include "fuzz_support.h"

TOLVANE_FUZZ_CONVERTER(tolvane::_convert_odt, "doc.odt")
