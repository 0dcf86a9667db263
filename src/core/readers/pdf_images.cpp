// The pictures of the layout model once the engine wrote them: those that leave the
// document (ornaments repeated on most pages) take their files with them.
#include <array>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "core/paths.h"
#include "core/readers/pdf_layout.h"

namespace tolvane::pdf_md {

void remove_written_image(const Block& block) {
    if (block.kind != Block::Kind::image || block.image_target.empty()) return;
    std::error_code ec;
    fs::remove(path_from_utf8(block.image_target), ec);
}

// The same picture drawn at the same place on most pages is a logo or a page ornament.
// Place alone is not enough: the photographs of an album, or the pages of a scan, fill
// the same frame on every page and differ in what they show.
void drop_repeated_images(std::vector<Page>& pages) {
    if (pages.size() < 3) return;
    using Key = std::pair<std::array<int, 4>, std::uint64_t>;
    std::map<Key, std::set<int>> seen;
    const auto key = [](const Block& b) {
        return Key{{static_cast<int>(b.bbox.x0), static_cast<int>(b.bbox.y0), static_cast<int>(b.bbox.x1),
                    static_cast<int>(b.bbox.y1)},
                   b.image_hash};
    };
    for (const Page& page : pages)
        for (const Block& b : page.blocks)
            if (b.kind == Block::Kind::image) seen[key(b)].insert(page.number);
    for (Page& page : pages) {
        std::erase_if(page.blocks, [&](const Block& b) {
            if (b.kind != Block::Kind::image || seen[key(b)].size() * 2 <= pages.size()) return false;
            remove_written_image(b);
            return true;
        });
    }
}

}  // namespace tolvane::pdf_md
