#include "core/ocr_utils.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "core/file_io.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/readers/mupdf.h"
#include "core/text.h"

namespace tolvane {

void PixDeleter::operator()(Pix* pix) const { pixDestroy(&pix); }

namespace {

void report(const ProgressCallback& progress, const std::string& msg) {
    if (progress) progress(msg);
}

constexpr std::array<std::pair<const char*, const char*>, 20> kCodeTags = {{
    {"spa", "es-ES"}, {"eng", "en-US"}, {"fra", "fr-FR"}, {"deu", "de-DE"},
    {"por", "pt-PT"}, {"ita", "it-IT"}, {"cat", "ca-ES"}, {"glg", "gl-ES"},
    {"eus", "eu-ES"}, {"nld", "nl-NL"}, {"pol", "pl-PL"}, {"rus", "ru-RU"},
    {"ukr", "uk-UA"}, {"ces", "cs-CZ"}, {"swe", "sv-SE"}, {"tur", "tr-TR"},
    {"jpn", "ja-JP"}, {"kor", "ko-KR"}, {"chi_sim", "zh-CN"}, {"chi_tra", "zh-TW"},
}};

// Initialising Tesseract for a language reads its model from disk, which costs far
// more than recognising a page; each language is therefore loaded once per process.
// TessBaseAPI is not reentrant, so every recognition holds its engine's lock.
struct LoadedEngine {
    std::mutex mutex;
    tesseract::TessBaseAPI api;
};

std::mutex engines_mutex;
std::map<std::string, std::unique_ptr<LoadedEngine>>& engines() {
    static auto* loaded = new std::map<std::string, std::unique_ptr<LoadedEngine>>();
    return *loaded;
}

// Tesseract's model cache is a static that comes to life during the first Init, so it
// would be destroyed before engines kept in an ordinary static; the engines are
// therefore released at exit by a handler registered after that first Init. An engine
// still recognising for an abandoned conversion is left alone rather than freed under it.
void release_engines() {
    std::lock_guard lock(engines_mutex);
    for (auto it = engines().begin(); it != engines().end();) {
        std::unique_lock busy(it->second->mutex, std::try_to_lock);
        if (!busy.owns_lock()) {
            ++it;
            continue;
        }
        busy.unlock();
        it = engines().erase(it);
    }
}

// An engine together with its lock; the lock is taken while the engine list is held,
// so that release_engines never frees an engine that a recognition is about to use.
struct EngineLease {
    LoadedEngine& engine;
    std::unique_lock<std::mutex> lock;
};

EngineLease lease_engine(const fs::path& folder, const std::string& code) {
    const std::string folder_text = path_to_utf8(folder);
    std::lock_guard lock(engines_mutex);
    const std::string key = folder_text + '\n' + code;
    auto found = engines().find(key);
    if (found == engines().end()) {
        auto engine = std::make_unique<LoadedEngine>();
        if (engine->api.Init(folder_text.c_str(), code.c_str(), tesseract::OEM_DEFAULT) != 0)
            throw std::runtime_error("Tesseract no pudo cargar el idioma «" + code + "» desde " +
                                     display_path(folder) + ".");
        static const int registered = std::atexit(release_engines);
        (void)registered;
        found = engines().emplace(key, std::move(engine)).first;
    }
    LoadedEngine& engine = *found->second;
    return {engine, std::unique_lock(engine.mutex)};
}

std::string take_text(char* text) {
    const std::unique_ptr<char[]> owned(text);
    return owned ? std::string(owned.get()) : std::string();
}

std::vector<OcrLine> read_lines(tesseract::TessBaseAPI& api) {
    std::vector<OcrLine> lines;
    const std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return lines;
    do {
        if (it->Empty(tesseract::RIL_TEXTLINE)) continue;
        lines.push_back({take_text(it->GetUTF8Text(tesseract::RIL_TEXTLINE))});
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return lines;
}

// Leaves the engine without the caller's image, whatever happens during recognition.
struct ClearOnExit {
    tesseract::TessBaseAPI& api;
    ~ClearOnExit() { api.Clear(); }
};

std::size_t count_code_points(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) next_cp(s, i);
    return n;
}

Image decode_image(std::string_view bytes, const std::string& what) {
    Image image(pixReadMem(reinterpret_cast<const l_uint8*>(bytes.data()), bytes.size()));
    if (!image) throw std::runtime_error("No se pudo leer la imagen " + what + ".");
    return image;
}

std::string recognize_text(Pix* rgb, const std::string& lang) {
    return windows_ocr_to_text(ocr_engine().recognize(rgb, lang));
}

}  // namespace

// --- Tesseract ---

std::string TesseractEngine::tag_for_code(const std::string& code) {
    for (const auto& [c, tag] : kCodeTags)
        if (code == c) return tag;
    return code;
}

std::string TesseractEngine::code_for_tag(const std::string& tag) {
    for (const auto& [code, t] : kCodeTags)
        if (tag == t) return code;
    return tag;
}

std::optional<fs::path> TesseractEngine::data_folder() {
    std::error_code ec;
    if (const auto prefix = platform::env("TESSDATA_PREFIX"); prefix && !prefix->empty()) {
        const fs::path folder = path_from_utf8(*prefix);
        if (fs::is_directory(folder / "tessdata", ec)) return folder / "tessdata";
        return folder;
    }
    for (const auto& folder : platform::tessdata_folders())
        if (fs::is_directory(folder, ec)) return folder;
    return std::nullopt;
}

std::vector<std::string> TesseractEngine::available_languages() {
    std::vector<std::string> tags;
    const auto folder = data_folder();
    if (!folder) return tags;
    std::error_code ec;
    for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.extension() != ".traineddata" || !it->is_regular_file(ec)) continue;
        const std::string code = path_to_utf8(p.stem());
        if (code != "osd") tags.push_back(tag_for_code(code));
    }
    std::sort(tags.begin(), tags.end());
    return tags;
}

