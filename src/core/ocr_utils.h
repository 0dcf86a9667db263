// OCR of images and scanned PDFs: the recognition engine's interface (Tesseract, in a
// shared object of its own), the choice of language, the conversion of engine results
// to text, and page-by-page PDF recognition.
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/markdown_out.h"
#include "core/stop.h"
#include "core/work_pool.h"

namespace tolvane {

namespace fs = std::filesystem;

class PdfDocument;

// Larger pictures are refused before they are decoded: a few hundred kilobytes of
// PNG or TIFF can describe gigabytes of pixels, and recognising them takes minutes.
inline constexpr double MAX_IMAGE_PIXELS = 100e6;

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

// A picture decoded by the engine's image library, ready to be recognised.
class OcrPicture {
public:
    virtual ~OcrPicture() = default;
};

class OcrEngine {
public:
    virtual ~OcrEngine() = default;
    // Language tags ("es-ES", "en-US", …) installed now; asked anew on every call.
    virtual std::vector<std::string> available_languages() = 0;
    // A PNG, JPEG or TIFF file's bytes (a TIFF's first page) decoded and turned as its
    // orientation tag says; fails with a message naming the picture `what`.
    virtual std::unique_ptr<OcrPicture> decode(std::string_view bytes, const std::string& what) = 0;
    // Recognises the picture in the language named by `tag`; `dpi`, when not 0, is the
    // resolution it was drawn at. A set `stop` ends the recognition with ConversionStopped.
    virtual OcrResult recognize(const OcrPicture& picture, const std::string& tag, int dpi,
                                const StopFlag* stop) = 0;
    // The message of the error raised when no language is installed.
    virtual std::string no_language_message() const = 0;
    // Frees the engines that no recognition is using, with their language models.
    virtual void release() = 0;
};

// The engine the conversions use, loaded with its shared object on the first call.
OcrEngine& ocr_engine();
// Frees the engines that no recognition is using, with their language models; the
// next recognition loads them again. Loads nothing when no recognition ran.
void release_ocr_engines();

std::string pick_ocr_language();
// The preference order applied to a set of installed tags; absent when it is empty.
std::optional<std::string> _pick_from(const std::vector<std::string>& tags);

std::string windows_ocr_to_text(const OcrResult& result);
std::string windows_ocr_to_text(const NativeOcrResult& result);

std::string ocr_image_file(const fs::path& path, const ProgressCallback& progress = {});

// The fewest trimmed characters, over the whole document, of a PDF that is not a scan.
long long _scan_threshold(long long min_chars_per_page, long long pages);
bool pdf_looks_like_scan(const fs::path& path, int min_chars_per_page = 40);
bool pdf_looks_like_scan(const PdfDocument& pdf, int min_chars_per_page = 40);

// The progress text announcing the recognition of page `index` of `total`.
std::string _ocr_page_progress(int index, int total, const std::string& lang);
// One page's contribution to the recognised document; empty for a blank page.
std::string _ocr_page_block(int index, int total, const std::string& text);
// The text of page `index` (from 1) recognised in language `lang`, read as the
// recognition of a whole document reads each of its pages.
std::string ocr_pdf_page(const PdfDocument& pdf, int index, const std::string& lang);
// Recognises up to work.threads pages at once, each on its own engine; page texts and
// progress texts keep page order.
std::string ocr_pdf_to_markdown(const fs::path& path, const ProgressCallback& progress = {},
                                const WorkOptions& work = {});
std::string ocr_pdf_to_markdown(const PdfDocument& pdf, const ProgressCallback& progress = {},
                                const WorkOptions& work = {});

}  // namespace tolvane
