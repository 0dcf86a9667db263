#include "core/detect.h"

#include <algorithm>
#include <array>
#include <map>

#include "core/file_io.h"
#include "core/paths.h"
#include "core/readers/csv.h"
#include "core/readers/json.h"
#include "core/readers/zip.h"
#include "core/regex.h"
#include "core/text.h"

namespace tolvane {

const std::set<std::string> SUPPORTED_KINDS = {"csv",  "eml",  "jpg",  "msg",  "odt",  "pdf",   "png",
                                               "rtf",  "tsv",  "txt",  "url",  "zip",  "docx",  "epub",
                                               "html", "json", "pptx", "tiff", "xlsx", "folder"};

namespace {

constexpr std::size_t SAMPLE_BYTES = 8192;

DetectedType content(const char* kind, const char* label, const char* mime) {
    return {kind, label, mime, "content"};
}

const DetectedType FOLDER_TYPE = content("folder", "Carpeta", "inode/directory");
const DetectedType ZIP_TYPE = content("zip", "ZIP", "application/zip");
const DetectedType PLAIN_TEXT_TYPE = content("txt", "Texto plano", "text/plain");

struct ExtRow {
    const char* kind;
    const char* label;
    const char* mime;
};

const std::map<std::string, ExtRow, std::less<>> EXTENSION_TABLE = {
    {".txt", {"txt", "Texto plano", "text/plain"}},
    {".csv", {"csv", "CSV", "text/csv"}},
    {".tsv", {"tsv", "TSV", "text/tab-separated-values"}},
    {".json", {"json", "JSON", "application/json"}},
    {".html", {"html", "HTML", "text/html"}},
    {".htm", {"html", "HTML", "text/html"}},
    {".rtf", {"rtf", "RTF", "application/rtf"}},
    {".eml", {"eml", "Correo EML", "message/rfc822"}},
    {".md", {"txt", "Markdown/texto", "text/markdown"}},
};

// Extension for the table: from the last dot of the name, unless that dot is the
// name's first character.
std::string table_extension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    return to_lower(name.substr(dot));
}

bool is_ascii_space(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }

bool has_rtf_signature(std::string_view data) {
    std::size_t i = 0;
    while (i < data.size() && is_ascii_space(static_cast<unsigned char>(data[i]))) ++i;
    return data.substr(i).starts_with("{\\rtf");
}

DetectedType ole_result(const std::optional<fs::path>& path) {
    const std::string name = path ? to_lower(file_name_utf8(*path)) : "";
    if (name.ends_with(".msg")) return content("msg", "Correo MSG", "application/vnd.ms-outlook");
    if (name.ends_with(".doc") || name.ends_with(".xls") || name.ends_with(".ppt"))
        throw UnsupportedFormatError(
            "Se detectó un documento Office antiguo (OLE). Guárdalo como .docx / .xlsx / .pptx e "
            "inténtalo de nuevo.");
    return content("msg", "Correo MSG / OLE", "application/vnd.ms-outlook");
}

bool looks_like_html(std::string_view lowered) {
    if (lowered.starts_with("<!doctype html") || lowered.starts_with("<html")) return true;
    const std::string_view first500 = lowered.substr(0, cp_offset(lowered, 500));
    if (first500.find("<html") == std::string_view::npos) return false;
    const std::string_view first2000 = lowered.substr(0, cp_offset(lowered, 2000));
    return first2000.find("<body") != std::string_view::npos ||
           first2000.find("<head") != std::string_view::npos;
}

// A message saved whole opens with a header line ("Return-Path:", "Received:", an mbox
// "From " line); an HTML body follows its headers, and must not make it a web page.
bool opens_with_header_line(std::string_view text) {
    static const Regex field("^(From |[A-Za-z][A-Za-z0-9-]*:)");
    return field.contains(text.substr(0, text.find('\n')));
}

std::optional<DetectedType> detect_text(std::string_view sample) {
    const std::string text = _as_text(sample);
    const std::string lowered = to_lower(trim_left(text));
    const bool mail_headers = _looks_like_eml(text);
    if (!(mail_headers && opens_with_header_line(text)) && looks_like_html(lowered))
        return content("html", "HTML", "text/html");
    if ((lowered.starts_with("{") || lowered.starts_with("[")) && !json_syntax_error(text))
        return content("json", "JSON", "application/json");
    if (mail_headers && text.find('\n') != std::string::npos)
        return content("eml", "Correo EML", "message/rfc822");
    if (_looks_like_tsv(text)) return content("tsv", "TSV", "text/tab-separated-values");
    if (_looks_like_csv(text)) return content("csv", "CSV", "text/csv");
    if (_mostly_text(sample)) return PLAIN_TEXT_TYPE;
    return std::nullopt;
}

// The first ten lines that are not blank, of the first ten lines.
std::vector<std::string_view> leading_lines(std::string_view text) {
    auto lines = split_lines(text);
    if (lines.size() > 10) lines.resize(10);
    std::erase_if(lines, [](std::string_view line) { return is_blank(line); });
    return lines;
}

// Lowest and highest count of `ch` over the leading lines; absent below two lines.
std::optional<std::pair<std::size_t, std::size_t>> column_counts(std::string_view text, char ch) {
    const auto lines = leading_lines(text);
    if (lines.size() < 2) return std::nullopt;
    std::size_t lo = SIZE_MAX, hi = 0;
    for (const auto line : lines) {
        const auto n = static_cast<std::size_t>(std::count(line.begin(), line.end(), ch));
        lo = std::min(lo, n);
        hi = std::max(hi, n);
    }
    return std::make_pair(lo, hi);
}

// Whether every leading line splits on `delimiter` into the same number of fields, two
// or more; a delimiter inside a quoted field does not split it.
bool splits_alike(std::string_view text, char delimiter) {
    const auto lines = leading_lines(text);
    if (lines.size() < 2) return false;
    std::size_t fields = 0;
    for (const auto line : lines) {
        CsvReader reader(line, delimiter);
        CsvRecord record;
        reader.next(record);
        if (record.size() < 2 || (fields != 0 && record.size() != fields)) return false;
        fields = record.size();
    }
    return true;
}

constexpr std::string_view OTHER_DELIMITERS = ";|\t";

// The text's first SAMPLE_BYTES bytes, as detection sees a file; a text that fills them
// may go on past them, so a line they cut does not count.
std::string_view sample_lines(std::string_view text) {
    if (text.size() < SAMPLE_BYTES) return text;
    text = text.substr(0, SAMPLE_BYTES);
    const std::size_t last = text.find_last_of('\n');
    return last == std::string_view::npos ? text : text.substr(0, last);
}

// Tags that only HTML writes: a fragment saved from a page, a mail body or a content
// system holds some of them even without <html>, <head> or <body>.
bool holds_html_tags(std::string_view text) {
    static const Regex tag(
        "<(p|div|span|h[1-6]|ul|ol|li|table|tr|td|th|a|b|i|u|em|strong|br|hr|img|blockquote|pre|code|"
        "section|article|header|footer|nav|main|aside|figure|font|center|dl|dt|dd|sup|sub|small)"
        "(\\s[^<>]*)?/?>",
        Regex::caseless);
    return tag.contains(text);
}

// What a text file's name adds when its content reads as plain text: a page fragment
// named as a page is HTML, a table named as one is CSV. A .txt file stays text.
std::optional<DetectedType> by_name(std::string_view sample, const fs::path& path) {
    const std::string ext = table_extension(file_name_utf8(path));
    const std::string text = _as_text(sample);
    if ((ext == ".html" || ext == ".htm" || ext == ".xhtml") && holds_html_tags(text))
        return content("html", "HTML", "text/html");
    if ((ext == ".csv" || ext == ".tsv") && _csv_delimiter(text) != ',')
        return content("csv", "CSV", "text/csv");
    return std::nullopt;
}

}  // namespace

