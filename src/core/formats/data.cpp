// Converters for text-based data: delimited tables (CSV, TSV), JSON and RTF.
#include <algorithm>

#include "core/detect.h"
#include "core/file_io.h"
#include "core/formats/converters.h"
#include "core/gfm/gfm.h"
#include "core/output_budget.h"
#include "core/paths.h"
#include "core/readers/csv.h"
#include "core/readers/json.h"
#include "core/readers/rtf.h"
#include "core/text.h"

namespace tolvane {

namespace {

std::string stem_of(const fs::path& path) { return split_ext(file_name_utf8(path)).stem; }

ConversionResult result_with(std::string body, const fs::path& path) {
    ConversionResult result;
    result.markdown_body = std::move(body);
    result.title = stem_of(path);
    return result;
}

// Each copy is released as soon as the next one exists, so a large file is held at
// most twice at a time.
std::string read_text(const fs::path& path, Utf8Errors mode) {
    std::string decoded = decode_utf8(strip_bom(read_file_bytes(path)), mode);
    return normalize_newlines(decoded);
}

bool has_content(std::string_view field) {
    // Any printable ASCII character settles it without decoding.
    for (const unsigned char c : field)
        if (c > 0x20 && c < 0x80) return true;
    return !is_blank(field);
}

bool has_content(const CsvRecord& record) {
    for (std::size_t i = 0; i < record.size(); ++i)
        if (has_content(record[i])) return true;
    return false;
}

// The record fitted to `width` cells, appended in place: a large table is never held
// as separate cells.
void append_row(std::string& out, const CsvRecord& record, std::size_t width) {
    append_table_row(out, width,
                     [&record](std::size_t i) { return i < record.size() ? record[i] : std::string_view(); });
}

struct DelimitedTable {
    std::string markdown;
    std::size_t width = 0;   // cells in each row
    std::size_t widest = 0;  // the most cells a record with content has
};

// The first record with content is the header; every later one is a row fitted to the
// header's width, or to `min_width` cells when that is more.
DelimitedTable table_of_width(std::string_view text, char delimiter, std::size_t min_width) {
    CsvReader reader(text, delimiter);
    CsvRecord record;
    DelimitedTable table;
    while (reader.next(record)) {
        if (!has_content(record)) continue;
        table.widest = std::max(table.widest, record.size());
        if (table.width == 0) {
            table.width = std::max(min_width, record.size());
            table.markdown.reserve(text.size() + text.size() / 4);
            append_row(table.markdown, record, table.width);
            table.markdown += '\n';
            table.markdown += table_delimiter_row(table.width);
            continue;
        }
        // Short rows are padded to the table's width: the bound is checked as they grow.
        const std::size_t before = table.markdown.size();
        table.markdown += '\n';
        append_row(table.markdown, record, table.width);
        count_output(table.markdown.size() - before);
    }
    return table;
}

// A table that drops data is wrong whatever its header says: a row longer than the
// header widens the table, and the header gets empty cells. Such files are rare, so
// the table is written again only when one is met.
std::string delimited_table(std::string_view text, char delimiter, const char* no_data) {
    DelimitedTable table = table_of_width(text, delimiter, 0);
    if (table.width == 0) throw std::runtime_error(no_data);
    if (table.widest > table.width) table = table_of_width(text, delimiter, table.widest);
    return std::move(table.markdown);
}

ConversionResult convert_delimited(const fs::path& path, const ProgressCallback& progress,
                                   const char* message, char delimiter, const char* no_data) {
    _report(progress, message);
    const std::string text = read_text(path, Utf8Errors::replace);
    // Spreadsheets in locales whose decimal mark is the comma separate fields by ';'.
    if (delimiter == ',') delimiter = _csv_delimiter(text);
    return result_with(delimited_table(text, delimiter, no_data), path);
}

}  // namespace

ConversionResult _convert_csv(const fs::path& path, const fs::path&, std::string_view,
                              const ProgressCallback& progress) {
    return convert_delimited(path, progress, "Convirtiendo CSV…", ',', "El CSV no tiene filas con datos.");
}

ConversionResult _convert_tsv(const fs::path& path, const fs::path&, std::string_view,
                              const ProgressCallback& progress) {
    return convert_delimited(path, progress, "Convirtiendo TSV…", '\t', "El TSV no tiene filas con datos.");
}

ConversionResult _convert_json(const fs::path& path, const fs::path&, std::string_view,
                               const ProgressCallback& progress) {
    _report(progress, "Convirtiendo JSON…");
    std::string pretty;
    {
        // Strict: a byte that is not UTF-8 fails with the decoder's message.
        const std::string text = decode_utf8(strip_bom(read_file_bytes(path)), Utf8Errors::strict);
        pretty = json_pretty(text, path_to_utf8(path.filename()));
    }
    return result_with(gfm::code_fence(pretty, "json"), path);
}

ConversionResult _convert_rtf(const fs::path& path, const fs::path&, std::string_view,
                              const ProgressCallback& progress) {
    _report(progress, "Convirtiendo RTF…");
    const std::string text = normalize_newlines(decode_utf8(read_file_bytes(path), Utf8Errors::drop));
    return result_with(std::string(trim(rtf_to_text(text))), path);
}

}  // namespace tolvane
