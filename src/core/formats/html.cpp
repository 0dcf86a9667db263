// HTML files and EPUB books, and the HTML-to-Markdown step that web pages and mail
// bodies share.
#include <memory>
#include <thread>

#include "core/file_io.h"
#include "core/formats/converters.h"
#include "core/gfm/html_md.h"
#include "core/paths.h"
#include "core/readers/epub.h"
#include "core/readers/html_entities.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/work_pool.h"

namespace tolvane {

namespace {

std::optional<std::string> page_title(std::string_view html) {
    static const Regex title_re("<title[^>]*>(.*?)</title>", Regex::caseless | Regex::dotall);
    const auto match = title_re.search(html);
    if (!match) return std::nullopt;
    // Collapsing comes first, so a decoded no-break space or line feed stays.
    return std::string(trim(decode_html_refs(collapse_ws(match->groups.at(0).value_or("")))));
}

// XHTML may close raw-text elements as "<title/>", which an HTML parser reads as an
// open element swallowing the rest of the document.
std::string open_self_closed_raw_text(std::string xhtml) {
    static const Regex self_closed(
        "<(script|style|title|textarea|iframe|noscript|noembed|noframes|xmp)((?:\\s[^>]*?)?)/>",
        Regex::caseless);
    // Most chapters have none; rewriting would only copy them.
    if (!self_closed.contains(xhtml)) return xhtml;
    return self_closed.replace_all(xhtml, "<$1$2></$1>");
}

// One chapter's Markdown; absent when the archive lacks the member.
std::optional<std::string> chapter_markdown(const EpubBook& book, const EpubItem& item) {
    const auto bytes = book.read(item);
    if (!bytes) return std::nullopt;
    try {
        return html_to_gfm(open_self_closed_raw_text(decode_utf8(strip_bom(*bytes), Utf8Errors::replace)));
    } catch (const HtmlLimitError& e) {
        throw HtmlLimitError("capítulo «" + item.path + "»: " + e.what());
    }
}

// For the worker pool: a maker of per-thread chapter writers. An archive serves one
// reader at a time, so a thread other than the one that opened `book` opens its own.
auto chapter_writer(const EpubBook& book, const fs::path& path) {
    return [&book, &path, opener = std::this_thread::get_id()] {
        std::unique_ptr<const EpubBook> own;
        if (std::this_thread::get_id() != opener) own = std::make_unique<const EpubBook>(path);
        return [&book, own = std::move(own)](std::size_t i) {
            const EpubBook& reader = own ? *own : book;
            return chapter_markdown(reader, reader.documents()[i]);
        };
    };
}

}  // namespace

HtmlConversion _html_to_markdown(std::string_view html, std::string_view base_url) {
    return {html_to_gfm(html, base_url), page_title(html)};
}

ConversionResult _convert_html_file(const fs::path& path, const fs::path&, std::string_view,
                                    const ProgressCallback& progress) {
    _report(progress, "Convirtiendo HTML…");
    const std::string html = decode_text_file(read_file_bytes(path), Utf8Errors::replace);
    HtmlConversion page = _html_to_markdown(html);
    ConversionResult result;
    result.markdown_body = std::move(page.body);
    result.title = page.title && !page.title->empty() ? *page.title : split_ext(file_name_utf8(path)).stem;
    return result;
}

ConversionResult _convert_epub(const fs::path& path, const fs::path& md_path, std::string_view ocr_mode,
                               const ProgressCallback& progress) {
    return _convert_epub(path, md_path, ocr_mode, progress, WorkOptions{});
}

ConversionResult _convert_epub(const fs::path& path, const fs::path&, std::string_view,
                               const ProgressCallback& progress, const WorkOptions& work) {
    _report(progress, "Convirtiendo EPUB…");
    const EpubBook book(path);
    ConversionResult result;
    result.title = split_ext(file_name_utf8(path)).stem;
    if (const auto& titles = book.metadata("title"); !titles.empty()) result.title = titles.front();
    if (const auto& creators = book.metadata("creator"); !creators.empty()) result.author = creators.front();
    const std::vector<EpubItem>& items = book.documents();
    std::vector<std::string> bodies;
    run_ordered(items.size(), work, chapter_writer(book, path),
                [&](std::size_t i, std::optional<std::string> body) {
                    // The rest of the book still converts, but the reader must know it is incomplete.
                    if (!body) return _report(progress, "Falta en el EPUB: " + items[i].href);
                    if (!is_blank(*body)) bodies.push_back(std::move(*body));
                });
    result.markdown_body = std::string(trim(join(bodies, "\n\n")));
    return result;
}

}  // namespace tolvane
