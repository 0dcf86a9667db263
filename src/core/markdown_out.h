// The record every converter returns, the Markdown file writer with its YAML front
// matter, and the small Markdown builders the converters share.
#pragma once
#include <cstddef>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/file_io.h"

namespace tolvane {

namespace fs = std::filesystem;

// Receives one complete progress line at a time, on the converting thread.
using ProgressCallback = std::function<void(const std::string&)>;

// A front-matter value: absent, a text or a boolean.
using MetaValue = std::variant<std::monostate, std::string, bool>;

// Insertion-ordered map with unique keys; setting a key again keeps its position.
class MetaMap {
public:
    void set(const std::string& key, MetaValue value);
    const MetaValue* find(std::string_view key) const;
    const std::vector<std::pair<std::string, MetaValue>>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }

private:
    std::vector<std::pair<std::string, MetaValue>> entries_;
};

struct ConversionResult {
    std::string markdown_body;
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::optional<std::string> date;
    std::string source_format = "unknown";
    std::string source_name;
    MetaMap extra_meta;
    std::vector<fs::path> asset_files;
};

std::string _yaml_str(const MetaValue& value);
std::string yaml_front_matter(const ConversionResult& result);
// The Markdown file's bytes: front matter, then the body, lines ended by CR LF.
void write_markdown_to(std::ostream& out, const ConversionResult& result);
// Writes front matter and body to md_path (replacing it only once the new text is
// complete on disk) and returns md_path. A path the system chose itself is written with
// LinkPolicy::refuse.
fs::path write_markdown(const fs::path& md_path, const ConversionResult& result,
                        LinkPolicy links = LinkPolicy::follow);

std::string heading(int level, std::string_view text);
using Cell = std::optional<std::string>;
std::string _cell(const Cell& value);
// Appends `text` as one pipe-table cell (what _cell gives): line breaks become spaces,
// pipes are escaped and the ends trimmed, without a temporary per cell.
void append_table_cell(std::string& out, std::string_view text);
// Appends one pipe-table row of `width` cells, `cell(i)` giving the text of cell i;
// true when any cell kept some text. Large tables are written this way, in place.
template <class CellText>
bool append_table_row(std::string& out, std::size_t width, CellText&& cell) {
    bool kept = false;
    out += '|';
    for (std::size_t i = 0; i < width; ++i) {
        out += ' ';
        const std::size_t before = out.size();
        append_table_cell(out, cell(i));
        kept = kept || out.size() != before;
        out += " |";
    }
    return kept;
}
// What one more empty cell adds to the end of a row's line.
constexpr std::string_view EMPTY_TABLE_CELL = "  |";
// The line under a pipe table's header row, `width` columns wide.
std::string table_delimiter_row(std::size_t width);
std::string gfm_table(const std::vector<Cell>& headers, const std::vector<std::vector<Cell>>& rows);
fs::path assets_dir_for(const fs::path& md_path);
// Creates the assets folder of md_path, whose own folder exists, and returns it; a
// symbolic link in its place is refused.
fs::path create_assets_dir(const fs::path& md_path);
std::string relative_asset_path(const fs::path& md_path, const fs::path& asset_path);

}  // namespace tolvane
