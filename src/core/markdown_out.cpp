/*
 * Turns a ConversionResult into the text of a Markdown file: YAML front matter, a blank line, then
 * the trimmed body, with line feeds written as CRLF. Writing to a path makes the parent folders,
 * refuses a blank body, then streams the text through the same routine that serves a plain stream.
 * Metadata values pass through one quoting routine, so each stays on a single line. The remaining
 * functions build headings, table cells and whole GFM tables as strings, and work out the assets
 * folder beside a Markdown file and the links into it.
 */
#include "core/markdown_out.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <ostream>

#include "core/file_io.h"
#include "core/paths.h"
#include "core/text.h"

namespace tolvane {

// A key set again keeps its first position and only its value changes; new keys go to the end.
void MetaMap::set(const std::string& key, MetaValue value) {
    for (auto& [k, v] : entries_) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    entries_.emplace_back(key, std::move(value));
}

// The pointer leads into the map's own storage, so a later set of the same key changes what it
// shows. Null means the key is absent.
const MetaValue* MetaMap::find(std::string_view key) const {
    for (const auto& [k, v] : entries_)
        if (k == key) return &v;
    return nullptr;
}

namespace {

// The special characters count anywhere in the text, not just where YAML would trip over them. The
// three words are matched in any letter case, so a title "Null" is quoted and stays a string.
bool needs_quotes(std::string_view s) {
    if (s.find_first_of(":#[]{},&*?|>!%@`\"'") != std::string_view::npos) return true;
    const std::string lower = to_lower(s);
    return lower == "null" || lower == "true" || lower == "false";
}

bool present(const std::optional<std::string>& v) { return v && !v->empty(); }

// Expects bare line feeds, since a carriage return already in the text is copied as it stands.
void write_crlf(std::ostream& out, std::string_view text) {
    std::size_t start = 0;
    for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', start)) {
        out.write(text.data() + start, static_cast<std::streamsize>(lf - start));
        out.write("\r\n", 2);
        start = lf + 1;
    }
    // What follows the last line feed; nothing when the text ends in one.
    out.write(text.data() + start, static_cast<std::streamsize>(text.size() - start));
}

std::string today_utc() {
    const auto days = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const std::chrono::year_month_day ymd{days};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return buf;
}

}  // namespace

std::string _yaml_str(const MetaValue& value) {
    std::string text;
    if (const auto* b = std::get_if<bool>(&value)) text = format_bool(*b);
    // A file name need not be UTF-8 on every system, yet the file we write must be.
    else if (const auto* s = std::get_if<std::string>(&value))
        text = decode_utf8(*s, Utf8Errors::replace);
    // A raw line break would end the value early, so both kinds become spaces before trimming.
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    const std::string_view trimmed = trim(text);
    if (trimmed.empty()) return "\"\"";
    if (!needs_quotes(trimmed)) return std::string(trimmed);
    // Backslashes go first; in the other order, those added before quotes would be doubled too.
    // For example, a"b becomes "a\"b".
    const std::string escaped = replace_all(replace_all(trimmed, "\\", "\\\\"), "\"", "\\\"");
    return "\"" + escaped + "\"";
}

std::string yaml_front_matter(const ConversionResult& r) {
    std::string title = "Sin título";
    if (present(r.title))
        title = *r.title;
    else if (!r.source_name.empty())
        title = split_ext(r.source_name).stem;

    std::vector<std::string> lines{"---", "title: " + _yaml_str(title)};
    if (present(r.author)) lines.push_back("author: " + _yaml_str(*r.author));
    lines.push_back("date: " + _yaml_str(present(r.date) ? *r.date : today_utc()));
    lines.push_back("source_format: " + _yaml_str(r.source_format));
    if (!r.source_name.empty()) lines.push_back("source_file: " + _yaml_str(r.source_name));
    // Unset values and empty strings are left out, but a false boolean is still written. Keys go
    // out unescaped, so they must already be valid YAML.
    for (const auto& [key, value] : r.extra_meta.entries()) {
        if (std::holds_alternative<std::monostate>(value)) continue;
        if (const auto* s = std::get_if<std::string>(&value); s && s->empty()) continue;
        lines.push_back(key + ": " + _yaml_str(value));
    }
    lines.push_back("---");
    return join(lines, "\n");
}

namespace {

// The view points into the result's own body, so the result must outlive it.
std::string_view useful_body(const ConversionResult& result) {
    const std::string_view body = trim(result.markdown_body);
    if (body.empty()) throw std::runtime_error("La conversión no produjo contenido Markdown útil.");
    return body;
}

}  // namespace

