// Fuzz target: whole MSG files through their converter.
#include "fuzz_support.h"

TOLVANE_FUZZ_CONVERTER(tolvane::_convert_msg, "mensaje.msg")
