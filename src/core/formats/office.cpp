/*
 * Turns charts, diagrams, tables and pictures from office packages into Markdown pieces that the
 * converters join into their output. Chart and diagram lookups go from a relationship id to a
 * part, then through a reader to Markdown, and a miss at either step gives an empty result instead
 * of an error. Table building ends in `gfm_table`, whose first argument is the header row. Nothing
 * here keeps state: the package, the list of written files and the running number belong to the
 * caller.
 */
#include "core/formats/office.h"

#include <algorithm>
#include <cstdio>

#include "core/file_io.h"
#include "core/formats/formats.h"
#include "core/gfm/gfm.h"
#include "core/markdown_out.h"
#include "core/output_budget.h"

namespace tolvane {

std::string _table_with_header_row(std::vector<std::vector<Cell>> rows) {
    if (rows.empty()) return {};
    std::vector<Cell> header = std::move(rows.front());
    // The header must be moved out before this erase; a lone row leaves an empty body under it.
    rows.erase(rows.begin());
    return gfm_table(header, rows);
}

namespace {

std::string chart_table(const ChartData& chart) {
    // The longest column sets the row count: 2 categories and a series of 3 values give 3 rows,
    // the third with an empty label. Series names without any points give no table.
    std::size_t rows = chart.categories.size();
    for (const ChartSeries& series : chart.series) rows = std::max(rows, series.values.size());
    if (rows == 0) return {};
    std::vector<Cell> header{chart.category_title};
    for (const ChartSeries& series : chart.series) header.emplace_back(series.name);
    std::vector<std::vector<Cell>> body;
    for (std::size_t i = 0; i < rows; ++i) {
        // Without categories the axis numbers the points from 1.
        std::vector<Cell> row{chart.categories.empty()      ? std::to_string(i + 1)
                              : i < chart.categories.size() ? chart.categories[i]
                                                            : std::string()};
        for (const ChartSeries& series : chart.series)
            row.emplace_back(i < series.values.size() ? series.values[i] : std::string());
        body.push_back(std::move(row));
    }
    return gfm_table(header, body);
}

}  // namespace

std::vector<std::string> _chart_parts(const ChartData& chart) {
    std::vector<std::string> parts;
    if (!chart.title.empty()) parts.push_back(chart.title);
    if (std::string table = chart_table(chart); !table.empty()) parts.push_back(std::move(table));
    for (const std::string& title : chart.value_titles) parts.push_back(title);
    return parts;
}

namespace {

// A part of `part` by relationship id; null when the relationship is not there.
const Relationship* related(Package& pkg, const std::string& part, std::string_view rid) {
    const Relationships& rels = pkg.relationships(part);
    const auto rel = rels.find(rid);
    // Points at the entry inside the package's map, not at a copy, so it is valid only while that
    // map is.
    return rel == rels.end() ? nullptr : &rel->second;
}

}  // namespace

std::vector<std::string> _chart_of(OptionalParts& parts, const std::string& part,
                                   std::string_view chart_rid) {
    const Relationship* rel = related(parts.package(), part, chart_rid);
    if (!rel) return {};
    const pugi::xml_document* chart = parts.xml(rel->part);
    return chart ? _chart_parts(read_chart(chart->document_element())) : std::vector<std::string>();
}

std::string _diagram_list(OptionalParts& parts, const std::string& part, std::string_view data_rid) {
    const Relationship* rel = related(parts.package(), part, data_rid);
    if (!rel) return {};
    const pugi::xml_document* data = parts.xml(rel->part);
    if (!data) return {};
    std::string list;
    for (const DiagramNode& node : read_diagram(data->document_element())) {
        // Newlines go only between items, so the whole list is a single block when callers join
        // parts with blank lines.
        if (!list.empty()) list += '\n';
        list += gfm::list_item(node.text, node.depth);
    }
    return list;
}

std::string_view _last_segment(std::string_view reference) {
    const auto sep = reference.find_last_of("/\\");
    return sep == std::string_view::npos ? reference : reference.substr(sep + 1);
}

std::string _reference_extension(std::string_view reference) {
    const std::string_view segment = _last_segment(reference);
    const auto dot = segment.rfind('.');
    // A leading dot counts as part of the name: "media/.gif" gives ".png", while "media/a.b.GIF"
    // gives ".GIF", case kept.
    if (dot == std::string_view::npos || dot == 0) return ".png";
    return std::string(segment.substr(dot));
}

std::string _counter_text(int counter) {
    // An int needs at most 11 characters, so the buffer never truncates.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%03d", counter);
    return buf;
}

std::string _write_picture(const std::filesystem::path& file, std::string_view bytes,
                           const std::filesystem::path& md_path, std::vector<std::filesystem::path>& files) {
    count_output(bytes.size());
    write_file_replacing(file, bytes, LinkPolicy::refuse);
    // Recorded only once written, so an exception above leaves `files` unchanged; the ODT
    // converter numbers its next picture from this list's size.
    files.push_back(file);
    return gfm::image(relative_asset_path(md_path, file));
}

}  // namespace tolvane
