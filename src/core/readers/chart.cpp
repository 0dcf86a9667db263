/*
 * Turns a chart into a ChartData of titles, category labels and series, all as text, from two
 * kinds of XML. read_chart takes Office charts, where each series carries cached copies of its
 * points, and reads them in place through cache_of and read_points. read_odf_chart takes
 * OpenDocument charts, where series and axes only name cell ranges, so it first loads the chart's
 * table into a map of cells and then looks the ranges up there. Missing points and cells become
 * empty strings, which keeps values lined up with their categories, and counts taken from the file
 * are held to 100000.
 */
#include "core/readers/chart.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>

#include "core/readers/opc.h"
#include "core/text.h"

namespace tolvane {

namespace {

using pugi::xml_node;

// Caches hold doubles as the producer printed them ("0.30000000000000004"); a chart
// shows them as a spreadsheet does, to 15 significant digits. Absent for text that is
// not a number.
std::optional<std::string> number_text(std::string_view cached) {
    const std::string_view text = trim(cached);
    double value = 0;
    const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: "12%" stops at the percent sign and is refused, and so is
    // a value too large for a double.
    if (err != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    char buf[64];
    const auto [out, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    return ec == std::errc() ? std::optional<std::string>(std::string(buf, out)) : std::nullopt;
}

// Text that is not a number, such as "#N/A", is kept as it was written.
std::string shown_number(std::string_view cached) {
    return number_text(cached).value_or(std::string(cached));
}

// The points of one cache (c:strCache, c:numCache, a literal, or one level of a
// multi-level cache) placed by their index.
void read_points(const xml_node& cache, bool numeric, std::vector<std::string>& out) {
    // The count comes from the file, so it is clamped before it sizes anything. It matters because
    // empty points may have no element: a count of 4 with points 0 and 2 gives four strings, the
    // second and fourth empty.
    const long count = std::clamp(child_named(cache, "ptCount").attribute("val").as_llong(0), 0LL, 100000LL);
    if (out.size() < static_cast<std::size_t>(count)) out.resize(static_cast<std::size_t>(count));
    for (const xml_node pt : cache.children()) {
        if (local_name(pt) != "pt") continue;
        const unsigned long long idx = pt.attribute("idx").as_ullong(0);
        if (idx >= 100000) continue;
        // A point beyond the declared count still gets its place; the list grows and the gap is
        // filled with empty strings.
        if (out.size() <= idx) out.resize(idx + 1);
        const std::string_view v = child_named(pt, "v").text().get();
        out[idx] = numeric ? shown_number(v) : std::string(v);
    }
}

// The cache below a data source (c:cat, c:val, c:tx): a reference's cache or a literal.
xml_node cache_of(const xml_node& source, bool& numeric) {
    for (const xml_node ref : source.children()) {
        const std::string_view name = local_name(ref);
        // Set anew for each child, so on return it describes the reference that holds the returned
        // cache.
        numeric = name == "numRef" || name == "numLit";
        // A literal has its points directly below it, so it serves as the cache itself.
        if (name == "numLit" || name == "strLit") return ref;
        for (const xml_node cache : ref.children()) {
            const std::string_view cache_name = local_name(cache);
            if (cache_name == "numCache" || cache_name == "strCache" || cache_name == "multiLvlStrCache")
                return cache;
        }
    }
    // An empty node reads as a cache with no points, so callers need no check of their own.
    return {};
}

// Several category levels read outermost first, each label shown once at the first
// point of its span, as the axis draws them.
std::vector<std::string> read_labels(const xml_node& source) {
    bool numeric = false;
    const xml_node cache = cache_of(source, numeric);
    std::vector<std::string> labels;
    if (local_name(cache) != "multiLvlStrCache") {
        read_points(cache, numeric, labels);
        return labels;
    }
    std::vector<xml_node> levels;
    for (const xml_node lvl : cache.children())
        if (local_name(lvl) == "lvl") levels.push_back(lvl);
    // The file lists the innermost level first. With quarters Q1, Q2, Q1, Q2 inside years that
    // start at points 0 and 2, the labels become "2023 Q1", "Q2", "2024 Q1", "Q2".
    std::reverse(levels.begin(), levels.end());
    // The direct children here are the count and the levels, not points, so this call only sizes
    // the list.
    read_points(cache, false, labels);  // the point count
    for (const xml_node& lvl : levels) {
        std::vector<std::string> level;
        read_points(lvl, false, level);
        if (labels.size() < level.size()) labels.resize(level.size());
        for (std::size_t i = 0; i < level.size(); ++i) {
            if (level[i].empty()) continue;
            labels[i] += labels[i].empty() ? level[i] : " " + level[i];
        }
    }
    return labels;
}

std::string rich_text(const xml_node& rich) {
    std::vector<std::string> paragraphs;
    for (const xml_node p : rich.children()) {
        if (local_name(p) != "p") continue;
        std::string text;
        // Runs are joined without a space, because a change of format can split a word; the space
        // goes between paragraphs.
        for (const xml_node run : p.children())
            if (local_name(run) == "r" || local_name(run) == "fld")
                text += child_named(run, "t").text().get();
        if (!is_blank(text)) paragraphs.push_back(collapse_ws(text));
    }
    return join(paragraphs, " ");
}

// A c:tx: rich text, or a cached or literal string.
std::string text_of(const xml_node& tx) {
    // The first form present wins: rich text, then a direct value, then a cache, whose points are
    // joined by spaces. Without any of them the text is empty.
    if (const xml_node rich = child_named(tx, "rich")) return rich_text(rich);
    if (const xml_node v = child_named(tx, "v")) return collapse_ws(v.text().get());
    bool numeric = false;
    const xml_node cache = cache_of(tx, numeric);
    std::vector<std::string> points;
    read_points(cache, numeric, points);
    return collapse_ws(join(points, " "));
}

std::string title_of(const xml_node& holder) {
    return text_of(child_named(child_named(holder, "title"), "tx"));
}

void read_series(const xml_node& ser, ChartData& chart) {
    ChartSeries series;
    series.name = text_of(child_named(ser, "tx"));
    xml_node values = child_named(ser, "val");
    // Scatter and bubble series keep their values in yVal and, further down, their categories in
    // xVal.
    if (!values) values = child_named(ser, "yVal");
    bool numeric = false;
    const xml_node cache = cache_of(values, numeric);
    read_points(cache, numeric, series.values);
    // The categories are shared by the whole chart: the first series that yields a non-empty list
    // sets them, and those of later series are not read.
    if (chart.categories.empty()) {
        xml_node categories = child_named(ser, "cat");
        if (!categories) categories = child_named(ser, "xVal");
        chart.categories = read_labels(categories);
    }
    chart.series.push_back(std::move(series));
}

bool is_axis(std::string_view name) {
    return name == "catAx" || name == "valAx" || name == "dateAx" || name == "serAx";
}

// --- OpenDocument charts ---

// The bound on the cells a chart's table or one of its ranges may give, as for caches.
constexpr long MAX_CELLS = 100000;

// Collects the text at every depth in document order, so words inside nested spans are kept.
void append_text(const xml_node& node, std::string& out) {
    for (const xml_node child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            out += child.value();
        else
            append_text(child, out);
    }
}

// The text of an element's paragraphs, on one line.
std::string paragraphs_text(const xml_node& holder) {
    std::string text;
    for (const xml_node p : holder.children("text:p")) {
        // The space keeps the last word of one paragraph apart from the first word of the next.
        text += ' ';
        append_text(p, text);
    }
    return collapse_ws(text);
}

// A value cell shows its number as a cache does; any other cell, and a value cell whose
// number is not one (LibreOffice writes "1.#NAN" for a missing value), its text.
std::string cell_value(const xml_node& cell) {
    // A percentage cell with value 0.25 that displays "25%" therefore gives "0.25"; dates,
    // booleans and strings give their displayed text.
    const std::string_view type = cell.attribute("office:value-type").value();
    if (type == "float" || type == "percentage" || type == "currency")
        if (std::optional<std::string> number = number_text(cell.attribute("office:value").value()))
            return *std::move(number);
    return paragraphs_text(cell);
}

// The table's non-empty cells by (row, column), from 0, repeated rows and cells included.
using Cells = std::map<std::pair<long, long>, std::string>;

// An absent count means 1, and zero or less is raised to 1, so each element takes up at least one
// place.
long repeats(const xml_node& node, const char* attribute) {
    return std::clamp(node.attribute(attribute).as_llong(1), 1LL, static_cast<long long>(MAX_CELLS));
}

void read_row(const xml_node& row, long index, Cells& cells) {
    long column = 0;
    for (const xml_node cell : row.children()) {
        const std::string_view name = cell.name();
        // Covered cells lie under a merged one but still occupy a column, so they have to be
        // counted.
        if (name != "table:table-cell" && name != "table:covered-table-cell") continue;
        const long count = repeats(cell, "table:number-columns-repeated");
        const std::string value = cell_value(cell);
        for (long i = 0; i < count && !value.empty() && cells.size() < MAX_CELLS; ++i)
            cells[{index, column + i}] = value;
        // Empty cells are not stored but still move the column on: "a" repeated twice, an empty
        // cell repeated three times, then "b" puts "b" in column 5.
        column += count;
    }
}

void read_rows(const xml_node& holder, long& index, Cells& cells) {
    for (const xml_node child : holder.children()) {
        const std::string_view name = child.name();
        if (name == "table:table-row") {
            const long count = repeats(child, "table:number-rows-repeated");
            for (long i = 0; i < count && cells.size() < MAX_CELLS; ++i) read_row(child, index + i, cells);
            // Moves on by the full count even if the bound on cells cut the copying short, so row
            // numbers stay true.
            index += count;
        } else if (name == "table:table-header-rows" || name == "table:table-rows" ||
                   name == "table:table-row-group") {
            // The index is shared with the nested call, so numbering runs on across groups: after
            // one header row, the first body row is 1.
            read_rows(child, index, cells);
        }
    }
}

// A cell reference ("local-table.$B$2", ".$B$4", "B2") as (row, column) from 0.
std::optional<std::pair<long, long>> cell_reference(std::string_view text) {
    // Drops the table name: only the chart's own table is ever looked up.
    const auto dot = text.rfind('.');
    if (dot != std::string_view::npos) text.remove_prefix(dot + 1);
    std::size_t i = 0;
    long column = 0, row = 0;
    if (i < text.size() && text[i] == '$') ++i;
    // Letters count in base 26 from A = 1, so "AA" is 1 * 26 + 1 = 27, returned as column 26. The
    // bound here and on the row stops the sum before it can overflow.
    for (; i < text.size() && std::isalpha(static_cast<unsigned char>(text[i])) && column < MAX_CELLS; ++i)
        column = column * 26 + (std::toupper(static_cast<unsigned char>(text[i])) - 'A' + 1);
    if (i < text.size() && text[i] == '$') ++i;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && row < MAX_CELLS; ++i)
        row = row * 10 + (text[i] - '0');
    // Characters left over refuse the reference, whether they are stray or were cut off by the
    // bounds: "$B$1234567" stops after 123456 with the 7 unread.
    if (column == 0 || row == 0 || i != text.size()) return std::nullopt;
    return std::pair(row - 1, column - 1);
}

// The cells of a list of ranges ("local-table.$B$2:.$B$4", several apart by spaces),
// row by row.
std::vector<std::string> range_values(const Cells& cells, std::string_view addresses) {
    std::vector<std::string> values;
    for (const std::string_view range : split_ws(addresses)) {
        const auto colon = range.find(':');
        const auto first = cell_reference(range.substr(0, colon));
        // A single cell counts as a range whose two corners are the same. "local-table.$B$2:.$B$4"
        // runs from (1, 1) to (3, 1) and gives three values.
        const auto last = colon == std::string_view::npos ? first : cell_reference(range.substr(colon + 1));
        if (!first || !last) continue;
        for (long row = first->first; row <= last->first; ++row)
            for (long column = first->second; column <= last->second; ++column) {
                // The bound covers all the ranges together and also ends the loops when the
                // corners lie very far apart.
                if (values.size() >= static_cast<std::size_t>(MAX_CELLS)) return values;
                const auto cell = cells.find({row, column});
                // A cell absent from the map was empty; it still takes a position, or later values
                // would slide to the wrong category.
                values.push_back(cell == cells.end() ? std::string() : cell->second);
            }
    }
    return values;
}

void read_axis(const xml_node& axis, const Cells& cells, ChartData& chart) {
    std::string title = paragraphs_text(axis.child("chart:title"));
    if (std::string_view(axis.attribute("chart:dimension").value()) != "x") {
        if (!title.empty()) chart.value_titles.push_back(std::move(title));
        return;
    }
    // The first x axis with a title or with categories supplies them; a further x axis only fills
    // in what is still missing.
    if (chart.category_title.empty()) chart.category_title = std::move(title);
    if (chart.categories.empty())
        chart.categories =
            range_values(cells, axis.child("chart:categories").attribute("table:cell-range-address").value());
}

}  // namespace

ChartData read_chart(const pugi::xml_node& chart_space) {
    ChartData chart;
    const xml_node root = child_named(chart_space, "chart");
    // The node is kept because the end of the function must tell a title without text from a chart
    // that has no title at all.
    const xml_node title = child_named(root, "title");
    chart.title = text_of(child_named(title, "tx"));
    for (const xml_node plot : child_named(root, "plotArea").children()) {
        const std::string_view name = local_name(plot);
        if (is_axis(name)) {
            std::string axis_title = title_of(plot);
            if (axis_title.empty()) continue;
            // Only the first titled catAx names the categories. A scatter chart, with two valAx,
            // has both titles in value_titles, in document order.
            if (name == "catAx" && chart.category_title.empty())
                chart.category_title = std::move(axis_title);
            else
                chart.value_titles.push_back(std::move(axis_title));
            continue;
        }
        // Each plot of a combined chart, say bars with a line over them, adds its series to the
        // same list.
        for (const xml_node ser : plot.children())
            if (local_name(ser) == "ser") read_series(ser, chart);
    }
    // A title without text of its own shows the name of the only series.
    if (title && chart.title.empty() && chart.series.size() == 1) chart.title = chart.series[0].name;
    return chart;
}

ChartData read_odf_chart(const pugi::xml_node& chart) {
    Cells cells;
    long rows = 0;
    // The table has to be read before the axes and series, wherever it stands in the file, since
    // their ranges are looked up in `cells`.
    read_rows(chart.child("table:table"), rows, cells);
    ChartData data;
    data.title = paragraphs_text(chart.child("chart:title"));
    const xml_node plot = chart.child("chart:plot-area");
    for (const xml_node axis : plot.children("chart:axis")) read_axis(axis, cells, data);
    for (const xml_node series : plot.children("chart:series")) {
        const std::vector<std::string> label =
            range_values(cells, series.attribute("chart:label-cell-address").value());
        // A label that spans several cells becomes one name, joined by spaces.
        data.series.push_back(
            {join(label, " "),
             range_values(cells, series.attribute("chart:values-cell-range-address").value())});
    }
    return data;
}

}  // namespace tolvane