bool is_url(std::string_view value) {
    const std::string_view v = trim(value);
    return starts_with_ci_ascii(v, "http://") || starts_with_ci_ascii(v, "https://");
}

DetectedType detect_path(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) return FOLDER_TYPE;
    if (!fs::is_regular_file(path, ec)) throw FileNotFoundError("No se encontró: " + display_path(path));
    return detect_file(path);
}

DetectedType detect_file(const fs::path& path) {
    const std::string sample = read_file_bytes(path, SAMPLE_BYTES);
    if (auto found = _detect_bytes(sample, path)) {
        if (*found != PLAIN_TEXT_TYPE) return *found;
        return by_name(sample, path).value_or(*found);
    }

    const std::string name = file_name_utf8(path);
    const auto row = EXTENSION_TABLE.find(table_extension(name));
    if (row == EXTENSION_TABLE.end())
        throw UnsupportedFormatError(
            "Formato no reconocido para «" + name +
            "». Formatos soportados: PDF, DOCX, PPTX, XLSX, ODT, RTF, TXT, CSV, TSV, JSON, HTML, "
            "EPUB, EML, MSG, PNG, JPG, TIFF, ZIP y carpetas.");
    if (std::string_view(row->second.kind) == "json") {
        const std::string text = decode_text_file(read_file_bytes(path), Utf8Errors::replace);
        if (auto err = json_syntax_error(text))
            throw UnsupportedFormatError("La extensión es .json pero el contenido no es JSON válido: " +
                                         *err);
    }
    return {row->second.kind, row->second.label, row->second.mime, "extension"};
}

