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

// A sheet's kept rows as pipe-table cells (escaped as they will be written), packed
// into one buffer so that a big sheet costs little more than its text.
class KeptRows {
public:
    // Keeps the row unless every value is absent or blank.
    void add(const std::vector<XlsxValue>& values) {
        const std::size_t text_start = text_.size();
        const std::size_t cells_start = cell_ends_.size();
        bool blank = true;
        for (const XlsxValue& v : values) {
            const std::size_t before = text_.size();
            // A cell is blank exactly when trimming leaves nothing to write.
            if (const auto* text = std::get_if<std::string>(&v))
                append_table_cell(text_, *text);
            else if (!std::holds_alternative<std::monostate>(v))
                append_table_cell(text_, xlsx_text_form(v));
            blank = blank && text_.size() == before;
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

    // The pipe table: the first kept row is the header, and every line is widened to
    // the longest row so that no cell is cut from the table.
    std::string table() const {
        if (row_ends_.empty()) return {};
        std::string out;
        out.reserve(text_.size() + cell_ends_.size() * 3 + row_ends_.size() * (width_ * 3 + 3));
        append_line(out, 0);
        out += "\n|";
        for (std::size_t c = 0; c < width_; ++c) out += " --- |";
        for (std::size_t r = 1; r < row_ends_.size(); ++r) {
            out += '\n';
            append_line(out, r);
        }
        return out;
    }

private:
    void append_line(std::string& out, std::size_t row) const {
        const std::size_t first = row == 0 ? 0 : row_ends_[row - 1];
        const std::size_t count = row_ends_[row] - first;
        out += '|';
        for (std::size_t i = 0; i < width_; ++i) {
            out += ' ';
            if (i < count) {
                const std::size_t c = first + i;
                const std::size_t start = c == 0 ? 0 : cell_ends_[c - 1];
                out.append(text_, start, cell_ends_[c] - start);
            }
            out += " |";
        }
    }

    std::string text_;
    std::vector<std::size_t> cell_ends_;  // offset in text_ just past each cell
    std::vector<std::size_t> row_ends_;   // index in cell_ends_ just past each row
    std::size_t width_ = 0;
};

std::string sheet_table(const XlsxWorkbook& book, const XlsxSheet& sheet) {
    KeptRows rows;
    book.read_rows(sheet, [&](const std::vector<XlsxValue>& values) { rows.add(values); });
    return rows.table();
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
