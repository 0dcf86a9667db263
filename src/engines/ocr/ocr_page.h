// Pages made ready for the OCR engine with the image library alone: dark scanner borders
// painted white, small skews straightened, quarter turns undone. Each step answers an
// empty image when the page needs nothing, so that an upright clean page is not copied.
// An image file's own orientation tag is applied here too.
#pragma once
#include "engines/ocr/tesseract.h"

namespace tolvane {

// The page with the dark areas that reach its edges (a scanner's lid, a copier's rim)
// painted white; empty when its edges are light.
Image _without_dark_border(Pix* rgb);

// The page rotated so that its lines run level, when they lean by a clear angle of up
// to a few degrees; empty otherwise.
Image _deskewed(Pix* rgb);

// The page turned clockwise by `quarter_turns` quarter turns.
Image _turned(Pix* page, int quarter_turns);

// The image as its orientation tag (1 to 8, see stored_orientation) says it is meant to
// stand; empty for 1 and for values outside the tag's range.
Image _as_tagged(Pix* image, int orientation);

}  // namespace tolvane
