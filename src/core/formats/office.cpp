#include "core/formats/office.h"

#include <cstdio>

#include "core/file_io.h"
#include "core/markdown_out.h"

namespace tolvane {

std::string _table_with_header_row(std::vector<std::vector<Cell>> rows) {
    if (rows.empty()) return {};
    std::vector<Cell> header = std::move(rows.front());
    rows.erase(rows.begin());
    return gfm_table(header, rows);
}

std::string_view _last_segment(std::string_view reference) {
    const auto sep = reference.find_last_of("/\\");
    return sep == std::string_view::npos ? reference : reference.substr(sep + 1);
}

std::string _counter_text(int counter) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%03d", counter);
    return buf;
}

std::string _write_picture(const std::filesystem::path& file, std::string_view bytes,
                           const std::filesystem::path& md_path,
                           std::vector<std::filesystem::path>& files) {
    write_file_replacing(file, bytes);
    files.push_back(file);
    return "![](" + relative_asset_path(md_path, file) + ")";
}

}  // namespace tolvane
