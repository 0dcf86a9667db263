#include "core/formats/office.h"

#include <cstdio>

#include "core/file_io.h"
#include "core/markdown_out.h"

namespace tolvane {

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
