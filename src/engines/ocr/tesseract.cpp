#include "engines/ocr/tesseract.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <map>
#include <mutex>
#include <omp.h>
#include <png.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/diagnostics.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/stop.h"
#include "engines/ocr/image_orientation.h"
#include "engines/ocr/ocr_page.h"

namespace tolvane {

void PixDeleter::operator()(Pix* pix) const { pixDestroy(&pix); }

namespace {

void leptonica_writer(const char* text) { debug_line("Leptonica", text ? text : ""); }

// Leptonica writes why an image would not read on stderr; it goes to the debug channel.
void route_leptonica_diagnostics() {
    static std::once_flag once;
    std::call_once(once, [] { leptSetStderrHandler(leptonica_writer); });
}

// OpenMP parallel regions started by the calling thread from now on run on that thread
// alone, as OMP_THREAD_LIMIT=1 would make them (the variable itself is read only when
// the OpenMP runtime loads). With no active levels allowed, every parallel region runs
// on its starting thread.
void single_thread_parallel_regions() { omp_set_max_active_levels(0); }

constexpr std::array<std::pair<const char*, const char*>, 20> CODE_TAGS = {{
    {"spa", "es-ES"}, {"eng", "en-US"}, {"fra", "fr-FR"}, {"deu", "de-DE"},     {"por", "pt-PT"},
    {"ita", "it-IT"}, {"cat", "ca-ES"}, {"glg", "gl-ES"}, {"eus", "eu-ES"},     {"nld", "nl-NL"},
    {"pol", "pl-PL"}, {"rus", "ru-RU"}, {"ukr", "uk-UA"}, {"ces", "cs-CZ"},     {"swe", "sv-SE"},
    {"tur", "tr-TR"}, {"jpn", "ja-JP"}, {"kor", "ko-KR"}, {"chi_sim", "zh-CN"}, {"chi_tra", "zh-TW"},
}};

// Initialising Tesseract for a language reads its model from disk, which costs far
// more than recognising a page; engines are therefore kept for the life of the process.
// TessBaseAPI is not reentrant, so every recognition holds its engine's lock, and a
// language gets a further engine only when recognitions in it run at the same time.
struct LoadedEngine {
    std::mutex mutex;
    tesseract::TessBaseAPI api;
};

using EngineList = std::vector<std::unique_ptr<LoadedEngine>>;

std::mutex engines_mutex;
std::map<std::string, EngineList>& engines() {
    static auto* loaded = new std::map<std::string, EngineList>();
    return *loaded;
}

void release_idle_engines() {
    std::lock_guard lock(engines_mutex);
    for (auto& [key, list] : engines()) {
        std::erase_if(list, [](const std::unique_ptr<LoadedEngine>& engine) {
            std::unique_lock busy(engine->mutex, std::try_to_lock);
            return busy.owns_lock();
        });
    }
}

// An engine together with its lock; the lock is taken while the engine list is held,
// so that release_idle_engines never frees an engine that a recognition is about to use.
struct EngineLease {
    LoadedEngine& engine;
    std::unique_lock<std::mutex> lock;
};

EngineLease lease_engine(const fs::path& folder, const std::string& code) {
    const std::string folder_text = path_to_utf8(folder);
    std::lock_guard lock(engines_mutex);
    EngineList& list = engines()[folder_text + '\n' + code];
    for (const auto& engine : list) {
        std::unique_lock idle(engine->mutex, std::try_to_lock);
        if (idle.owns_lock()) return {*engine, std::move(idle)};
    }
    route_leptonica_diagnostics();
    auto engine = std::make_unique<LoadedEngine>();
    // Tesseract writes its notes ("Estimating resolution…") to a file, not a callback.
    engine->api.SetVariable("debug_file", debug_enabled() ? "" : "/dev/null");
    if (engine->api.Init(folder_text.c_str(), code.c_str(), tesseract::OEM_DEFAULT) != 0)
        throw std::runtime_error("Tesseract no pudo cargar el idioma «" + code + "» desde " +
                                 display_path(folder) + ".");
    static const int registered = std::atexit(release_idle_engines);
    (void)registered;
    LoadedEngine& loaded = *list.emplace_back(std::move(engine));
    return {loaded, std::unique_lock(loaded.mutex)};
}

// Lets a stop request end a page's recognition part-way rather than after it. Only a
// conversion that can be stopped gets one; the others recognise exactly as before.
std::unique_ptr<tesseract::ETEXT_DESC> stop_monitor(const StopFlag* flag) {
    if (flag == nullptr) return nullptr;
    auto monitor = std::make_unique<tesseract::ETEXT_DESC>();
    monitor->cancel = [](void* f, int) { return stop_requested(static_cast<const StopFlag*>(f)); };
    monitor->cancel_this = const_cast<StopFlag*>(flag);
    return monitor;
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

// What one recognition found, with the engine's mean word confidence (0 to 100).
struct PageReading {
    OcrResult result;
    int confidence = 0;
};

// Below this mean word confidence a page may be lying on its side or upside down: text
// read upright scores in the eighties and nineties even from a noisy scan.
constexpr int DOUBTFUL_CONFIDENCE = 60;
// Below this the orientation detector is guessing.
constexpr float SURE_ORIENTATION = 2.0f;

PageReading read_page(const fs::path& folder, const std::string& code, Pix* page, const StopFlag* stop) {
    const EngineLease lease = lease_engine(folder, code);
    tesseract::TessBaseAPI& api = lease.engine.api;
    ClearOnExit clear{api};
    // Layout analysis finds the columns and blocks, so that no line runs across two.
    api.SetPageSegMode(tesseract::PSM_AUTO);
    api.SetImage(page);
    const int failed = api.Recognize(stop_monitor(stop).get());
    stop_point(stop);
    if (failed != 0) throw std::runtime_error("Tesseract no pudo reconocer la imagen.");
    PageReading reading;
    reading.result.lines = read_lines(api);
    reading.result.text = take_text(api.GetUTF8Text());
    reading.confidence = api.MeanTextConf();
    return reading;
}

// What orientation and script detection tells of a page: the clockwise quarter turns
// that stand it upright (0 when it is upright or the detector is unsure) and the script
// its letters are in (empty when unknown).
struct PageScript {
    int turns = 0;
    std::string script;
};

// The letters the detector wants before it judges a page (Tesseract's own default), and
// the fewer that suffice to tell a script: a screenshot or a label holds a line or two.
constexpr const char* DETECTOR_LETTERS = "50";
constexpr const char* SCRIPT_LETTERS = "5";

// One detection on the engine's page; false when the page holds too few letters.
bool detect(tesseract::TessBaseAPI& api, const char* letters, int& degrees, float& confidence,
            const char*& script) {
    api.SetVariable("min_characters_to_try", letters);
    float script_confidence = 0;
    return api.DetectOrientationScript(&degrees, &confidence, &script, &script_confidence);
}

// Empty when the detector's data (osd.traineddata) is not installed or it finds nothing.
// Too few letters to judge which way up a page stands may still tell its script.
PageScript detect_script(const fs::path& folder, Pix* page) {
    std::error_code ec;
    if (!fs::is_regular_file(folder / "osd.traineddata", ec)) return {};
    const EngineLease lease = lease_engine(folder, "osd");
    tesseract::TessBaseAPI& api = lease.engine.api;
    ClearOnExit clear{api};
    api.SetPageSegMode(tesseract::PSM_OSD_ONLY);
    api.SetImage(page);
    int degrees = 0;
    float confidence = 0;
    const char* script = nullptr;
    PageScript found;
    if (detect(api, DETECTOR_LETTERS, degrees, confidence, script)) {
        // The detector names how far the page was turned clockwise; undoing that is the
        // rest of a full turn.
        if (confidence >= SURE_ORIENTATION) found.turns = (4 - degrees / 90) % 4;
    } else if (!detect(api, SCRIPT_LETTERS, degrees, confidence, script)) {
        return {};
    }
    if (script) found.script = script;
    return found;
}

// The language data that read each script the detector names, most used first.
constexpr std::array<std::pair<std::string_view, std::array<const char*, 2>>, 14> SCRIPT_CODES = {{
    {"Han", {"chi_sim", "chi_tra"}},
    {"Japanese", {"jpn", nullptr}},
    {"Hiragana", {"jpn", nullptr}},
    {"Katakana", {"jpn", nullptr}},
    {"Korean", {"kor", nullptr}},
    {"Hangul", {"kor", nullptr}},
    {"Cyrillic", {"rus", "ukr"}},
    {"Arabic", {"ara", "fas"}},
    {"Greek", {"ell", nullptr}},
    {"Hebrew", {"heb", nullptr}},
    {"Devanagari", {"hin", nullptr}},
    {"Thai", {"tha", nullptr}},
    {"Bengali", {"ben", nullptr}},
    {"Tamil", {"tam", nullptr}},
}};

// The installed language data for a script other than Latin; absent when none is
// installed, so that the page keeps the language it was read in.
std::optional<std::string> code_for_script(const fs::path& folder, std::string_view script) {
    std::error_code ec;
    for (const auto& [name, codes] : SCRIPT_CODES) {
        if (name != script) continue;
        for (const char* code : codes)
            if (code && fs::is_regular_file(folder / (std::string(code) + ".traineddata"), ec)) return code;
    }
    return std::nullopt;
}

// The page with the steps that measurably help recognition of scans done to it; empty
// when it needs none. Binarisation stays the engine's own: a local (Sauvola) threshold
// gained on some noisy scans and lost as much on others.
Image prepare_page(Pix* rgb) {
    Image unbordered = _without_dark_border(rgb);
    Pix* page = unbordered ? unbordered.get() : rgb;
    if (Image straight = _deskewed(page)) return straight;
    return unbordered;
}

// Whether a PNG decodes whole. Leptonica leaves libpng's errors to libpng, which prints
// them on stderr; libpng's simplified reader keeps them to itself.
bool png_decodes(std::string_view bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
    image.format = PNG_FORMAT_RGBA;
    // A picture too large to check here meets Leptonica's own size limits instead.
    if (PNG_IMAGE_SIZE(image) > (std::size_t{1} << 30)) {
        png_image_free(&image);
        return true;
    }
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    const bool whole = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return whole;
}

// libjpeg prints its complaints (a truncated file above all) on stderr unless the
// reader supplies its own error manager, which Leptonica does not.
struct QuietJpegErrors {
    jpeg_error_mgr mgr{};
    std::jmp_buf fatal{};
    std::string first;  // libjpeg's first complaint, warning or error

    static void keep(j_common_ptr info) {
        auto* self = reinterpret_cast<QuietJpegErrors*>(info->err);
        if (!self->first.empty()) return;
        char text[JMSG_LENGTH_MAX];
        (*info->err->format_message)(info, text);
        self->first = text;
    }
    static void leave(j_common_ptr info) {
        keep(info);
        std::longjmp(reinterpret_cast<QuietJpegErrors*>(info->err)->fatal, 1);
    }
};

// Empty when the JPEG decodes whole, else libjpeg's word for what is wrong; one row of
// pixels at a time, so checking costs no more memory than a line.
std::string jpeg_fault(std::string_view bytes) {
    QuietJpegErrors errors;
    jpeg_decompress_struct info{};
    info.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = &QuietJpegErrors::leave;
    errors.mgr.output_message = &QuietJpegErrors::keep;
    // Only C runs between setjmp and a longjmp back to it; the row is libjpeg's own,
    // released with the decompressor.
    if (setjmp(errors.fatal) == 0) {
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
                     static_cast<unsigned long>(bytes.size()));
        jpeg_read_header(&info, TRUE);
        jpeg_start_decompress(&info);
        JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                   info.output_width * info.output_components, 1);
        while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, row, 1);
        jpeg_finish_decompress(&info);
    }
    jpeg_destroy_decompress(&info);
    return errors.first;
}

