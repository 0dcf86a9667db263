// Fuzz target: whole EML files through their converter.
#include "fuzz_support.h"

TOLVANE_FUZZ_CONVERTER(tolvane::_convert_eml, "correo.eml")
