#include "core/readers/xlsx.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <expat.h>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "core/readers/opc.h"
#include "core/readers/xml_depth.h"
#include "core/text.h"

namespace tolvane {

namespace {

constexpr std::int64_t MS_PER_DAY = 86'400'000;
// 9999-12-31 is the last day either date system can show.
constexpr double MAX_SERIAL = 2'958'466.0;
constexpr std::size_t MAX_COLUMNS = 16'384;  // A to XFD

std::string clock_text(std::int64_t h, int m, int s, int us) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02lld:%02d:%02d", static_cast<long long>(h), m, s);
    std::string out = buf;
    if (us != 0) {
        std::snprintf(buf, sizeof buf, ".%06d", us);
        out += buf;
    }
    return out;
}

std::string duration_text(std::int64_t us) {
    const std::string sign = us < 0 ? "-" : "";
    const std::int64_t a = us < 0 ? -us : us;
    const std::int64_t secs = a / 1'000'000;
    return sign + clock_text(secs / 3600, static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60),
                             static_cast<int>(a % 1'000'000));
}

// `n` (0 <= n < 10^width) as `width` digits, zero-padded, at `at`.
void write_digits(char* at, int n, int width) {
    for (int k = width - 1; k >= 0; --k, n /= 10) at[k] = static_cast<char>('0' + n % 10);
}

struct TextForm {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(std::int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const { return format_double(v); }
    std::string operator()(bool v) const { return format_bool(v); }
    std::string operator()(const DateTime& v) const { return format_datetime(v); }
    std::string operator()(const XlsxDate& v) const {
        // Every date a serial number gives is written without printf: a date column
        // holds as many of them as the sheet has rows.
        if (v.year >= 0 && v.year <= 9999 && v.month >= 0 && v.month <= 99 && v.day >= 0 && v.day <= 99) {
            std::string out = "0000-00-00";
            write_digits(out.data(), v.year, 4);
            write_digits(out.data() + 5, v.month, 2);
            write_digits(out.data() + 8, v.day, 2);
            return out;
        }
        char buf[32];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", v.year, v.month, v.day);
        return buf;
    }
    std::string operator()(const XlsxTime& v) const {
        return clock_text(v.hour, v.minute, v.second, v.microsecond);
    }
    std::string operator()(const XlsxDuration& v) const { return duration_text(v.microseconds); }
};

// --- number formats ---

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_ci(std::string_view s, std::size_t i, std::string_view word) {
    if (s.size() - i < word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (lower_ascii(s[i + k]) != word[k]) return false;
    return true;
}

// A bracketed section such as [h] or [mm] counts elapsed time; colours, conditions
// and locales ([Red], [>100], [$-409]) say nothing about dates.
bool is_elapsed_bracket(std::string_view inner) {
    if (inner.empty()) return false;
    const char first = lower_ascii(inner.front());
    if (first != 'h' && first != 'm' && first != 's') return false;
    for (char c : inner)
        if (lower_ascii(c) != first) return false;
    return true;
}

// The date and time letters of a format code in order (y, m, d, h, s; 'p' for an
// AM/PM marker), skipping quoted text, escapes, fill and padding characters and
// bracketed sections; `elapsed` tells whether a bracketed elapsed-time part occurs.
std::string format_tokens(std::string_view code, bool& elapsed) {
    std::string tokens;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = lower_ascii(code[i]);
        if (c == '"') {
            const std::size_t end = code.find('"', i + 1);
            i = end == std::string_view::npos ? code.size() : end;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;
        } else if (c == '[') {
            const std::size_t end = code.find(']', i + 1);
            const std::size_t stop = end == std::string_view::npos ? code.size() : end;
            if (is_elapsed_bracket(code.substr(i + 1, stop - i - 1))) {
                elapsed = true;
                tokens += 'h';
            }
            i = stop;
        } else if (starts_ci(code, i, "am/pm") || starts_ci(code, i, "a/p")) {
            tokens += 'p';
            i += starts_ci(code, i, "am/pm") ? 4 : 2;
        } else if (c == 'y' || c == 'm' || c == 'd' || c == 'h' || c == 's') {
            if (tokens.empty() || tokens.back() != c || (i > 0 && lower_ascii(code[i - 1]) != c)) tokens += c;
        }
    }
    return tokens;
}

}  // namespace

std::string xlsx_text_form(const XlsxValue& value) { return std::visit(TextForm{}, value); }

XlsxNumberKind xlsx_number_kind(std::string_view code) {
    bool elapsed = false;
    const std::string tokens = format_tokens(code, elapsed);
    bool date = false;
    bool time = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const char t = tokens[i];
        if (t == 'm') {
            // m is minutes right after hours or right before seconds, months otherwise.
            const bool minute =
                (i > 0 && tokens[i - 1] == 'h') || (i + 1 < tokens.size() && tokens[i + 1] == 's');
            (minute ? time : date) = true;
        } else {
            (t == 'y' || t == 'd' ? date : time) = true;
        }
    }
    if (elapsed && !date) return XlsxNumberKind::duration;
    if (date && time) return XlsxNumberKind::date_time;
    if (date) return XlsxNumberKind::date;
    return time ? XlsxNumberKind::time : XlsxNumberKind::number;
}

