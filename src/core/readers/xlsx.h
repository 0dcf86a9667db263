// Streaming reader of SpreadsheetML workbooks (.xlsx): the worksheets in workbook
// order and their rows as the texts their cell values show, with their charts and cell
// comments. Each sheet is parsed as it
// is inflated from its ZIP member, so no sheet is ever held whole in memory; formulas
// give the results the file stores, never the formulas.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/readers/chart.h"
#include "core/readers/zip.h"
#include "core/text.h"

namespace tolvane {

struct XlsxDate {
    int year = 1900, month = 1, day = 1;
};
struct XlsxTime {
    int hour = 0, minute = 0, second = 0, microsecond = 0;
};
// A time shown with an elapsed-time format ([h]:mm:ss): it may exceed a day or be
// negative, so it keeps its whole length instead of a time of day.
struct XlsxDuration {
    std::int64_t microseconds = 0;
};

// Absent (monostate), text (strings and error values such as #DIV/0!), whole number,
// floating-point number, logical value, date-time, date, time or elapsed time.
using XlsxValue = std::variant<std::monostate, std::string, std::int64_t, double, bool, DateTime, XlsxDate,
                               XlsxTime, XlsxDuration>;

// The text form of a value; absent gives the empty text.
std::string xlsx_text_form(const XlsxValue& value);

// How a cell's number format shows a number.
enum class XlsxNumberKind { number, date, time, date_time, duration };
XlsxNumberKind xlsx_number_kind(std::string_view format_code);
// Built-in format ids (0-163) that no numFmt element redefines.
XlsxNumberKind xlsx_builtin_number_kind(int format_id);
// A serial number in the workbook's date system as the kind says; absent for the
// number kind and for serials outside the calendar of that system.
std::optional<XlsxValue> xlsx_serial_value(double serial, XlsxNumberKind kind, bool date1904);

// A cell's comment or note: the cell's reference, the author's name (empty when the
// file names none) and the text.
struct XlsxComment {
    std::string ref;
    std::string author;
    std::string text;
};

struct XlsxSheet {
    std::string title;
    std::string part;                   // ZIP member name of the sheet XML; empty for a chart sheet
    std::vector<ChartData> charts;      // drawn on the sheet, in the drawing's order
    std::vector<XlsxComment> comments;  // threaded comments, then notes on other cells
};

class XlsxWorkbook {
public:
    // Reads workbook.xml, its relationships, the shared strings, the cell styles and each
    // sheet's charts and comments; sheets' rows are read later, one at a time, by
    // read_rows. A chart or comment part that is missing or damaged is left out, and a
    // line naming it goes to `report`.
    explicit XlsxWorkbook(const std::filesystem::path& path,
                          const std::function<void(const std::string&)>& report = {});

    // Worksheets and chart sheets in workbook order (other sheet types left out).
    const std::vector<XlsxSheet>& sheets() const { return sheets_; }
    // What the package says its members inflate to: a guide for reserving room, never
    // a bound.
    std::uint64_t declared_bytes() const { return zip_.declared_bytes(); }

    // Calls on_row for every row that holds at least one cell, in sheet order, with
    // the text form of each cell's value (xlsx_text_form) placed by column (A is index
    // 0; gaps and absent values are empty). The texts are valid until on_row returns.
    using RowCallback = std::function<void(const std::vector<std::string_view>&)>;
    void read_rows(const XlsxSheet& sheet, const RowCallback& on_row) const;

private:
    ZipArchive zip_;
    std::vector<XlsxSheet> sheets_;
    std::vector<std::string> shared_strings_;
    std::vector<XlsxNumberKind> style_kinds_;  // by cell style (xf) index
    bool date1904_ = false;

    friend class XlsxSheetParser;
};

}  // namespace tolvane
