// Pieces the office-document converters (DOCX, PPTX, ODT) share: the image counter's
// text form, the writing of one extracted picture with its Markdown link, tables
// whose first row is the header, charts, and the parts a document can do without.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/markdown_out.h"
#include "core/readers/chart.h"
#include "core/readers/diagram.h"
#include "core/readers/opc.h"

namespace tolvane {

// The running picture number with at least three digits: 001, 012, 1000.
std::string _counter_text(int counter);

// Writes `bytes` to `file` (replacing a file of that name), records it in `files`
// and returns the image link for the Markdown file at `md_path`.
std::string _write_picture(const std::filesystem::path& file, std::string_view bytes,
                           const std::filesystem::path& md_path, std::vector<std::filesystem::path>& files);

// A pipe table whose first row is the header; empty without rows.
std::string _table_with_header_row(std::vector<std::vector<Cell>> rows);

// A chart as the reader sees it: its title, then a pipe table of the cached values
// (categories down, series across), then the titles of its value axes; each part
// present only when the chart holds it.
std::vector<std::string> _chart_parts(const ChartData& chart);

// The chart part `chart_rid` names among `part`'s relationships, as _chart_parts
// gives it; nothing when the relationship or the part is missing.
std::vector<std::string> _chart_of(OptionalParts& parts, const std::string& part, std::string_view chart_rid);

// The SmartArt diagram whose data part `data_rid` names among `part`'s relationships,
// as a list nested the way the diagram nests its boxes; empty when the part is missing
// or no box holds text.
std::string _diagram_list(OptionalParts& parts, const std::string& part, std::string_view data_rid);

// The last segment of a package reference; a backslash also ends a segment, so that
// no reference can name a file outside the assets folder.
std::string_view _last_segment(std::string_view reference);

// The extension of the reference's last segment, dot included; ".png" when it has none.
std::string _reference_extension(std::string_view reference);

// The heading level (1 to 6) a Word paragraph style name stands for, if any:
// "Heading 2", "heading2", "Título 3"; "Heading 7" and beyond are not headings.
std::optional<int> style_level(std::string_view style_name);

}  // namespace tolvane