std::optional<DetectedType> _detect_bytes(std::string_view data, const std::optional<fs::path>& path) {
    if (data.empty()) return content("txt", "Texto vacío", "text/plain");
    if (data.starts_with("%PDF")) return content("pdf", "PDF", "application/pdf");
    if (data.starts_with("PK\x03\x04") || data.starts_with("PK\x05\x06"))
        return path ? _detect_zip_container(*path) : ZIP_TYPE;
    if (has_rtf_signature(data)) return content("rtf", "RTF", "application/rtf");
    if (data.starts_with("\x89PNG\r\n\x1A\n")) return content("png", "PNG", "image/png");
    if (data.starts_with("\xFF\xD8\xFF")) return content("jpg", "JPEG", "image/jpeg");
    if (data.starts_with(std::string_view("II*\0", 4)) || data.starts_with(std::string_view("MM\0*", 4)))
        return content("tiff", "TIFF", "image/tiff");
    if (data.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) return ole_result(path);
    return detect_text(data);
}

DetectedType _detect_zip_container(const fs::path& path) {
    std::optional<ZipArchive> archive;
    try {
        archive.emplace(path);
    } catch (const ZipInvalidError&) {
        throw UnsupportedFormatError("El archivo parece ZIP pero está dañado: " + file_name_utf8(path));
    }
    std::set<std::string, std::less<>> names;
    for (auto n : archive->names()) {
        std::replace(n.begin(), n.end(), '\\', '/');
        names.insert(std::move(n));
    }
    const auto has_prefix = [&](std::string_view prefix) {
        const auto it = names.lower_bound(prefix);
        return it != names.end() && it->starts_with(prefix);
    };
    if (names.count("word/document.xml") || has_prefix("word/"))
        return content("docx", "Word DOCX",
                       "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
    if (names.count("ppt/presentation.xml") || has_prefix("ppt/"))
        return content("pptx", "PowerPoint PPTX",
                       "application/vnd.openxmlformats-officedocument.presentationml.presentation");
    if (names.count("xl/workbook.xml") || has_prefix("xl/"))
        return content("xlsx", "Excel XLSX",
                       "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    const auto epub = content("epub", "EPUB", "application/epub+zip");
    const auto odt = content("odt", "OpenDocument Text", "application/vnd.oasis.opendocument.text");
    if (names.count("mimetype")) {
        // A mimetype member is a few bytes; a bound keeps a hostile archive from
        // inflating gigabytes here.
        if (auto raw = archive->read("mimetype", 1 << 20)) {
            const std::string mimetype(trim(decode_utf8(*raw, Utf8Errors::drop)));
            if (mimetype.find("epub") != std::string::npos) return epub;
            if (mimetype.find("opendocument.text") != std::string::npos) return odt;
        }
    }
    if (names.count("content.xml") && names.count("META-INF/manifest.xml")) return odt;
    if (names.count("META-INF/container.xml")) return epub;
    return ZIP_TYPE;
}

std::string _as_text(std::string_view data) {
    const std::string_view no_bom = strip_bom(data);
    if (is_valid_utf8(no_bom)) return std::string(no_bom);
    return latin1_to_utf8(data);
}

bool _mostly_text(std::string_view data) {
    if (data.empty()) return true;
    data = data.substr(0, 4096);
    std::size_t good = 0;
    for (unsigned char b : data)
        if ((b >= 0x09 && b <= 0x0D) || (b >= 0x20 && b <= 0x7E) || b >= 0xA0) ++good;
    return static_cast<double>(good) / static_cast<double>(data.size()) > 0.85;
}

bool _looks_like_eml(std::string_view text) {
    // Plain comparisons rather than a pattern: every run asks this of its first text file,
    // and compiling a pattern is a good part of what converting a one-line file costs.
    const auto header = [](std::string_view line) {
        return std::ranges::any_of(std::array{"from:", "to:", "subject:", "date:", "mime-version:"},
                                   [&](std::string_view name) { return starts_with_ci_ascii(line, name); });
    };
    const std::string window(text.substr(0, cp_offset(text, 2000)));
    // Lines start only after LF here, so a lone CR must not open a line.
    for (std::size_t start = 0; start <= window.size();) {
        const std::size_t lf = window.find('\n', start);
        const std::string_view line =
            std::string_view(window).substr(start, lf == std::string::npos ? std::string::npos : lf - start);
        if (header(line)) return true;
        if (lf == std::string::npos) break;
        start = lf + 1;
    }
    return false;
}

bool _looks_like_tsv(std::string_view text) {
    const auto counts = column_counts(text, '\t');
    return counts && counts->first >= 1 && counts->first == counts->second;
}

bool _looks_like_csv(std::string_view text) {
    const auto counts = column_counts(text, ',');
    return counts && counts->first >= 1 && counts->second - counts->first <= 2;
}

char _csv_delimiter(std::string_view text) {
    text = sample_lines(text);
    if (_looks_like_csv(text)) return ',';
    for (const char delimiter : OTHER_DELIMITERS)
        if (splits_alike(text, delimiter)) return delimiter;
    return ',';
}

}  // namespace tolvane