void write_markdown_to(std::ostream& out, const ConversionResult& result) {
    // Taken before the first write, so a blank body throws with the stream untouched.
    const std::string_view body = useful_body(result);
    // Written piecewise so a large body is never copied whole again.
    write_crlf(out, yaml_front_matter(result) + "\n\n");
    write_crlf(out, body);
    out.write("\r\n", 2);
}

fs::path write_markdown(const fs::path& md_path, const ConversionResult& result, LinkPolicy links) {
    if (md_path.has_parent_path()) create_folders(md_path.parent_path());
    // Called only for its exception, so that a blank body fails before replacing the file begins.
    useful_body(result);
    write_file_replacing(
        md_path, [&](std::ostream& out) { write_markdown_to(out, result); }, links);
    return md_path;
}

// Levels outside 1 to 6 are clamped, so 9 gives six marks. Blank text gives an empty string, not
// lone marks.
std::string heading(int level, std::string_view text) {
    level = std::clamp(level, 1, 6);
    const std::string collapsed = collapse_ws(text);
    if (collapsed.empty()) return "";
    return std::string(static_cast<std::size_t>(level), '#') + " " + collapsed;
}

std::string _cell(const Cell& value) {
    std::string out;
    if (value) append_table_cell(out, *value);
    return out;
}

// A bare pipe would end the cell and a line feed the row, so a|b becomes a\|b and a line feed
// becomes a space. Runs between them are copied whole.
void append_table_cell(std::string& out, std::string_view text) {
    // A line feed is white space to trim, so trimming first gives the same ends.
    const std::string_view kept = trim(text);
    std::size_t from = 0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (kept[i] != '\n' && kept[i] != '|') continue;
        out.append(kept, from, i - from);
        out += kept[i] == '\n' ? " " : "\\|";
        from = i + 1;
    }
    out.append(kept, from);
}

namespace {

// Empty cells written out to fill short rows, at most, in one table.
constexpr std::size_t MAX_TABLE_PADDING = 10000000;

std::string table_line(const std::vector<std::string>& cells) { return "| " + join(cells, " | ") + " |"; }

}  // namespace

std::string table_delimiter_row(std::size_t width) {
    std::string out = "|";
    for (std::size_t i = 0; i < width; ++i) out += " --- |";
    return out;
}

// The header fixes the width, or the first row when there are no headers; cells beyond it are
// dropped.
std::string gfm_table(const std::vector<Cell>& headers, const std::vector<std::vector<Cell>>& rows) {
    if (headers.empty() && rows.empty()) return "";
    std::vector<std::string> head;
    if (headers.empty()) {
        for (std::size_t i = 1; i <= rows.front().size(); ++i) head.push_back("Columna " + std::to_string(i));
    } else {
        for (const auto& h : headers) head.push_back(_cell(h));
    }
    const std::size_t width = head.size();
    // GFM fills a short row with empty cells itself; writing them out is for whoever
    // reads the text, and is left to GFM where a wide header over many short rows would
    // make them millions.
    std::size_t padding = 0;
    // The min keeps the unsigned subtraction from wrapping on long rows: at width 5, rows of 2 and
    // 7 cells add 3 and 0.
    for (const auto& row : rows) padding += width - std::min(width, row.size());
    const bool pad_rows = padding <= MAX_TABLE_PADDING;
    std::string out = table_line(head) + "\n" + table_line(std::vector<std::string>(width, "---"));
    std::vector<std::string> cells;
    for (const auto& row : rows) {
        cells.assign(pad_rows ? width : std::min(width, row.size()), "");
        for (std::size_t i = 0; i < cells.size() && i < row.size(); ++i) cells[i] = _cell(row[i]);
        out += "\n" + table_line(cells);
    }
    return out;
}

fs::path assets_dir_for(const fs::path& md_path) {
    const std::string stem = split_ext(file_name_utf8(md_path)).stem;
    return md_path.parent_path() / path_from_utf8(stem + "_assets");
}

fs::path create_assets_dir(const fs::path& md_path) {
    const fs::path assets = assets_dir_for(md_path);
    create_own_folders(md_path.parent_path(), assets);
    return assets;
}

std::string relative_asset_path(const fs::path& md_path, const fs::path& asset_path) {
    const fs::path asset = resolve_path(asset_path);
    // Made absolute first, because a bare file name has an empty parent path. An asset outside
    // this folder is linked by its file name alone.
    const fs::path folder = resolve_path(fs::absolute(md_path).parent_path());
    if (auto rel = relative_inside(asset, folder)) return percent_encode_invalid_utf8(generic_utf8(*rel));
    return percent_encode_invalid_utf8(file_name_utf8(asset));
}

}  // namespace tolvane
