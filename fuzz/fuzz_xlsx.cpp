// Fuzz target: whole XLSX files through their converter.
#include "fuzz_support.h"

TOLVANE_FUZZ_CONVERTER(tolvane::_convert_xlsx, "libro.xlsx")
