// The orientation tag of JPEG images (EXIF): how the stored pixels must be turned or
// mirrored to stand as the camera meant. Phones store a page photographed upright as a
// sideways image with this tag, and viewers honour it. TIFF keeps the same tag in its
// own header, which the image library (Leptonica) already applies as it reads.
#pragma once
#include <string_view>

namespace tolvane {

// The tag's value, 1 to 8 as EXIF and TIFF number them (1: as stored, 3: half a turn,
// 6: a quarter turn clockwise, 8: a quarter turn anticlockwise, 2, 4, 5 and 7 the same
// with a mirror); 1 when the image carries no valid tag or is not a JPEG.
int stored_orientation(std::string_view image_bytes);

}  // namespace tolvane
