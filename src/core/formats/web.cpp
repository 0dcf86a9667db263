// Web pages fetched over HTTP(S) by the download engine and converted like HTML files.
#include <set>
#include <stdexcept>

#include "core/errors.h"
#include "core/formats/converters.h"
#include "core/plugins.h"
#include "core/readers/html_entities.h"
#include "core/regex.h"
#include "core/stop.h"
#include "core/text.h"
#include "core/web_engine.h"

namespace tolvane {

namespace {

[[noreturn]] void not_html(const std::string& content_type) {
    throw UnsupportedFormatError("La URL no devolvió HTML convertible (Content-Type: " + content_type + ").");
}

bool is_windows1252_label(std::string_view label) {
    static const std::set<std::string, std::less<>> labels = {
        "ansi_x3.4-1968", "ascii",        "cp1252",   "cp819",      "csisolatin1",     "ibm819", "iso-8859-1",
        "iso-ir-100",     "iso8859-1",    "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1",     "latin1",
        "us-ascii",       "windows-1252", "x-cp1252"};
    return labels.count(to_lower(label)) > 0;
}

std::optional<std::string> declared_charset(std::string_view text) {
    static const Regex charset_re("charset\\s*=\\s*[\"']?([A-Za-z0-9_:.-]+)", Regex::caseless);
    // The bytes are not known to be UTF-8 here; Latin-1 reading keeps the ASCII label.
    const std::string readable = latin1_to_utf8(text);
    const auto match = charset_re.search(readable);
    if (!match || !match->groups.at(0)) return std::nullopt;
    return std::string(*match->groups.at(0));
}

// UTF-8, as the page is read by default; only a page that is not valid UTF-8 and
// declares a Latin-1 charset (header, or <meta> near the top) is read as windows-1252,
// which would otherwise lose every accented letter.
std::string decode_page(const WebResponse& response) {
    const std::string_view bytes = strip_bom(response.body);
    if (is_valid_utf8(bytes)) return std::string(bytes);
    auto charset = declared_charset(response.content_type);
    if (!charset) charset = declared_charset(bytes.substr(0, 1024));
    if (charset && is_windows1252_label(*charset)) return windows1252_to_utf8(bytes);
    return decode_utf8(bytes, Utf8Errors::replace);
}

bool counts_as_html(const std::string& content_type, std::string_view text) {
    if (to_lower(content_type).find("html") != std::string::npos) return true;
    return to_lower(text.substr(0, cp_offset(text, 1000))).find("<html") != std::string::npos;
}

}  // namespace

WebEngine& web_engine() { return *static_cast<WebEngine*>(load_plugin(WEB_PLUGIN)); }

ConversionResult convert_url(const std::string& url, const fs::path&, const ProgressCallback& progress,
                             const WebLimits& limits) {
    _report(progress, "Descargando URL…");
    const WebResponse response = web_engine().fetch(url, limits, stop_flag());
    if (response.not_html) not_html(response.content_type);
    const std::string text = decode_page(response);
    if (!counts_as_html(response.content_type, text)) not_html(response.content_type);
    HtmlConversion page = _html_to_markdown(text, response.final_url);
    ConversionResult result;
    result.markdown_body = std::move(page.body);
    result.title = page.title && !page.title->empty() ? *page.title : url;
    result.source_format = "url";
    result.source_name = url;
    result.extra_meta.set("source_url", url);
    return result;
}

}  // namespace tolvane
