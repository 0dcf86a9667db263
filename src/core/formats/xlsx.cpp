// Workbooks: every worksheet becomes a level-2 heading and one pipe table of its
// non-blank rows, read row by row from the streaming XLSX reader.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/formats/converters.h"
#include "core/output_budget.h"
#include "core/paths.h"
#include "core/readers/xlsx.h"
#include "core/text.h"

namespace tolvane {

namespace {

// The text forms of a sheet's kept rows, packed into one buffer so that a big sheet
// costs little more than its text.
class KeptRows {
public:
    // Keeps the row unless every value is absent or blank.
    void add(const std::vector<XlsxValue>& values) {
        const std::size_t text_start = text_.size();
        const std::size_t cells_start = cell_ends_.size();
        bool blank = true;
        for (const XlsxValue& v : values) {
            if (!std::holds_alternative<std::monostate>(v)) {
                const std::string form = xlsx_text_form(v);
                if (blank && !is_blank(form)) blank = false;
                text_ += form;
            }
            cell_ends_.push_back(text_.size());
        }
        if (blank) {
            text_.resize(text_start);
            cell_ends_.resize(cells_start);
            return;
        }
        // The row's text and the separators its table line will add: a workbook whose
        // cells all show one huge shared string stops here, not when memory runs out.
        count_output(text_.size() - text_start + 3 * values.size());
        row_ends_.push_back(cell_ends_.size());
        width_ = std::max(width_, values.size());
    }

    std::size_t size() const { return row_ends_.size(); }
    // Cells of the longest kept row: rows list their cells up to their last one.
    std::size_t width() const { return width_; }

    std::vector<Cell> row(std::size_t i) const {
        const std::size_t first = i == 0 ? 0 : row_ends_[i - 1];
        std::vector<Cell> cells;
        cells.reserve(row_ends_[i] - first);
        for (std::size_t c = first; c < row_ends_[i]; ++c) {
            const std::size_t start = c == 0 ? 0 : cell_ends_[c - 1];
            cells.emplace_back(text_.substr(start, cell_ends_[c] - start));
        }
        return cells;
    }

private:
    std::string text_;
    std::vector<std::size_t> cell_ends_;  // offset in text_ just past each cell
    std::vector<std::size_t> row_ends_;   // index in cell_ends_ just past each row
    std::size_t width_ = 0;
};

// Rows handed to gfm_table at a time, so that only one slice of rows is unpacked.
constexpr std::size_t kSliceRows = 4096;

// The first kept row is the header, widened to the longest row so that no cell is
// cut from the table.
std::string table_of(const KeptRows& rows) {
    if (rows.size() == 0) return {};
    std::vector<Cell> header = rows.row(0);
    header.resize(rows.width(), std::string());
    std::string table = gfm_table(header, {});
    std::vector<std::vector<Cell>> slice;
    for (std::size_t i = 1; i < rows.size(); i += kSliceRows) {
        slice.clear();
        for (std::size_t r = i; r < std::min(rows.size(), i + kSliceRows); ++r)
            slice.push_back(rows.row(r));
        // Every slice repeats the header and separator lines; cells hold no LF.
        const std::string part = gfm_table(header, slice);
        table.append(part, part.find('\n', part.find('\n') + 1));
    }
    return table;
}

std::string sheet_table(const XlsxWorkbook& book, const XlsxSheet& sheet) {
    KeptRows rows;
    book.read_rows(sheet, [&](const std::vector<XlsxValue>& values) { rows.add(values); });
    return table_of(rows);
}

// The parts joined by one blank line and trimmed, without extra copies of a large body.
std::string join_trimmed(const std::vector<std::string>& parts) {
    std::size_t size = 0;
    for (const auto& p : parts) size += p.size() + 2;
    std::string body;
    body.reserve(size);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) body += "\n\n";
        body += parts[i];
    }
    const std::string_view kept = trim(body);
    const auto start = static_cast<std::size_t>(kept.data() - body.data());
    body.resize(start + kept.size());
    body.erase(0, start);
    return body;
}

}  // namespace

ConversionResult _convert_xlsx(const fs::path& path, const fs::path&, std::string_view,
                               const ProgressCallback& progress) {
    _report(progress, "Convirtiendo XLSX…");
    const XlsxWorkbook book(path);
    std::vector<std::string> parts;
    for (const XlsxSheet& sheet : book.sheets()) {
        parts.push_back(heading(2, sheet.title));
        std::string table = sheet_table(book, sheet);
        if (!table.empty()) parts.push_back(std::move(table));
    }
    ConversionResult result;
    result.markdown_body = join_trimmed(parts);
    result.title = split_ext(file_name_utf8(path)).stem;
    return result;
}

}  // namespace tolvane
