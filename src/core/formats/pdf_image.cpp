// The converters of PDF documents (text extraction, or OCR for scans) and of image
// files (always OCR).
#include "core/formats/pdf_image.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "core/file_io.h"
#include "core/formats/converters.h"
#include "core/gfm/gfm.h"
#include "core/gfm/pdf_md.h"
#include "core/ocr_utils.h"
#include "core/paths.h"
#include "core/pdf_engine.h"
#include "core/platform.h"
#include "core/regex.h"
#include "core/text.h"

namespace tolvane {

namespace {

std::optional<fs::path> link_asset(std::string_view target, const fs::path& assets) {
    std::error_code ec;
    const fs::path as_path = path_from_utf8(target);
    if (fs::is_regular_file(as_path, ec)) return as_path;
    const fs::path in_assets = assets / as_path.filename();
    if (as_path.has_filename() && fs::is_regular_file(in_assets, ec)) return in_assets;
    return std::nullopt;
}

// Reads the scanned pages of a digital PDF as the OCR road reads every page, under the
// same headings and progress texts. The language is chosen at the first such page;
// without one installed the pages keep their pictures, as they would without OCR.
pdf_md::PageRecogniser page_recogniser(const PdfDocument& pdf, const ProgressCallback& progress) {
    return [&pdf, &progress, lang = std::optional<std::optional<std::string>>()](int page) mutable {
        if (!lang) lang = _pick_from(ocr_engine().available_languages());
        if (!*lang) return std::string();
        const int total = pdf.page_count();
        _report(progress, _ocr_page_progress(page, total, **lang));
        return _ocr_page_block(page, total, ocr_pdf_page(pdf, page, **lang));
    };
}

// The extractor's Markdown with page images written into `assets`; when it cannot
// write images, its Markdown of the text alone. Scanned pages are read by `recognise`
// when it is given.
std::string extract_markdown(const PdfDocument& pdf, const fs::path& assets, const fs::path& md_path,
                             const WorkOptions& work, const pdf_md::PageRecogniser& recognise,
                             const ProgressCallback& progress) {
    try {
        return pdf_md::pdf_file_to_markdown(pdf, {true, assets, "png", work, md_path, recognise, progress});
    } catch (const pdf_md::ImageOptionsRejected&) {
        return pdf_md::pdf_file_to_markdown(pdf, {false, {}, "png", work, {}, {}, progress});
    }
}

std::vector<fs::path> list_assets(const fs::path& assets) {
    std::vector<fs::path> found;
    std::error_code ec;
    if (!fs::is_directory(assets, ec)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(assets))
        if (path_to_utf8(entry.path().filename()).find('.') != std::string::npos)
            found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

std::string pdf_body(const PdfDocument& pdf, const fs::path& md_path, std::string_view ocr_mode,
                     const ProgressCallback& progress, const WorkOptions& work,
                     std::vector<fs::path>& assets_out) {
    const bool use_ocr = ocr_mode == "always" || (ocr_mode == "auto" && pdf_looks_like_scan(pdf));
    if (use_ocr) {
        _report(progress, "PDF sin capa de texto. Aplicando OCR…");
        return ocr_pdf_to_markdown(pdf, progress, work);
    }
    _report(progress, "Extrayendo texto y estructura del PDF…");
    const fs::path assets = create_assets_dir(md_path);
    const pdf_md::PageRecogniser recognise = ocr_mode == "auto" ? page_recogniser(pdf, progress) : nullptr;
    const std::string markdown = extract_markdown(pdf, assets, md_path, work, recognise, progress);
    if (is_blank(markdown) && ocr_mode == "auto") {
        _report(progress, "Sin texto útil. Reintentando con OCR…");
        return ocr_pdf_to_markdown(pdf, progress, work);
    }
    std::string body = _normalize_asset_links(markdown, md_path, assets);
    assets_out = list_assets(assets);
    return body;
}

void set_pdf_metadata(const PdfDocument& pdf, ConversionResult& result) {
    const auto title = pdf.info(PdfInfo::title);
    const auto author = pdf.info(PdfInfo::author);
    result.title = title && !title->empty() ? *title : split_ext(file_name_utf8(pdf.path())).stem;
    if (author && !author->empty()) result.author = *author;
}

// A copy that keeps the original's permission bits and its access and modification times.
fs::path copy_with_times(const fs::path& source, const fs::path& folder) {
    const fs::path copy = folder / source.filename();
    refuse_link(copy);
    fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::status(source).permissions());
    platform::copy_file_times(source, copy);
    return copy;
}

}  // namespace

std::string _normalize_asset_links(std::string_view markdown, const fs::path& md_path,
                                   const fs::path& assets) {
    std::error_code ec;
    if (!fs::exists(assets, ec)) return std::string(markdown);
    static const Regex link(R"(!\[([^\]]*)\]\(([^)]+)\))");
    std::string out;
    std::size_t pos = 0;
    while (auto m = link.search(markdown, pos)) {
        out.append(markdown.substr(pos, m->begin - pos));
        const std::string_view whole = markdown.substr(m->begin, m->end - m->begin);
        if (const auto asset = link_asset(*m->groups[1], assets)) {
            out += gfm::image(relative_asset_path(md_path, *asset), *m->groups[0]);
        } else {
            out.append(whole);
        }
        pos = m->end;
    }
    out.append(markdown.substr(pos));
    return out;
}

ConversionResult _convert_pdf(const fs::path& path, const fs::path& md_path, std::string_view ocr_mode,
                              const ProgressCallback& progress) {
    return _convert_pdf(path, md_path, ocr_mode, progress, WorkOptions{});
}

ConversionResult _convert_pdf(const fs::path& path, const fs::path& md_path, std::string_view ocr_mode,
                              const ProgressCallback& progress, const WorkOptions& work) {
    _report(progress, "Analizando PDF…");
    ConversionResult result;
    try {
        // Opened once: the scan test, the extractor or OCR, and the metadata all read it.
        // A password stops it here, before any road (OCR above all) is announced.
        const std::unique_ptr<PdfDocument> pdf = open_pdf(path);
        set_pdf_metadata(*pdf, result);
        result.markdown_body =
            std::string(trim(pdf_body(*pdf, md_path, ocr_mode, progress, work, result.asset_files)));
    } catch (const PdfReadError& e) {
        // The library's own words are for its developers; the user learns which file is damaged.
        throw std::runtime_error("«" + file_name_utf8(path) + "» está dañado y no se puede leer (" +
                                 e.what() + ").");
    }
    result.source_format = "pdf";
    return result;
}

ConversionResult _convert_image(const fs::path& path, const fs::path& md_path, std::string_view,
                                const ProgressCallback& progress) {
    _report(progress, "Imagen detectada. Aplicando OCR…");
    const fs::path assets = create_assets_dir(md_path);
    const fs::path copy = copy_with_times(path, assets);
    const std::string text = ocr_image_file(path, progress);
    ConversionResult result;
    result.markdown_body = std::string(trim(gfm::image(relative_asset_path(md_path, copy)) + "\n\n" + text));
    result.title = split_ext(file_name_utf8(path)).stem;
    result.asset_files = {copy};
    result.extra_meta.set("ocr", true);
    return result;
}

}  // namespace tolvane