XlsxNumberKind xlsx_builtin_number_kind(int id) {
    if (id >= 14 && id <= 17) return XlsxNumberKind::date;
    if ((id >= 18 && id <= 21) || id == 45 || id == 47) return XlsxNumberKind::time;
    if (id == 22) return XlsxNumberKind::date_time;
    if (id == 46) return XlsxNumberKind::duration;
    return XlsxNumberKind::number;
}

namespace {

XlsxDate civil_date(std::chrono::sys_days day) {
    const std::chrono::year_month_day ymd(day);
    return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

// Day `n` of the 1900 system keeps the fictitious 1900-02-29 (day 60) that the
// system counts, so every later day lands on the date its spreadsheet shows.
XlsxDate day_1900(std::int64_t n) {
    using namespace std::chrono;
    if (n == 60) return {1900, 2, 29};
    const sys_days base = sys_days(year{1899} / December / 31) - days(n > 60 ? 1 : 0);
    return civil_date(base + days(n));
}

XlsxDate day_1904(std::int64_t n) {
    using namespace std::chrono;
    return civil_date(sys_days(year{1904} / January / 1) + days(n));
}

XlsxTime time_of_day(std::int64_t ms) {
    return {static_cast<int>(ms / 3'600'000), static_cast<int>(ms / 60'000 % 60),
            static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000) * 1000};
}

}  // namespace

std::optional<XlsxValue> xlsx_serial_value(double serial, XlsxNumberKind kind, bool date1904) {
    if (kind == XlsxNumberKind::number || !std::isfinite(serial)) return std::nullopt;
    // Spreadsheets keep times to the millisecond; finer digits are binary noise.
    if (kind == XlsxNumberKind::duration) {
        if (std::fabs(serial) >= MAX_SERIAL) return std::nullopt;
        return XlsxDuration{std::llround(serial * MS_PER_DAY) * 1000};
    }
    if (serial < 0 || serial >= MAX_SERIAL) return std::nullopt;
    const std::int64_t total = std::llround(serial * MS_PER_DAY);
    const std::int64_t day = total / MS_PER_DAY;
    const XlsxTime clock = time_of_day(total % MS_PER_DAY);
    // Day 0 of the 1900 system is no calendar day: such a value is a time of day.
    if (kind == XlsxNumberKind::time || (!date1904 && day == 0)) return clock;
    const XlsxDate date = date1904 ? day_1904(day) : day_1900(day);
    if (kind == XlsxNumberKind::date) return date;
    DateTime dt;
    dt.year = date.year;
    dt.month = date.month;
    dt.day = date.day;
    dt.hour = clock.hour;
    dt.minute = clock.minute;
    dt.second = clock.second;
    dt.microsecond = clock.microsecond;
    return dt;
}

namespace {

// --- workbook parts (small, read whole through the package layer) ---

std::string_view local(std::string_view name) {
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node child(const pugi::xml_node& node, std::string_view name) {
    for (pugi::xml_node c : node.children())
        if (local_name(c) == name) return c;
    return {};
}

bool xml_true(std::string_view v) { return v == "1" || v == "true"; }

// Characters XML cannot carry are written as _xHHHH_ in cell text.
void append_decoded(std::string& out, std::string_view s) {
    if (s.find("_x") == std::string_view::npos) {
        out += s;
        return;
    }
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned cp = 0;
        if (s.compare(i, 2, "_x") == 0 && i + 7 <= s.size() && s[i + 6] == '_') {
            const char* first = s.data() + i + 2;
            const auto res = std::from_chars(first, first + 4, cp, 16);
            if (res.ec == std::errc() && res.ptr == first + 4) {
                append_utf8(out, static_cast<char32_t>(cp));
                i += 6;
                continue;
            }
        }
        out += s[i];
    }
}

// The text of a string item: its own <t> and the <t> of its runs; phonetic
// readings (<rPh>) are annotations, not text.
void collect_text(const pugi::xml_node& node, std::string& out) {
    for (pugi::xml_node c : node.children()) {
        const std::string_view name = local_name(c);
        if (name == "t")
            out += c.text().get();
        else if (name == "r")
            collect_text(c, out);
    }
}

std::vector<std::string> parse_shared_strings(const std::string& xml, const std::string& file) {
    pugi::xml_document doc;
    // Blank-only strings are cell text too, so whitespace-only data is kept.
    const pugi::xml_parse_result ok =
        doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    if (!ok)
        throw PackageError(std::string("Las cadenas compartidas del libro están dañadas: ") +
                           ok.description());
    check_xml_depth(doc, "las cadenas compartidas de «" + file + "»");
    std::vector<std::string> out;
    for (pugi::xml_node si : doc.document_element().children()) {
        if (local_name(si) != "si") continue;
        std::string text;
        collect_text(si, text);
        std::string decoded;
        append_decoded(decoded, text);
        out.push_back(std::move(decoded));
    }
    return out;
}

std::vector<XlsxNumberKind> parse_style_kinds(const pugi::xml_node& style_sheet) {
    std::map<int, XlsxNumberKind> custom;
    for (pugi::xml_node f : child(style_sheet, "numFmts").children())
        if (local_name(f) == "numFmt")
            custom[f.attribute("numFmtId").as_int(-1)] = xlsx_number_kind(f.attribute("formatCode").value());
    std::vector<XlsxNumberKind> kinds;
    for (pugi::xml_node xf : child(style_sheet, "cellXfs").children()) {
        if (local_name(xf) != "xf") continue;
        const int id = xf.attribute("numFmtId").as_int(0);
        const auto it = custom.find(id);
        kinds.push_back(it != custom.end() ? it->second : xlsx_builtin_number_kind(id));
    }
    return kinds;
}

std::string relationship_id(const pugi::xml_node& sheet) {
    for (pugi::xml_attribute a : sheet.attributes())
        if (local(a.name()) == "id" && std::string_view(a.name()) != "id") return a.value();
    return {};
}

bool is_worksheet(const Relationship& rel) { return rel.type.ends_with("/worksheet"); }
bool is_chartsheet(const Relationship& rel) { return rel.type.ends_with("/chartsheet"); }

// The r:id of a drawing's chart reference, whatever prefix the producer chose.
std::string chart_id(const pugi::xml_node& chart) {
    for (pugi::xml_attribute a : chart.attributes())
        if (local(a.name()) == "id") return a.value();
    return {};
}

void find_charts(const pugi::xml_node& node, std::vector<pugi::xml_node>& found) {
    for (pugi::xml_node c : node.children()) {
        if (local_name(c) == "chart" && !chart_id(c).empty())
            found.push_back(c);
        else if (local_name(c) != "Fallback")
            find_charts(c, found);
    }
}

// The charts of the drawing that the sheet (or chart sheet) `part` relates.
std::vector<ChartData> drawn_charts(OptionalParts& parts, const std::string& part) {
    std::vector<ChartData> charts;
    Package& package = parts.package();
    const Relationship* drawing = package.find_by_type(part, "drawing");
    const pugi::xml_document* doc = drawing ? parts.xml(drawing->part) : nullptr;
    if (!doc) return charts;
    std::vector<pugi::xml_node> refs;
    find_charts(doc->document_element(), refs);
    const Relationships& rels = package.relationships(drawing->part);
    for (const pugi::xml_node& ref : refs) {
        const auto rel = rels.find(chart_id(ref));
        if (rel == rels.end()) continue;
        if (const pugi::xml_document* chart = parts.xml(rel->second.part))
            charts.push_back(read_chart(chart->document_element()));
    }
    return charts;
}

// A note keeps its text in runs, a threaded comment as the element's own text.
std::string comment_text(const pugi::xml_node& text) {
    std::string out = text.text().get();
    collect_text(text, out);
    return collapse_ws(out);
}

// Threaded comments (replies included) by the people the workbook lists.
std::vector<XlsxComment> threaded_comments(OptionalParts& parts, const std::string& part,
                                           const std::map<std::string, std::string>& people) {
    std::vector<XlsxComment> comments;
    const Relationship* rel = parts.package().find_by_type(part, "threadedComment");
    const pugi::xml_document* doc = rel ? parts.xml(rel->part) : nullptr;
    if (!doc) return comments;
    for (pugi::xml_node c : doc->document_element().children()) {
        if (local_name(c) != "threadedComment") continue;
        const auto person = people.find(c.attribute("personId").value());
        comments.push_back({c.attribute("ref").value(),
                            person == people.end() ? "" : std::string(trim(person->second)),
                            comment_text(child(c, "text"))});
    }
    return comments;
}

// Notes (the older comments); Excel also keeps a threaded comment as a note on its
// cell for older versions, which the threaded one stands for.
void add_notes(OptionalParts& parts, const std::string& part, std::vector<XlsxComment>& comments) {
    const Relationship* rel = parts.package().find_by_type(part, "comments");
    const pugi::xml_document* doc = rel ? parts.xml(rel->part) : nullptr;
    if (!doc) return;
    std::vector<std::string> authors;
    for (pugi::xml_node a : child(doc->document_element(), "authors").children())
        if (local_name(a) == "author") authors.push_back(a.text().get());
    const std::size_t threaded = comments.size();
    for (pugi::xml_node c : child(doc->document_element(), "commentList").children()) {
        if (local_name(c) != "comment") continue;
        const std::string ref = c.attribute("ref").value();
        const auto end = comments.begin() + static_cast<std::ptrdiff_t>(threaded);
        if (std::any_of(comments.begin(), end, [&ref](const XlsxComment& t) { return t.ref == ref; }))
            continue;
        const auto author = c.attribute("authorId").as_ullong(authors.size());
        std::string text = comment_text(child(c, "text"));
        // Excel opens a note's text with its author's name and a colon.
        const std::string who(trim(author < authors.size() ? authors[author] : ""));
        if (!who.empty() && text.starts_with(who + ":"))
            text = std::string(trim(text.substr(who.size() + 1)));
        comments.push_back({ref, who, std::move(text)});
    }
}

// The people threaded comments name, by id.
std::map<std::string, std::string> people_of(OptionalParts& parts, const std::string& main) {
    std::map<std::string, std::string> people;
    const Relationship* rel = parts.package().find_by_type(main, "person");
    const pugi::xml_document* doc = rel ? parts.xml(rel->part) : nullptr;
    if (!doc) return people;
    for (pugi::xml_node p : doc->document_element().children())
        if (local_name(p) == "person")
            people.emplace(p.attribute("id").value(), p.attribute("displayName").value());
    return people;
}

}  // namespace

XlsxWorkbook::XlsxWorkbook(const std::filesystem::path& path,
                           const std::function<void(const std::string&)>& report)
    : zip_(path) {
    Package package(path);
    OptionalParts optional(package, report);
    const std::string main = package.main_part();
    const pugi::xml_node workbook = package.xml(main).document_element();
    date1904_ = xml_true(child(workbook, "workbookPr").attribute("date1904").value());
    const Relationships& rels = package.relationships(main);
    const std::map<std::string, std::string> people = people_of(optional, main);
    for (pugi::xml_node s : child(workbook, "sheets").children()) {
        if (local_name(s) != "sheet") continue;
        const auto rel = rels.find(relationship_id(s));
        if (rel == rels.end()) continue;
        const std::string& part = rel->second.part;
        if (is_chartsheet(rel->second) && package.has(part)) {
            XlsxSheet sheet{s.attribute("name").value(), {}, drawn_charts(optional, part), {}};
            if (!sheet.charts.empty()) sheets_.push_back(std::move(sheet));
            continue;
        }
        if (!is_worksheet(rel->second)) continue;
        if (!package.has(part))
            throw PackageError("El libro está incompleto: falta la hoja «" +
                               std::string(s.attribute("name").value()) + "» (" + part + ").");
        XlsxSheet sheet{s.attribute("name").value(), part, drawn_charts(optional, part),
                        threaded_comments(optional, part, people)};
        add_notes(optional, part, sheet.comments);
        sheets_.push_back(std::move(sheet));
    }
    if (const Relationship* rel = package.find_by_type(main, "sharedStrings"))
        if (const auto xml = package.read(rel->part))
            shared_strings_ = parse_shared_strings(*xml, zip_.file_name());
    if (const Relationship* rel = package.find_by_type(main, "styles"); rel && package.has(rel->part))
        style_kinds_ = parse_style_kinds(package.xml(rel->part).document_element());
}

// --- sheet XML: plain rows scanned directly, everything else streamed through expat ---

namespace {

// The member's bytes not yet parsed, refilled in chunks so that memory stays flat.
class SheetWindow {
public:
    explicit SheetWindow(ZipMemberReadAhead& in) : in_(in) {}

