#include "core/formats/formats.h"

#include <new>

#include "core/errors.h"
#include "core/file_io.h"
#include "core/formats/converters.h"
#include "core/formats/pdf_image.h"
#include "core/gfm/html_md.h"
#include "core/output_budget.h"
#include "core/paths.h"
#include "core/stop.h"
#include "core/text.h"

namespace tolvane {

// A null entry is a kind this build recognises but cannot convert yet.
const std::map<std::string, Converter, std::less<>> DISPATCH = {
    {"pdf", _convert_pdf},    {"docx", _convert_docx}, {"pptx", _convert_pptx},      {"xlsx", _convert_xlsx},
    {"odt", _convert_odt},    {"rtf", _convert_rtf},   {"txt", _convert_txt},        {"csv", _convert_csv},
    {"tsv", _convert_tsv},    {"json", _convert_json}, {"html", _convert_html_file}, {"epub", _convert_epub},
    {"eml", _convert_eml},    {"msg", _convert_msg},   {"png", _convert_image},      {"jpg", _convert_image},
    {"tiff", _convert_image},
};

const std::set<std::string, std::less<>> CONVERTIBLE_KINDS = [] {
    std::set<std::string, std::less<>> kinds;
    for (const auto& entry : DISPATCH) kinds.insert(entry.first);
    return kinds;
}();

void _report(const ProgressCallback& progress, const std::string& msg) {
    if (progress) progress(msg);
}

namespace {

// Mail is told from text by one header-like line, which notes and the front matter of
// Markdown files ("date: …") have too: a file taken for mail by its content that holds
// no message is converted as the text it is, and `kind` says so.
ConversionResult run_converter(const fs::path& path, const DetectedType& detected, Converter convert,
                               const fs::path& md_path, std::string_view ocr_mode,
                               const ProgressCallback& progress, const WorkOptions& work, std::string& kind) {
    if (detected.kind == "pdf") return _convert_pdf(path, md_path, ocr_mode, progress, work);
    if (detected.kind == "epub") return _convert_epub(path, md_path, ocr_mode, progress, work);
    try {
        return convert(path, md_path, ocr_mode, progress);
    } catch (const NotAMessageError&) {
        if (detected.kind != "eml" || detected.confidence != "content") throw;
        kind = "txt";
        return _convert_txt(path, md_path, ocr_mode, progress);
    }
}

}  // namespace

ConversionResult convert_detected(const fs::path& path, const DetectedType& detected, const fs::path& md_path,
                                  std::string_view ocr_mode, const ProgressCallback& progress,
                                  const WorkOptions& work) {
    const auto entry = DISPATCH.find(detected.kind);
    if (entry == DISPATCH.end() || entry->second == nullptr)
        throw UnsupportedFormatError("No hay convertidor para el tipo «" + detected.kind + "».");
    const std::string name = file_name_utf8(path);
    stop_point();
    // A stopped conversion leaves nothing of itself: an assets folder it created holds
    // only unfinished work. (A folder that was there before belongs to the user.)
    const fs::path assets = assets_dir_for(md_path);
    std::error_code ec;
    const bool assets_existed = fs::exists(assets, ec);
    const ScopedOutputBudget budget(name, output_limit(uncompressed_source_bytes(path, detected.kind)));
    ConversionResult result;
    std::string kind = detected.kind;
    try {
        result = run_converter(path, detected, entry->second, md_path, ocr_mode, progress, work, kind);
        stop_point();  // a request that came during the work still leaves no Markdown file
    } catch (const ConversionStopped&) {
        if (!assets_existed) fs::remove_all(assets, ec);
        throw;
    } catch (const std::bad_alloc&) {
        // The library's own word for it ("std::bad_alloc") tells a user nothing.
        throw std::runtime_error("«" + name + "» necesita más memoria de la que hay para convertirse (" +
                                 std::bad_alloc().what() + ")");
    } catch (const HtmlLimitError& e) {
        // HTML reaches the writer from pages, books and mail alike; the file is named once, here.
        throw HtmlLimitError("«" + name + "»: " + e.what());
    }
    check_output_size(result.markdown_body.size());
    result.source_format = kind;
    result.source_name = name;
    if (!result.title || result.title->empty()) result.title = split_ext(name).stem;
    return result;
}

ConversionResult _convert_txt(const fs::path& path, const fs::path&, std::string_view,
                              const ProgressCallback& progress) {
    _report(progress, "Leyendo texto…");
    const std::string text = decode_text_file(read_file_bytes(path), Utf8Errors::replace);
    ConversionResult result;
    result.markdown_body = std::string(trim(text));
    result.title = split_ext(file_name_utf8(path)).stem;
    return result;
}

}  // namespace tolvane
