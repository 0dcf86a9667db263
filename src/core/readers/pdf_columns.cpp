// Layout stage: reading order by columns. Takes a page's blocks, finds the gutters
// between its columns of text, and gives the blocks column by column, blocks that span
// the columns kept where they stand.
#include <algorithm>
#include <cmath>

#include "core/readers/pdf_layout.h"

namespace tolvane::pdf_md {

namespace {

// Columns of text need a clear gap and at least this many lines on each side.
constexpr float MIN_GUTTER = 6.0f;
constexpr int MIN_COLUMN_LINES = 3;

// Whether the lines that cross the gap all stand above or below the stretch of the page
// where text runs on both sides of it: a title over the columns, a note under them.
bool crossed_only_outside_columns(const Gutter& g, const std::vector<const TextLine*>& lines) {
    float left_top = 1e9f, left_bottom = -1e9f, right_top = 1e9f, right_bottom = -1e9f;
    for (const TextLine* l : lines) {
        if (l->bbox.x1 <= g.x0 + 1)
            left_top = std::min(left_top, l->bbox.y0), left_bottom = std::max(left_bottom, l->bbox.y1);
        if (l->bbox.x0 >= g.x1 - 1)
            right_top = std::min(right_top, l->bbox.y0), right_bottom = std::max(right_bottom, l->bbox.y1);
    }
    const float top = std::max(left_top, right_top), bottom = std::min(left_bottom, right_bottom);
    return std::none_of(lines.begin(), lines.end(), [&](const TextLine* l) {
        return l->bbox.x0 < g.x1 && l->bbox.x1 > g.x0 && l->bbox.y1 > top && l->bbox.y0 < bottom;
    });
}

// The gaps no narrow line crosses or, when `crossable`, that a few cross above or below
// the columns (a centred title). `crossing` narrow lines cross, each crossing line standing above
// or below the columns.
std::vector<Gutter> find_gutters(const Page& page, bool crossable) {
    std::vector<const TextLine*> lines = text_lines(page);
    if (lines.size() < 2 * MIN_COLUMN_LINES) return {};
    float left = 1e9f, right = -1e9f;
    for (const TextLine* l : lines) left = std::min(left, l->bbox.x0), right = std::max(right, l->bbox.x1);
    const float narrow = 0.55f * (right - left);
    const int width = static_cast<int>(std::ceil(right - left)) + 2;
    std::vector<int> cover(static_cast<std::size_t>(width) + 1, 0);
    std::vector<const TextLine*> columnar;
    for (const TextLine* l : lines) {
        if (l->bbox.x1 - l->bbox.x0 > narrow) continue;
        columnar.push_back(l);
        ++cover[static_cast<std::size_t>(std::clamp(static_cast<int>(l->bbox.x0 - left), 0, width))];
        --cover[static_cast<std::size_t>(
            std::clamp(static_cast<int>(std::ceil(l->bbox.x1 - left)), 0, width))];
    }
    const int crossing = crossable ? static_cast<int>(columnar.size() / 20) : 0;
    std::vector<Gutter> out;
    int depth = 0, start = -1;
    for (int x = 0; x < width; ++x) {
        depth += cover[static_cast<std::size_t>(x)];
        if (depth <= crossing && start < 0) start = x;
        if (depth > crossing && start >= 0) {
            if (x - start >= MIN_GUTTER && start > 0) out.push_back({left + start, left + x});
            start = -1;
        }
    }
    std::erase_if(out, [&](const Gutter& g) {
        int before = 0, after = 0;
        for (const TextLine* l : columnar) {
            before += l->bbox.x1 <= g.x0 + 1;
            after += l->bbox.x0 >= g.x1 - 1 && l->bbox.x0 <= g.x1 + 4;
        }
        return before < MIN_COLUMN_LINES || after < MIN_COLUMN_LINES ||
               !crossed_only_outside_columns(g, columnar);
    });
    return out;
}

// A line of running text: several words.
bool prose(const TextLine& line) { return std::count(line.text.begin(), line.text.end(), ' ') >= 4; }

}  // namespace

std::vector<Gutter> gutters(const Page& page) { return find_gutters(page, false); }

std::vector<Gutter> prose_gutters(const Page& page) {
    std::vector<Gutter> gaps = find_gutters(page, true);
    const std::vector<const TextLine*> lines = text_lines(page);
    std::erase_if(gaps, [&](const Gutter& g) {
        int before = 0, after = 0;
        for (const TextLine* l : lines) {
            before += prose(*l) && l->bbox.x1 <= g.x0 + 1;
            after += prose(*l) && l->bbox.x0 >= g.x1 - 1;
        }
        return before < MIN_COLUMN_LINES || after < MIN_COLUMN_LINES;
    });
    return gaps;
}

bool crosses(const Box& b, const std::vector<Gutter>& gaps) {
    return std::any_of(gaps.begin(), gaps.end(), [&](const Gutter& g) { return b.x0 < g.x0 && b.x1 > g.x1; });
}

std::size_t column_of(const Box& b, const std::vector<Gutter>& gaps) {
    return static_cast<std::size_t>(
        std::count_if(gaps.begin(), gaps.end(), [&](const Gutter& g) { return g.x1 <= mid_x(b); }));
}

namespace {

// MuPDF may keep the rows of both columns in one block, their lines sharing baselines:
// such a block becomes one block per column, unless one of its lines crosses a gutter.
void split_at_gutters(std::vector<Block>& blocks, const std::vector<Gutter>& gaps) {
    std::vector<Block> out;
    for (Block& b : blocks) {
        const bool whole_lines = std::none_of(b.lines.begin(), b.lines.end(),
                                              [&](const TextLine& l) { return crosses(l.bbox, gaps); });
        if (b.kind != Block::Kind::text || !crosses(b.bbox, gaps) || !whole_lines) {
            out.push_back(std::move(b));
            continue;
        }
        std::vector<Block> parts(gaps.size() + 1);
        for (TextLine& l : b.lines) {
            Block& part = parts[column_of(l.bbox, gaps)];
            part.bbox = part.lines.empty() ? l.bbox : unite(part.bbox, l.bbox);
            part.lines.push_back(std::move(l));
        }
        for (Block& part : parts)
            if (!part.lines.empty()) out.push_back(std::move(part));
    }
    blocks = std::move(out);
}

}  // namespace

void order_blocks(Page& page) {
    std::vector<Gutter> gaps = gutters(page);
    if (gaps.empty()) gaps = prose_gutters(page);  // columns under a title that crosses them
    if (gaps.empty()) return;
    const auto spans = [&](const Block& b) { return crosses(b.bbox, gaps); };
    const auto column = [&](const Block& b) { return column_of(b.bbox, gaps); };
    std::vector<Block> blocks = std::move(page.blocks);
    split_at_gutters(blocks, gaps);
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const Block& a, const Block& b) { return a.bbox.y0 < b.bbox.y0; });
    page.blocks.clear();
    std::vector<Block> band;
    const auto flush = [&] {
        std::stable_sort(band.begin(), band.end(),
                         [&](const Block& a, const Block& b) { return column(a) < column(b); });
        for (Block& b : band) page.blocks.push_back(std::move(b));
        band.clear();
    };
    for (Block& b : blocks) {
        if (spans(b)) {
            flush();
            page.blocks.push_back(std::move(b));
        } else {
            band.push_back(std::move(b));
        }
    }
    flush();
}

}  // namespace tolvane::pdf_md