    std::string_view view() const { return std::string_view(data_).substr(pos_); }
    // Appends the next chunk; false at the end of the member.
    bool more() {
        const std::string_view chunk = in_.next();
        if (chunk.empty()) return false;
        data_.erase(0, pos_);
        pos_ = 0;
        data_ += chunk;
        return true;
    }
    void consume(std::size_t n) { pos_ += n; }

private:
    ZipMemberReadAhead& in_;
    std::string data_;
    std::size_t pos_ = 0;
};

bool is_xml_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Past the white space at `i`, adding the line feeds crossed to `lines`.
std::size_t skip_space(std::string_view s, std::size_t i, std::size_t& lines) {
    for (; i < s.size() && is_xml_space(s[i]); ++i) lines += s[i] == '\n';
    return i;
}

// What a byte may be where the scanner reads it, as bits of a table looked up once per
// byte: the scanner stops at any other byte and decides there.
enum ByteClass : unsigned char {
    NAME_BYTE = 1,    // continues an attribute name (ASCII letters, digits, _ : . -)
    NAME_START = 2,   // starts one (ASCII letters, _ :)
    PLAIN_VALUE = 4,  // stands in an attribute value as expat gives it
    PLAIN_TEXT = 8,   // stands in character data as expat gives it
};

constexpr std::array<unsigned char, 256> BYTE_CLASS = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
        const bool name = letter || (c >= '0' && c <= '9') || c == '.' || c == '-';
        const bool printable = c >= 0x20 && c < 0x7F && c != '<' && c != '&';
        table[static_cast<std::size_t>(c)] =
            static_cast<unsigned char>((name ? NAME_BYTE : 0) | (letter ? NAME_START : 0) |
                                       (printable && c != '"' && c != '\'' ? PLAIN_VALUE : 0) |
                                       (printable && c != ']' ? PLAIN_TEXT : 0));
    }
    return table;
}();