// The size the image's header gives, checked before any pixel is decoded.
void check_image_size(std::string_view bytes, const std::string& what) {
    l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, iscmap = 0;
    if (pixReadHeaderMem(reinterpret_cast<const l_uint8*>(bytes.data()), bytes.size(), &format, &w, &h, &bps,
                         &spp, &iscmap) != 0)
        return;  // unreadable: decoding says so
    if (static_cast<double>(w) * h > MAX_IMAGE_PIXELS)
        throw std::runtime_error("La imagen " + what + " mide " + std::to_string(w) + " × " +
                                 std::to_string(h) + " píxeles, más de los 100 millones que se leen.");
}

Image decode_image(std::string_view bytes, const std::string& what) {
    route_leptonica_diagnostics();  // Leptonica reports unreadable images on stderr
    check_image_size(bytes, what);
    if (bytes.substr(0, 3) == "\xFF\xD8\xFF") {
        if (const std::string fault = jpeg_fault(bytes); !fault.empty())
            throw std::runtime_error("No se pudo leer la imagen " + what + " (" + fault + ").");
    }
    const bool png = bytes.substr(0, 8) == "\x89PNG\r\n\x1A\n";
    Image image(png && !png_decodes(bytes)
                    ? nullptr
                    : pixReadMem(reinterpret_cast<const l_uint8*>(bytes.data()), bytes.size()));
    if (!image) throw std::runtime_error("No se pudo leer la imagen " + what + ".");
    return image;
}

