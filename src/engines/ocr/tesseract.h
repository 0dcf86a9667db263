// The OCR engine's shared object: Tesseract 5 over its language data folder (tessdata),
// and the image library (Leptonica) that decodes pictures and makes pages ready for it.
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ocr_utils.h"

struct Pix;  // Leptonica's image

namespace tolvane {

namespace fs = std::filesystem;

struct PixDeleter {
    void operator()(Pix* pix) const;
};
// An image held by the image library (Leptonica).
using Image = std::unique_ptr<Pix, PixDeleter>;

// One engine per language is initialised on first use and kept for the life of the
// process.
class TesseractEngine : public OcrEngine {
public:
    std::vector<std::string> available_languages() override;
    std::unique_ptr<OcrPicture> decode(std::string_view bytes, const std::string& what) override;
    OcrResult recognize(const OcrPicture& picture, const std::string& tag, int dpi,
                        const StopFlag* stop) override;
    std::string no_language_message() const override;
    void release() override;

    // Recognises a 32-bit RGB image in the language named by `tag`.
    OcrResult recognize(Pix* rgb, const std::string& tag, const StopFlag* stop);

    // Tesseract's language codes and their tags ("spa" <-> "es-ES"); a code without a
    // known tag is its own tag.
    static std::string tag_for_code(const std::string& code);
    static std::string code_for_tag(const std::string& tag);
    // The language data folder in use: TESSDATA_PREFIX when set, else the usual places.
    static std::optional<fs::path> data_folder();
};

// The image as three 8-bit channels: alpha blended onto white, palettes expanded.
Image _to_rgb(Pix* image);

}  // namespace tolvane