bool is(char c, ByteClass cls) { return (BYTE_CLASS[static_cast<unsigned char>(c)] & cls) != 0; }

// `s` starts with `text`, compared in line: the tags compared are a few bytes long.
bool begins(std::string_view s, std::string_view text) {
    if (s.size() < text.size()) return false;
    for (std::size_t k = 0; k < text.size(); ++k)
        if (s[k] != text[k]) return false;
    return true;
}

bool same(std::string_view a, std::string_view b) { return a.size() == b.size() && begins(a, b); }

// `s` starts with the start tag `open` ("<c"), not with a longer name ("<col").
bool opens(std::string_view s, std::string_view open) {
    return s.size() > open.size() && begins(s, open) &&
           (is_xml_space(s[open.size()]) || s[open.size()] == '>' || s[open.size()] == '/');
}

bool ascii_ieq(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower_ascii(x) == y; });
}

// Only UTF-8 documents (declared so, or not declared at all) are scanned.
bool declares_utf8(std::string_view prolog) {
    if (!prolog.starts_with("<?xml")) return prolog.find("<?") == std::string_view::npos;
    const std::size_t decl_end = prolog.find("?>");
    if (decl_end == std::string_view::npos || prolog.find("<?", 2) != std::string_view::npos) return false;
    const std::string_view decl = prolog.substr(0, decl_end);
    const std::size_t at = decl.find("encoding");
    if (at == std::string_view::npos) return true;
    const std::size_t open = decl.find_first_of("\"'", at);
    if (open == std::string_view::npos) return false;
    const std::size_t close = decl.find(decl[open], open + 1);
    return close != std::string_view::npos && ascii_ieq(decl.substr(open + 1, close - open - 1), "utf-8");
}

