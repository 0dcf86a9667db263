/*
 * Reads the orientation number from a JPEG's EXIF data through libexif, falling back to 1 whenever
 * a check on the way fails.
 */
#include "engines/ocr/image_orientation.h"

#include <libexif/exif-data.h>
#include <limits>
#include <memory>

namespace tolvane {

namespace {

struct ExifDataUnref {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};

}  // namespace

int stored_orientation(std::string_view image_bytes) {
    // Only a JPEG carries the tag in an EXIF block; libexif finds that block among the
    // file's segments.
    if (!image_bytes.starts_with("\xFF\xD8\xFF") || image_bytes.size() > std::numeric_limits<unsigned>::max())
        return 1;
    const std::unique_ptr<ExifData, ExifDataUnref> exif(
        exif_data_new_from_data(reinterpret_cast<const unsigned char*>(image_bytes.data()),
                                static_cast<unsigned>(image_bytes.size())));
    if (!exif) return 1;
    const ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    // exif_get_short reads two bytes without knowing the entry's length, so type and size are
    // checked first.
    if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || entry->size < 2) return 1;
    // Bytes 00 06 are 6 in big-endian data but 1536 in little-endian, so the block's own order
    // decides.
    const int orientation = exif_get_short(entry->data, exif_data_get_byte_order(exif.get()));
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

}  // namespace tolvane