// A decoded picture, turned as its orientation tag says.
struct LeptonicaPicture : OcrPicture {
    Image image;
};

}  // namespace

// Tesseract's model cache is a static that comes to life during the first Init, so it
// would be destroyed before engines kept in an ordinary static; the engines are
// therefore also released at exit by a handler registered after that first Init. An
// engine still recognising for an abandoned conversion is left alone rather than freed
// under it.
void TesseractEngine::release() { release_idle_engines(); }

std::string TesseractEngine::tag_for_code(const std::string& code) {
    for (const auto& [c, tag] : CODE_TAGS)
        if (code == c) return tag;
    return code;
}

std::string TesseractEngine::code_for_tag(const std::string& tag) {
    for (const auto& [code, t] : CODE_TAGS)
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

OcrResult TesseractEngine::recognize(Pix* rgb, const std::string& tag, const StopFlag* stop) {
    const auto folder = data_folder();
    if (!folder) throw std::runtime_error(no_language_message());
    const std::string code = code_for_tag(tag);
    // Tesseract's own threads make recognition several times slower than one thread.
    single_thread_parallel_regions();
    const Image prepared = prepare_page(rgb);
    Pix* page = prepared ? prepared.get() : rgb;
    PageReading reading = read_page(*folder, code, page, stop);
    // Orientation and script detection costs a layout analysis of its own, so only a page
    // that reads badly is asked which way up it stands and which script it is written in.
    // A page in a script the chosen language cannot read (a Chinese screenshot) is read
    // again with the data for that script, when they are installed.
    if (reading.confidence >= DOUBTFUL_CONFIDENCE) return std::move(reading.result);
    const PageScript detected = detect_script(*folder, page);
    const std::string script_code = code_for_script(*folder, detected.script).value_or(code);
    if (detected.turns == 0 && script_code == code) return std::move(reading.result);
    Image turned, straight;
    if (detected.turns != 0) {
        turned = _turned(page, detected.turns);
        straight = _deskewed(turned.get());
    }
    Pix* upright = straight ? straight.get() : turned ? turned.get() : page;
    PageReading again = read_page(*folder, script_code, upright, stop);
    return std::move(again.confidence > reading.confidence ? again : reading).result;
}

std::string TesseractEngine::no_language_message() const {
    return "Tesseract no tiene ningún idioma de OCR instalado. Instala los datos de idioma de "
           "Tesseract para español o inglés (paquetes tesseract-ocr-spa o tesseract-ocr-eng).";
}

std::unique_ptr<OcrPicture> TesseractEngine::decode(std::string_view bytes, const std::string& what) {
    auto picture = std::make_unique<LeptonicaPicture>();
    picture->image = decode_image(bytes, what);
    // A phone stores a photo taken upright as a sideways image with a tag saying so; the
    // tag is applied first, since a small picture holds too few letters for the engine's
    // own orientation detection to judge.
    if (Image upright = _as_tagged(picture->image.get(), stored_orientation(bytes)))
        picture->image = std::move(upright);
    return picture;
}

OcrResult TesseractEngine::recognize(const OcrPicture& picture, const std::string& tag, int dpi,
                                     const StopFlag* stop) {
    const Image rgb = _to_rgb(static_cast<const LeptonicaPicture&>(picture).image.get());
    if (dpi > 0) pixSetResolution(rgb.get(), dpi, dpi);
    return recognize(rgb.get(), tag, stop);
}

Image _to_rgb(Pix* image) {
    if (image == nullptr) throw std::runtime_error("No hay imagen que convertir a RGB.");
    // Transparent areas are meant to show the page behind them, which is white.
    Image rgb(pixGetDepth(image) == 32 && pixGetSpp(image) == 4 ? pixAlphaBlendUniform(image, 0xffffff00)
                                                                : pixConvertTo32(image));
    if (!rgb) throw std::runtime_error("No se pudo convertir la imagen a RGB.");
    pixSetSpp(rgb.get(), 3);
    return rgb;
}

}  // namespace tolvane