// Where the rows begin: just past a plain <sheetData> with no document type, comment or
// other encoding before it; 0 leaves the whole sheet to expat.
std::size_t rows_start(SheetWindow& window) {
    constexpr std::size_t MAX_PROLOG = 1 << 20;
    for (;;) {
        const std::string_view v = window.view();
        const std::size_t at = v.find("<sheetData>");
        if (at != std::string_view::npos) {
            const std::string_view prolog = v.substr(0, at);
            const bool plain = prolog.find("<!") == std::string_view::npos && declares_utf8(prolog);
            return plain ? at + 11 : 0;
        }
        if (v.size() > MAX_PROLOG || !window.more()) return 0;
    }
}

// A start tag's attributes from `i` (just past its name) to past its '>' or "/>",
// each handed to `on`; false on whatever expat would read differently: entity
// references and white space in values (expat rewrites them), bytes past ASCII (expat
// checks them), a repeated name, anything malformed.
template <class OnAttribute>
bool tag_attributes(std::string_view s, std::size_t& i, bool& empty, std::size_t& lines, OnAttribute on) {
    std::string_view seen[16];
    std::size_t count = 0;
    for (;;) {
        const std::size_t start = i;
        i = skip_space(s, i, lines);
        if (i >= s.size()) return false;
        if (s[i] == '>' || begins(s.substr(i), "/>")) {
            empty = s[i] == '/';
            i += empty ? 2 : 1;
            return true;
        }
        if (i == start || count == std::size(seen)) return false;
        if (!is(s[i], NAME_START)) return false;
        std::size_t eq = i + 1;
        while (eq < s.size() && is(s[eq], NAME_BYTE)) ++eq;
        if (eq + 1 >= s.size() || s[eq] != '=') return false;
        const std::string_view key = s.substr(i, eq - i);
        const char quote = s[eq + 1];
        if (quote != '"' && quote != '\'') return false;
        std::size_t close = eq + 2;
        for (;; ++close) {
            while (close < s.size() && is(s[close], PLAIN_VALUE)) ++close;
            if (close >= s.size()) return false;
            if (s[close] == quote) break;
            // The other quote stands in the value as itself.
            if (s[close] != '"' && s[close] != '\'') return false;
        }
        const std::string_view value = s.substr(eq + 2, close - eq - 2);
        for (std::size_t k = 0; k < count; ++k)
            if (same(seen[k], key)) return false;
        seen[count++] = key;
        on(key, value);
        i = close + 1;
    }
}

// XML's characters: tab, line feed, carriage return and U+0020 up, less surrogates and
// the two non-characters U+FFFE and U+FFFF.
bool is_xml_char(std::uint32_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// One entity or character reference at text[i] ('&'), appended decoded.
bool decode_reference(std::string_view text, std::size_t& i, std::string& out) {
    const std::size_t semi = text.find(';', i);
    if (semi == std::string_view::npos) return false;
    const std::string_view name = text.substr(i + 1, semi - i - 1);
    i = semi + 1;
    static constexpr std::pair<std::string_view, char> NAMED[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [n, c] : NAMED)
        if (name == n) {
            out += c;
            return true;
        }
    if (name.size() < 2 || name[0] != '#') return false;
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    std::uint32_t cp = 0;
    const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
    if (digits.empty() || res.ec != std::errc() || res.ptr != digits.data() + digits.size() ||
        !is_xml_char(cp))
        return false;
    append_utf8(out, static_cast<char32_t>(cp));
    return true;
}

// The character data from `i` up to the element's end tag `close`, decoded into `out`
// as expat gives it, its line feeds added to `lines`; false when it holds markup, a
// carriage return (expat rewrites line ends), a character XML forbids or anything else
// the scanner leaves to expat.
bool element_text(std::string_view s, std::size_t& i, std::string_view close, std::string& out,
                  std::size_t& lines) {
    bool plain = true;
    std::size_t lt = i;
    for (;; ++lt) {
        while (lt < s.size() && is(s[lt], PLAIN_TEXT)) ++lt;
        if (lt >= s.size()) return false;
        const char c = s[lt];
        if (c == '<') break;
        if (c == '\n')
            ++lines;
        else if (c != '\t')
            plain = false;
    }
    if (!begins(s.substr(lt), close)) return false;
    const std::string_view text = s.substr(i, lt - i);
    i = lt + close.size();
    out.clear();
    if (plain) {
        out.assign(text);
        return true;
    }
    if (!is_valid_utf8(text) || text.find("]]>") != std::string_view::npos) return false;
    for (std::size_t k = 0; k < text.size();) {
        const auto b = static_cast<unsigned char>(text[k]);
        if (text[k] == '&') {
            if (!decode_reference(text, k, out)) return false;
        } else if (b < 0x20 && text[k] != '\t' && text[k] != '\n') {
            return false;
        } else {
            out += text[k++];
        }
    }
    return true;
}

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether a stored number is written exactly as its text form writes it, so that it can
// be copied instead of read and printed again: a whole number of at most 18 digits, or a
// decimal of at most 15 significant digits (which a double keeps, so the shortest
// form that reads back is those digits) in plain notation, with no sign but '-', no
// leading zero, no trailing zero in the fraction and no exponent.
bool is_own_text_form(std::string_view raw) {
    const std::string_view s = raw.starts_with('-') ? raw.substr(1) : raw;
    const std::size_t dot = s.find('.');
    const std::string_view whole = s.substr(0, dot);
    if (!all_digits(whole) || (whole.size() > 1 && whole.front() == '0')) return false;
    if (dot == std::string_view::npos) return whole.size() <= 18 && (whole != "0" || s == raw);
    const std::string_view fraction = s.substr(dot + 1);
    if (!all_digits(fraction) || fraction.back() == '0') return false;
    if (whole != "0") return whole.size() + fraction.size() <= 15;
    // Below 0.0001 the text form turns to scientific notation.
    const std::size_t zeros = fraction.find_first_not_of('0');
    return zeros <= 3 && fraction.size() - zeros <= 15;
}

// One row's cell texts by column, written into one buffer so that a cell costs no
// allocation; a shared string is referred to where the workbook keeps it.
class RowTexts {
public:
    void clear() {
        text_.clear();
        cells_.clear();
    }
    bool empty() const { return cells_.empty(); }
    std::string& text() { return text_; }
    // Column `col` shows what text() holds from `from` on.
    void set_written(std::size_t col, std::size_t from) { cell(col) = {nullptr, from, text_.size() - from}; }
    void set_in_place(std::size_t col, std::string_view text) { cell(col) = {text.data(), 0, text.size()}; }
    // Valid until the row changes.
    const std::vector<std::string_view>& views() {
        views_.resize(cells_.size());
        for (std::size_t c = 0; c < cells_.size(); ++c) {
            const Cell& cell = cells_[c];
            views_[c] = {cell.data ? cell.data : text_.data() + cell.offset, cell.size};
        }
        return views_;
    }

private:
    struct Cell {
        const char* data = nullptr;  // null: the text is in text_ at offset
        std::size_t offset = 0;
        std::size_t size = 0;
    };
    Cell& cell(std::size_t col) {
        if (cells_.size() <= col) cells_.resize(col + 1);
        return cells_[col];
    }

    std::string text_;
    std::vector<Cell> cells_;
    std::vector<std::string_view> views_;
};

}  // namespace

