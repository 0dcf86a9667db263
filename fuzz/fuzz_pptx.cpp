// Fuzz target: whole PPTX files through their converter.
#include "fuzz_support.h"

TOLVANE_FUZZ_CONVERTER(tolvane::_convert_pptx, "deck.pptx")
