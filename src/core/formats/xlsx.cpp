// Workbooks: every worksheet becomes a level-2 heading and one pipe table of its
// non-blank rows, read row by row from the streaming XLSX reader, then its charts and
// its cell comments; a chart sheet gives its heading and its charts.
#include "core/readers/xlsx.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/formats/converters.h"
#include "core/formats/office.h"
#include "core/gfm/gfm.h"
#include "core/output_budget.h"
#include "core/paths.h"
#include "core/text.h"

namespace tolvane {

namespace {

// A sheet's pipe table written straight into the body as its rows arrive: a kept row
// becomes its line at once; the delimiter row, and the empty cells that widen shorter
// rows to the longest, go in when the sheet ends, in one pass from the back. A large
// sheet thus costs its text once, never a second copy.
class SheetTable {
public:
    explicit SheetTable(std::string& out) : out_(out), start_(out.size()) {}

    // Keeps the row unless every cell is blank.
    void add(const std::vector<std::string_view>& cells) {
        const std::size_t line_start = out_.size();
        if (!lines_.empty()) out_ += '\n';
        const std::size_t text_start = out_.size();
        // A row is blank exactly when trimming leaves no cell anything to write.
        if (!append_table_row(out_, cells.size(), [&cells](std::size_t i) { return cells[i]; })) {
            out_.resize(line_start);
            return;
        }
        // The row's line: a workbook whose cells all show one huge shared string stops
        // here, not when memory runs out.
        count_output(out_.size() - text_start - 1);
        lines_.push_back({out_.size(), cells.size()});
        width_ = std::max(width_, cells.size());
    }

    // Puts in the delimiter row after the first kept row (the header) and widens every
    // line to the longest row, so that no cell is cut from the table; false when no
    // row was kept (nothing was written then).
    bool finish() {
        if (lines_.empty()) return false;
        const std::string delimiter = "\n" + table_delimiter_row(width_);
        std::size_t grown = delimiter.size();
        for (const Line& line : lines_) grown += (width_ - line.cells) * EMPTY_TABLE_CELL.size();
        std::size_t to = out_.size() + grown;
        out_.resize(to);
        char* data = out_.data();
        for (std::size_t k = lines_.size(); k-- > 0;) {
            if (k == 0) {
                to -= delimiter.size();
                delimiter.copy(data + to, delimiter.size());
            }
            for (std::size_t c = lines_[k].cells; c < width_; ++c) {
                to -= EMPTY_TABLE_CELL.size();
                EMPTY_TABLE_CELL.copy(data + to, EMPTY_TABLE_CELL.size());
            }
            const std::size_t from = k == 0 ? start_ : lines_[k - 1].end;
            const std::size_t size = lines_[k].end - from;
            to -= size;
            std::memmove(data + to, data + from, size);
        }
        return true;
    }

private:
    struct Line {
        std::size_t end;    // offset in the body just past the line
        std::size_t cells;  // cells the row gave
    };
    std::string& out_;
    const std::size_t start_;
    std::vector<Line> lines_;
    std::size_t width_ = 0;
};

// A sheet's charts as the slides write them, then its comments, each after its cell
// reference and author: "- B2 (Ana Pérez): …".
void append_extras(std::string& body, const XlsxSheet& sheet) {
    std::vector<std::string> parts;
    for (const ChartData& chart : sheet.charts)
        for (std::string& part : _chart_parts(chart)) parts.push_back(std::move(part));
    std::vector<std::string> comments;
    for (const XlsxComment& c : sheet.comments) {
        if (is_blank(c.text)) continue;
        const std::string who = c.author.empty() ? c.ref : c.ref + " (" + c.author + ")";
        comments.push_back(gfm::list_item(who + ": " + c.text));
    }
    if (!comments.empty()) parts.push_back(join(comments, "\n"));
    for (const std::string& part : parts) body += "\n\n" + part;
}

// Trims the body where it lies, without a second copy of a large body.
void trim_in_place(std::string& body) {
    const std::string_view kept = trim(body);
    const auto start = static_cast<std::size_t>(kept.data() - body.data());
    body.resize(start + kept.size());
    body.erase(0, start);
}

}  // namespace

ConversionResult _convert_xlsx(const fs::path& path, const fs::path&, std::string_view,
                               const ProgressCallback& progress) {
    _report(progress, "Convirtiendo XLSX…");
    const XlsxWorkbook book(path, progress);
    // The sheets' headings and tables joined by blank lines. Room for the tables is
    // reserved at once, as a share of what the package inflates to: a body outgrowing
    // its buffer is copied whole, while pages reserved and never written cost nothing.
    std::string body;
    constexpr std::uint64_t MOST_RESERVED = std::uint64_t{512} << 20;
    body.reserve(static_cast<std::size_t>(std::min(book.declared_bytes() / 4, MOST_RESERVED)));
    for (const XlsxSheet& sheet : book.sheets()) {
        if (!body.empty()) body += "\n\n";
        body += heading(2, sheet.title);
        const std::size_t heading_end = body.size();
        body += "\n\n";
        SheetTable table(body);
        book.read_rows(sheet, [&](const std::vector<std::string_view>& cells) { table.add(cells); });
        if (!table.finish()) body.resize(heading_end);
        append_extras(body, sheet);
    }
    trim_in_place(body);
    ConversionResult result;
    result.markdown_body = std::move(body);
    result.title = split_ext(file_name_utf8(path)).stem;
    return result;
}

}  // namespace tolvane