class XlsxSheetParser {
public:
    XlsxSheetParser(const XlsxWorkbook& book, const XlsxSheet& sheet, const XlsxWorkbook::RowCallback& on_row)
        : book_(book), sheet_(sheet), on_row_(on_row), parser_(XML_ParserCreate(nullptr)) {
        if (!parser_) throw std::bad_alloc();
        XML_SetUserData(parser_.get(), this);
        XML_SetElementHandler(parser_.get(), &start_thunk, &end_thunk);
        XML_SetCharacterDataHandler(parser_.get(), &text_thunk);
    }

    void run() {
        ZipMemberReadAhead in(book_.zip_, sheet_.part);
        SheetWindow window(in);
        if (const std::size_t rows = rows_start(window)) {
            parse(window.view().substr(0, rows));
            window.consume(rows);
            scan_rows(window);
        }
        parse(window.view());
        for (bool last = false; !last;) {
            const std::string_view chunk = in.next();
            last = chunk.empty();
            if (XML_Parse(parser_.get(), chunk.data(), static_cast<int>(chunk.size()), last) != XML_STATUS_OK)
                fail();
        }
    }

private:
    struct FreeParser {
        void operator()(XML_Parser p) const { XML_ParserFree(p); }
    };
    enum class CellType { number, shared, inline_string, boolean, text, iso_date };

    [[noreturn]] void fail() {
        if (error_) std::rethrow_exception(error_);
        throw std::runtime_error(
            "La hoja «" + sheet_.title +
            "» del libro está dañada: " + XML_ErrorString(XML_GetErrorCode(parser_.get())) + " (línea " +
            std::to_string(XML_GetCurrentLineNumber(parser_.get()) + skipped_lines_) + ").");
    }

    void parse(std::string_view bytes) {
        if (XML_Parse(parser_.get(), bytes.data(), static_cast<int>(bytes.size()), XML_FALSE) !=
            XML_STATUS_OK)
            fail();
    }

    // Plain rows, read without expat: a sheet is almost all <row>, <c>, <v>, <f> and
    // inline strings. The scanner stops at the first thing it does not read exactly as
    // expat would (the end of the sheet data, prefixes, comments, unknown entities,
    // carriage returns...) and expat goes on from there; what it skipped was whole rows,
    // so expat's element stack is the same. A row cut by the end of the window is read
    // again once the window holds its end.
    void scan_rows(SheetWindow& window) {
        for (;;) {
            const std::string_view v = window.view();
            const std::size_t first = skip_space(v, 0, skipped_lines_);
            window.consume(first);
            const std::string_view rest = v.substr(first);
            if (rest.size() < 6) {
                if (!window.more()) return;
                continue;
            }
            if (!opens(rest, "<row")) return;
            std::size_t lines = 0;
            const std::size_t end = scan_row(rest, lines);
            if (end != std::string_view::npos) {
                window.consume(end);
                skipped_lines_ += lines;
            } else if (rest.find("</row>") != std::string_view::npos || !window.more()) {
                return;
            }
        }
    }

