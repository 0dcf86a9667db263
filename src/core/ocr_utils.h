// OCR of images and scanned PDFs: the recognition engine (Tesseract), the choice of
// language, the conversion of engine results to text, and page-by-page PDF recognition.
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/markdown_out.h"
#include "core/work_pool.h"

struct Pix;  // Leptonica's image

namespace tolvane {

namespace fs = std::filesystem;

namespace mupdf {
class OpenDocument;
}

struct PixDeleter {
    void operator()(Pix* pix) const;
};
// An image held by the image library (Leptonica).
using Image = std::unique_ptr<Pix, PixDeleter>;

struct OcrLine {
    std::optional<std::string> text;
};
// What the engine recognised in one image; absent members count as empty.
struct OcrResult {
    std::optional<std::vector<OcrLine>> lines;
    std::optional<std::string> text;
};
// A result in an engine's own shape, of which only the whole text is read.
struct NativeOcrResult {
    std::optional<std::string> text;
};

class OcrEngine {
public:
    virtual ~OcrEngine() = default;
    // Language tags ("es-ES", "en-US", …) installed now; asked anew on every call.
    virtual std::vector<std::string> available_languages() = 0;
    // Recognises a 32-bit RGB image in the language named by `tag`.
    virtual OcrResult recognize(Pix* rgb, const std::string& tag) = 0;
    // The message of the error raised when no language is installed.
    virtual std::string no_language_message() const = 0;
};

// Tesseract 5 over its language data folder (tessdata). One engine per language is
// initialised on first use and kept for the life of the process.
class TesseractEngine : public OcrEngine {
public:
    std::vector<std::string> available_languages() override;
    OcrResult recognize(Pix* rgb, const std::string& tag) override;
    std::string no_language_message() const override;

    // Tesseract's language codes and their tags ("spa" <-> "es-ES"); a code without a
    // known tag is its own tag.
    static std::string tag_for_code(const std::string& code);
    static std::string code_for_tag(const std::string& tag);
    // The language data folder in use: TESSDATA_PREFIX when set, else the usual places.
    static std::optional<fs::path> data_folder();
};

// The engine the conversions use.
OcrEngine& ocr_engine();
// Frees the engines that no recognition is using, with their language models; the
// next recognition loads them again.
void release_ocr_engines();

std::string pick_ocr_language();
// The preference order applied to a set of installed tags; absent when it is empty.
std::optional<std::string> _pick_from(const std::vector<std::string>& tags);

std::string windows_ocr_to_text(const OcrResult& result);
std::string windows_ocr_to_text(const NativeOcrResult& result);

// The image as three 8-bit channels: alpha blended onto white, palettes expanded.
Image _to_rgb(Pix* image);

std::string ocr_image(Pix* image, const ProgressCallback& progress = {});
std::string ocr_image_file(const fs::path& path, const ProgressCallback& progress = {});

// The fewest trimmed characters, over the whole document, of a PDF that is not a scan.
long long _scan_threshold(long long min_chars_per_page, long long pages);
bool pdf_looks_like_scan(const fs::path& path, int min_chars_per_page = 40);
bool pdf_looks_like_scan(const mupdf::OpenDocument& pdf, int min_chars_per_page = 40);

// The progress text announcing the recognition of page `index` of `total`.
std::string _ocr_page_progress(int index, int total, const std::string& lang);
// One page's contribution to the recognised document; empty for a blank page.
std::string _ocr_page_block(int index, int total, const std::string& text);
// The text of page `index` (from 1) recognised in language `lang`, read as the
// recognition of a whole document reads each of its pages.
std::string ocr_pdf_page(const mupdf::OpenDocument& pdf, int index, const std::string& lang);
// Recognises up to work.threads pages at once, each on its own engine; page texts and
// progress texts keep page order.
std::string ocr_pdf_to_markdown(const fs::path& path, const ProgressCallback& progress = {},
                                const WorkOptions& work = {});
std::string ocr_pdf_to_markdown(const mupdf::OpenDocument& pdf, const ProgressCallback& progress = {},
                                const WorkOptions& work = {});

}  // namespace tolvane