OcrResult TesseractEngine::recognize(Pix* rgb, const std::string& tag) {
    const auto folder = data_folder();
    if (!folder) throw std::runtime_error(no_language_message());
    const EngineLease lease = lease_engine(*folder, code_for_tag(tag));
    LoadedEngine& engine = lease.engine;
    // Tesseract's own threads make recognition several times slower than one thread.
    platform::single_thread_parallel_regions();
    ClearOnExit clear{engine.api};
    engine.api.SetImage(rgb);
    if (engine.api.Recognize(nullptr) != 0)
        throw std::runtime_error("Tesseract no pudo reconocer la imagen.");
    OcrResult result;
    result.lines = read_lines(engine.api);
    result.text = take_text(engine.api.GetUTF8Text());
    return result;
}

std::string TesseractEngine::no_language_message() const {
    return "Tesseract no tiene ningún idioma de OCR instalado. Instala los datos de idioma de "
           "Tesseract para español o inglés (paquetes tesseract-ocr-spa o tesseract-ocr-eng).";
}

OcrEngine& ocr_engine() {
    static TesseractEngine engine;
    return engine;
}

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

Image _to_rgb(Pix* image) {
    if (image == nullptr) throw std::runtime_error("No hay imagen que convertir a RGB.");
    // Transparent areas are meant to show the page behind them, which is white.
    Image rgb(pixGetDepth(image) == 32 && pixGetSpp(image) == 4
                  ? pixAlphaBlendUniform(image, 0xffffff00)
                  : pixConvertTo32(image));
    if (!rgb) throw std::runtime_error("No se pudo convertir la imagen a RGB.");
    pixSetSpp(rgb.get(), 3);
    return rgb;
}

std::string ocr_image(Pix* image, const ProgressCallback& progress) {
    const std::string lang = pick_ocr_language();
    report(progress, "OCR imagen (" + lang + ")…");
    const Image rgb = _to_rgb(image);
    return recognize_text(rgb.get(), lang);
}

std::string ocr_image_file(const fs::path& path, const ProgressCallback& progress) {
    // Decoding from memory reads the first frame of a multi-page TIFF and accepts any
    // file name the file system does.
    const Image image = decode_image(read_file_bytes(path), display_path(path));
    return ocr_image(image.get(), progress);
}

// --- PDF ---

long long _scan_threshold(long long min_chars_per_page, long long pages) {
    return std::max(min_chars_per_page, min_chars_per_page * pages / 2);
}

bool pdf_looks_like_scan(const fs::path& path, int min_chars_per_page) {
    const mupdf::Context ctx;
    const mupdf::Document doc = mupdf::open_document(ctx, path);
    const int pages = mupdf::page_count(ctx, doc);
    if (pages == 0) return false;
    const long long threshold = _scan_threshold(min_chars_per_page, pages);
    long long total = 0;
    // The total only grows, so once it reaches the threshold the answer is known.
    for (int i = 0; i < pages && total < threshold; ++i) {
        const mupdf::Page page = mupdf::load_page(ctx, doc, i);
        total += static_cast<long long>(count_code_points(trim(mupdf::page_text(ctx, page))));
    }
    return total < threshold;
}

std::string _ocr_page_block(int index, int total, const std::string& text) {
    const std::string_view body = trim(text);
    if (body.empty()) return {};
    if (total <= 1) return std::string(body);
    return "## Página " + std::to_string(index) + "\n\n" + std::string(body);
}

std::string ocr_pdf_to_markdown(const fs::path& path, const ProgressCallback& progress) {
    constexpr int kDpi = 220;
    const std::string lang = pick_ocr_language();
    const mupdf::Context ctx;
    const mupdf::Document doc = mupdf::open_document(ctx, path);
    const int total = mupdf::page_count(ctx, doc);
    std::vector<std::string> parts;
    for (int index = 1; index <= total; ++index) {
        report(progress, "OCR página " + std::to_string(index) + "/" + std::to_string(total) +
                             " (" + lang + ")…");
        std::string text;
        {
            const mupdf::Page page = mupdf::load_page(ctx, doc, index - 1);
            const mupdf::Buffer png = mupdf::render_page_png(ctx, page, kDpi / 72.0f);
            const Image decoded = decode_image(mupdf::buffer_bytes(ctx, png),
                                               "de la página " + std::to_string(index));
            const Image rgb = _to_rgb(decoded.get());
            pixSetResolution(rgb.get(), kDpi, kDpi);
            text = recognize_text(rgb.get(), lang);
        }
        if (std::string block = _ocr_page_block(index, total, text); !block.empty())
            parts.push_back(std::move(block));
    }
    return std::string(trim(join(parts, "\n\n")));
}

}  // namespace tolvane