    // Just past the row's end tag, or npos when the scanner cannot read it (or the
    // window ends inside it).
    std::size_t scan_row(std::string_view s, std::size_t& lines) {
        std::size_t i = 4;
        bool empty = false;
        if (!tag_attributes(s, i, empty, lines, [](std::string_view, std::string_view) {}) || empty)
            return std::string_view::npos;
        row_.clear();
        next_col_ = 0;
        for (;;) {
            i = skip_space(s, i, lines);
            if (begins(s.substr(i), "</row>")) break;
            if (!scan_cell(s, i, lines)) return std::string_view::npos;
        }
        if (!row_.empty()) on_row_(row_.views());
        return i + 6;
    }

    bool scan_cell(std::string_view s, std::size_t& i, std::size_t& lines) {
        if (!opens(s.substr(i), "<c")) return false;
        i += 2;
        std::string_view ref, type, style;
        bool empty = false;
        const bool ok = tag_attributes(s, i, empty, lines, [&](std::string_view key, std::string_view value) {
            if (same(key, "r"))
                ref = value;
            else if (same(key, "t"))
                type = value;
            else if (same(key, "s"))
                style = value;
        });
        if (!ok) return false;
        begin_cell(ref, type, style);
        if (empty) {
            end_cell();
            return true;
        }
        while ((i = skip_space(s, i, lines)) < s.size()) {
            const std::string_view at = s.substr(i);
            if (begins(at, "</c>")) {
                i += 4;
                end_cell();
                return true;
            }
            if (begins(at, "<v>")) {
                i += 3;
                if (!element_text(s, i, "</v>", buf_, lines)) return false;
                has_v_ = true;
            } else if (opens(at, "<f")) {
                i += 2;
                if (!tag_attributes(s, i, empty, lines, [](std::string_view, std::string_view) {}))
                    return false;
                if (!empty && !element_text(s, i, "</f>", scratch_, lines)) return false;
            } else if (begins(at, "<is>")) {
                i += 4;
                if (!inline_string(s, i, lines)) return false;
            } else {
                return false;
            }
        }
        return false;
    }

    // <is> holding one <t>, the form writers use for plain inline text.
    bool inline_string(std::string_view s, std::size_t& i, std::size_t& lines) {
        i = skip_space(s, i, lines);
        if (!opens(s.substr(i), "<t")) return false;
        i += 2;
        bool empty = false;
        if (!tag_attributes(s, i, empty, lines, [](std::string_view, std::string_view) {})) return false;
        buf_.clear();
        if (!empty && !element_text(s, i, "</t>", buf_, lines)) return false;
        has_is_ = true;
        i = skip_space(s, i, lines);
        if (!begins(s.substr(i), "</is>")) return false;
        i += 5;
        return true;
    }

    // Handlers run inside expat's C frames, which exceptions must not cross.
    template <class F>
    static void guarded(void* self, F&& f) {
        auto* p = static_cast<XlsxSheetParser*>(self);
        try {
            f(*p);
        } catch (...) {
            p->error_ = std::current_exception();
            XML_StopParser(p->parser_.get(), XML_FALSE);
        }
    }
    static void start_thunk(void* self, const XML_Char* name, const XML_Char** atts) {
        guarded(self, [&](XlsxSheetParser& p) { p.start(local(name), atts); });
    }
    static void end_thunk(void* self, const XML_Char* name) {
        guarded(self, [&](XlsxSheetParser& p) { p.end(local(name)); });
    }
    static void text_thunk(void* self, const XML_Char* s, int len) {
        guarded(self, [&](XlsxSheetParser& p) {
            if (p.collect_) p.buf_.append(s, static_cast<std::size_t>(len));
        });
    }

    void start(std::string_view name, const XML_Char** atts) {
        if (name == "sheetData") {
            in_data_ = true;
        } else if (!in_data_) {
            return;
        } else if (name == "row") {
            row_.clear();
            next_col_ = 0;
        } else if (name == "c") {
            start_cell(atts);
        } else if (name == "v" && in_cell_) {
            buf_.clear();
            has_v_ = true;
            collect_ = true;
        } else if (name == "rPh" && in_cell_) {
            ++phonetic_;
            collect_ = false;
        } else if (name == "t" && in_cell_ && phonetic_ == 0) {
            if (!has_is_) buf_.clear();
            has_is_ = true;
            collect_ = true;
        }
    }

    void end(std::string_view name) {
        if (name == "sheetData") {
            in_data_ = false;
        } else if (!in_data_) {
            return;
        } else if (name == "row") {
            if (!row_.empty()) on_row_(row_.views());
        } else if (name == "c") {
            end_cell();
        } else if (name == "v" || name == "t") {
            collect_ = false;
        } else if (name == "rPh" && phonetic_ > 0) {
            --phonetic_;
        }
    }

    void start_cell(const XML_Char** atts) {
        std::string_view ref, type, style;
        for (; *atts; atts += 2) {
            const std::string_view key = atts[0];
            if (key == "r")
                ref = atts[1];
            else if (key == "t")
                type = atts[1];
            else if (key == "s")
                style = atts[1];
        }
        begin_cell(ref, type, style);
    }

    // Only r, t and s matter; absent ones are empty.
    void begin_cell(std::string_view ref, std::string_view type, std::string_view style) {
        in_cell_ = true;
        has_v_ = has_is_ = false;
        phonetic_ = 0;
        buf_.clear();
        type_ = cell_type(type);
        style_ = 0;
        std::from_chars(style.data(), style.data() + style.size(), style_);
        col_ = column_of(ref, next_col_);
    }

