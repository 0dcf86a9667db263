#include "core/ocr_utils.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_io.h"
#include "core/paths.h"
#include "core/pdf_engine.h"
#include "core/plugins.h"
#include "core/readers/pdf_layout.h"
#include "core/stop.h"
#include "core/text.h"
#include "core/work_pool.h"

namespace tolvane {

namespace {

void report(const ProgressCallback& progress, const std::string& msg) {
    if (progress) progress(msg);
}

std::size_t count_code_points(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) next_cp(s, i);
    return n;
}

std::string recognize_text(const OcrPicture& picture, const std::string& lang, int dpi = 0) {
    return windows_ocr_to_text(ocr_engine().recognize(picture, lang, dpi, stop_flag()));
}

}  // namespace

void release_ocr_engines() {
    if (plugin_loaded(OCR_PLUGIN)) ocr_engine().release();
}

OcrEngine& ocr_engine() { return *static_cast<OcrEngine*>(load_plugin(OCR_PLUGIN)); }

// --- language and results ---

std::optional<std::string> _pick_from(const std::vector<std::string>& tags) {
    const std::set<std::string> installed(tags.begin(), tags.end());
    for (const char* preferred : {"es-ES", "es-MX", "es", "en-US", "en"})
        if (installed.count(preferred)) return preferred;
    if (installed.empty()) return std::nullopt;
    return *installed.begin();
}

std::string pick_ocr_language() {
    OcrEngine& engine = ocr_engine();
    if (auto tag = _pick_from(engine.available_languages())) return *tag;
    throw std::runtime_error(engine.no_language_message());
}

std::string windows_ocr_to_text(const OcrResult& result) {
    std::vector<std::string> kept;
    if (result.lines) {
        for (const OcrLine& line : *result.lines) {
            if (!line.text) continue;
            const std::string_view text = trim(*line.text);
            if (!text.empty()) kept.emplace_back(text);
        }
    }
    if (!kept.empty()) return join(kept, "\n\n");
    return std::string(trim(result.text.value_or("")));
}

std::string windows_ocr_to_text(const NativeOcrResult& result) {
    return std::string(trim(result.text.value_or("")));
}

// --- images ---

std::string ocr_image_file(const fs::path& path, const ProgressCallback& progress) {
    // Decoding from memory reads the first frame of a multi-page TIFF and accepts any
    // file name the file system does.
    const std::string bytes = read_file_bytes(path);
    const auto picture = ocr_engine().decode(bytes, display_path(path));
    const std::string lang = pick_ocr_language();
    report(progress, "OCR imagen (" + lang + ")…");
    return recognize_text(*picture, lang);
}

// --- PDF ---

long long _scan_threshold(long long min_chars_per_page, long long pages) {
    return std::max(min_chars_per_page, min_chars_per_page * pages / 2);
}

bool pdf_looks_like_scan(const fs::path& path, int min_chars_per_page) {
    return pdf_looks_like_scan(*open_pdf(path), min_chars_per_page);
}

bool pdf_looks_like_scan(const PdfDocument& pdf, int min_chars_per_page) {
    const int pages = pdf.page_count();
    if (pages == 0) return false;
    const long long threshold = _scan_threshold(min_chars_per_page, pages);
    long long total = 0;
    // The total only grows, so once it reaches the threshold the answer is known.
    for (int i = 0; i < pages && total < threshold; ++i)
        total += static_cast<long long>(count_code_points(trim(pdf.page_text(i))));
    return total < threshold;
}

std::string _ocr_page_progress(int index, int total, const std::string& lang) {
    return "OCR página " + std::to_string(index) + "/" + std::to_string(total) + " (" + lang + ")…";
}

std::string _ocr_page_block(int index, int total, const std::string& text) {
    const std::string_view body = trim(text);
    if (body.empty()) return {};
    if (total <= 1) return std::string(body);
    return heading(2, "Página " + std::to_string(index)) + "\n\n" + std::string(body);
}

namespace {

constexpr int OCR_DPI = 220;

// A rendered page passes through several copies on its way to the engine (the raster,
// its PNG, the decoded picture, the engine's grey and binary images and its own
// working copies), up to thirty bytes a pixel in all: this many keep that well under a
// gigabyte, and a page has to be larger than A2 before it is rendered below OCR_DPI.
constexpr double MAX_PAGE_PIXELS = 25e6;

}  // namespace

std::string ocr_pdf_page(const PdfDocument& pdf, int index, const std::string& lang) {
    // A little under the limit, for the rounding of the raster's edges.
    const RenderedPage page = pdf.render_page(index - 1, OCR_DPI / 72.0f, MAX_PAGE_PIXELS * 0.98);
    const auto picture = ocr_engine().decode(page.png, "de la página " + std::to_string(index));
    const int dpi = page.zoom < OCR_DPI / 72.0f ? static_cast<int>(page.zoom * 72) : OCR_DPI;
    return recognize_text(*picture, lang, dpi);
}

namespace {

// Recognises up to work.threads pages at once, each thread on its own engine and its
// own copy of the document; page texts and progress texts keep page order.
std::string ocr_pdf_pages(const PdfDocument& pdf, const std::string& lang, const ProgressCallback& progress,
                          const WorkOptions& work) {
    const int total = pdf.page_count();
    struct PageText {
        std::string text, unreadable;
    };
    const auto recognise = [&lang](const PdfDocument& d, std::size_t i) {
        try {
            return PageText{ocr_pdf_page(d, static_cast<int>(i) + 1, lang), {}};
        } catch (const PdfReadError& e) {
            return PageText{{}, e.what()};  // a damaged page costs that page only
        }
    };
    std::vector<std::string> parts;
    const auto announce = [&](std::size_t i) {
        report(progress, _ocr_page_progress(static_cast<int>(i) + 1, total, lang));
    };
    const auto commit = [&](std::size_t i, const PageText& page) {
        if (!page.unreadable.empty())
            report(progress, pdf_md::unreadable_page_note(static_cast<int>(i) + 1, page.unreadable));
        if (std::string block = _ocr_page_block(static_cast<int>(i) + 1, total, page.text); !block.empty())
            parts.push_back(std::move(block));
    };
    run_ordered(static_cast<std::size_t>(total), work, reader_per_thread(pdf, recognise), commit, announce);
    return std::string(trim(join(parts, "\n\n")));
}

}  // namespace

std::string ocr_pdf_to_markdown(const fs::path& path, const ProgressCallback& progress,
                                const WorkOptions& work) {
    const std::string lang = pick_ocr_language();
    return ocr_pdf_pages(*open_pdf(path), lang, progress, work);
}

std::string ocr_pdf_to_markdown(const PdfDocument& pdf, const ProgressCallback& progress,
                                const WorkOptions& work) {
    return ocr_pdf_pages(pdf, pick_ocr_language(), progress, work);
}

}  // namespace tolvane