    static CellType cell_type(std::string_view t) {
        if (same(t, "s")) return CellType::shared;
        if (same(t, "inlineStr")) return CellType::inline_string;
        if (same(t, "b")) return CellType::boolean;
        if (same(t, "str") || same(t, "e")) return CellType::text;
        if (same(t, "d")) return CellType::iso_date;
        return CellType::number;
    }

    void end_cell() {
        in_cell_ = false;
        collect_ = false;
        next_col_ = col_ + 1;
        std::string& text = row_.text();
        const std::size_t from = text.size();
        if (const std::string* shared = cell_text(text))
            row_.set_in_place(col_, *shared);
        else
            row_.set_written(col_, from);
    }

    // The column of a reference such as "BC12"; `fallback` when it names none.
    static std::size_t column_of(std::string_view ref, std::size_t fallback) {
        std::size_t col = 0;
        std::size_t letters = 0;
        for (; letters < ref.size() && ref[letters] >= 'A' && ref[letters] <= 'Z'; ++letters)
            col = col * 26 + static_cast<std::size_t>(ref[letters] - 'A' + 1);
        if (letters == 0 || letters > 3 || col > MAX_COLUMNS) return fallback;
        return col - 1;
    }

    // Appends the cell's text form to `out`, or gives the shared string it shows,
    // which is used in place.
    const std::string* cell_text(std::string& out) const {
        if (type_ == CellType::inline_string) {
            if (has_is_) append_decoded(out, buf_);
            return nullptr;
        }
        if (!has_v_) return nullptr;
        switch (type_) {
            case CellType::shared: return &shared_string();
            case CellType::boolean: out += format_bool(buf_ == "1" || buf_ == "true"); break;
            case CellType::text: append_decoded(out, buf_); break;
            case CellType::iso_date: out += xlsx_text_form(iso_value()); break;
            default:
                if (style_kind() == XlsxNumberKind::number && is_own_text_form(buf_))
                    out += buf_;
                else
                    out += xlsx_text_form(number());
        }
        return nullptr;
    }

    const std::string& shared_string() const {
        std::size_t index = 0;
        const auto res = std::from_chars(buf_.data(), buf_.data() + buf_.size(), index);
        if (res.ec != std::errc() || index >= book_.shared_strings_.size())
            throw std::runtime_error("La hoja «" + sheet_.title +
                                     "» del libro está dañada: cita una cadena compartida "
                                     "que no existe (" +
                                     buf_ + ").");
        return book_.shared_strings_[index];
    }

    XlsxNumberKind style_kind() const {
        return style_ < book_.style_kinds_.size() ? book_.style_kinds_[style_] : XlsxNumberKind::number;
    }

    XlsxValue number() const {
        const char* first = buf_.data();
        const char* last = first + buf_.size();
        if (const XlsxNumberKind kind = style_kind(); kind != XlsxNumberKind::number) {
            double serial = 0;
            const auto res = std::from_chars(first, last, serial);
            if (res.ec == std::errc() && res.ptr == last)
                if (auto v = xlsx_serial_value(serial, kind, book_.date1904_)) return *v;
        }
        if (buf_.find_first_of(".eE") == std::string::npos) {
            std::int64_t whole = 0;
            const auto res = std::from_chars(first, last, whole);
            if (res.ec == std::errc() && res.ptr == last) return whole;
        }
        double v = 0;
        const auto res = std::from_chars(first, last, v);
        if (res.ec != std::errc() || res.ptr != last) return buf_;  // keep what cannot be read
        return v;
    }

    // t="d" cells store an ISO 8601 date-time as text.
    XlsxValue iso_value() const {
        DateTime dt;
        double seconds = 0;
        const int n = std::sscanf(buf_.c_str(), "%d-%d-%dT%d:%d:%lf", &dt.year, &dt.month, &dt.day, &dt.hour,
                                  &dt.minute, &seconds);
        if (n == 3) return XlsxDate{dt.year, dt.month, dt.day};
        if (n != 6) return buf_;
        dt.second = static_cast<int>(seconds);
        const auto us = std::llround((seconds - dt.second) * 1e6);
        dt.microsecond = static_cast<int>(std::min<long long>(us, 999'999));
        return dt;
    }

    const XlsxWorkbook& book_;
    const XlsxSheet& sheet_;
    const XlsxWorkbook::RowCallback& on_row_;
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, FreeParser> parser_;
    std::exception_ptr error_;

    RowTexts row_;
    std::size_t next_col_ = 0;
    std::size_t col_ = 0;
    bool in_data_ = false;
    bool in_cell_ = false;
    bool has_v_ = false;
    bool has_is_ = false;
    int phonetic_ = 0;
    bool collect_ = false;  // inside a <v>, or a <t> of an inline string
    CellType type_ = CellType::number;
    std::size_t style_ = 0;
    std::string buf_;
    std::string scratch_;            // formula text the scanner checks and drops
    std::size_t skipped_lines_ = 0;  // lines the scanner read, for expat's line numbers
};

void XlsxWorkbook::read_rows(const XlsxSheet& sheet, const RowCallback& on_row) const {
    if (sheet.part.empty()) return;  // a chart sheet has no cells
    XlsxSheetParser(*this, sheet, on_row).run();
}

}  // namespace tolvane
