// The PDF extractor's layout stages: running furniture found by repetition across
// pages, tables lifted out of the text, and blocks put in column reading order.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <set>

#include "core/readers/pdf_layout.h"
#include "core/text.h"

namespace tolvane::pdf_md {

namespace {

// Furniture is looked for among this many lines at each end of a page.
constexpr std::size_t kEdgeLines = 3;
// Lines this close vertically (in points) count as the same place on the page.
constexpr float kPlaceTolerance = 8.0f;
// Columns of text need a clear gap and at least this many lines on each side.
constexpr float kMinGutter = 6.0f;
constexpr int kMinColumnLines = 3;
// Table cells are short; longer fragments are columns of running text.
constexpr std::size_t kMaxMeanCellChars = 40;
// Cells of one row stand at least this many font sizes apart.
constexpr float kMinCellGap = 0.5f;
// Pages with more rules than this are drawings, not tables.
constexpr std::size_t kMaxRules = 4000;

float mid_y(const Box& b) { return (b.y0 + b.y1) / 2; }
float mid_x(const Box& b) { return (b.x0 + b.x1) / 2; }
float height(const Box& b) { return b.y1 - b.y0; }

Box unite(const Box& a, const Box& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// --- furniture ---

// Page numbers and dates change from page to page; their digits do not identify them.
std::string furniture_key(const std::string& text) {
    std::string out;
    for (const char ch : to_lower(text)) {
        if (ch >= '0' && ch <= '9') {
            if (out.empty() || out.back() != '#') out += '#';
        } else if (ch != ' ') {
            out += ch;
        }
    }
    return out;
}

struct LineRef {
    std::size_t block, line;
};

// The lines nearest the top and the bottom of a page.
std::vector<LineRef> edge_lines(const Page& page) {
    std::vector<LineRef> all;
    for (std::size_t b = 0; b < page.blocks.size(); ++b)
        for (std::size_t l = 0; l < page.blocks[b].lines.size(); ++l) all.push_back({b, l});
    const auto y = [&](const LineRef& r) { return page.blocks[r.block].lines[r.line].bbox.y0; };
    if (all.size() <= 2 * kEdgeLines) return all;
    std::nth_element(all.begin(), all.begin() + kEdgeLines, all.end(),
                     [&](const LineRef& a, const LineRef& b) { return y(a) < y(b); });
    std::nth_element(all.begin() + kEdgeLines, all.end() - kEdgeLines, all.end(),
                     [&](const LineRef& a, const LineRef& b) { return y(a) < y(b); });
    all.erase(all.begin() + kEdgeLines, all.end() - kEdgeLines);
    return all;
}

struct Place {
    std::string key;
    int band;
    bool operator<(const Place& o) const { return std::tie(key, band) < std::tie(o.key, o.band); }
};

// A line may fall either side of a band boundary; it is filed under both neighbours.
std::vector<Place> places_of(const TextLine& line) {
    const float y = mid_y(line.bbox) / kPlaceTolerance;
    const int band = static_cast<int>(std::floor(y));
    const std::string key = furniture_key(line.text);
    return {{key, band}, {key, y - band < 0.5f ? band - 1 : band + 1}};
}

}  // namespace

void drop_furniture(std::vector<Page>& pages) {
    if (pages.size() < 2) return;
    std::map<Place, std::set<int>> seen;
    std::vector<std::vector<LineRef>> edges;
    for (const Page& page : pages) {
        edges.push_back(edge_lines(page));
        for (const LineRef& r : edges.back())
            for (const Place& p : places_of(page.blocks[r.block].lines[r.line])) seen[p].insert(page.number);
    }
    const auto repeated = [&](const TextLine& line) {
        for (const Place& p : places_of(line))
            if (seen[p].size() * 2 > pages.size()) return true;
        return false;
    };
    for (std::size_t i = 0; i < pages.size(); ++i) {
        Page& page = pages[i];
        std::set<std::pair<std::size_t, std::size_t>> drop;
        for (const LineRef& r : edges[i])
            if (repeated(page.blocks[r.block].lines[r.line])) drop.insert({r.block, r.line});
        if (drop.empty()) continue;
        for (std::size_t b = 0; b < page.blocks.size(); ++b) {
            std::vector<TextLine>& lines = page.blocks[b].lines;
            std::size_t l = 0;
            std::erase_if(lines, [&](const TextLine&) { return drop.count({b, l++}) > 0; });
        }
        std::erase_if(page.blocks, [](const Block& b) { return b.kind == Block::Kind::text && b.lines.empty(); });
    }
}

namespace {

// --- tables ---

struct Fragment {
    const TextLine* line;
    int column = -1;
};

// A visual row: lines sharing a baseline band, left to right.
struct Row {
    Box box;
    std::vector<Fragment> parts;
};

bool bare_marker(std::string_view text) {
    if (text.empty() || text.size() > 4) return false;
    std::size_t i = 0;
    const char32_t cp = next_cp(text, i);
    if (i == text.size() && (cp == U'•' || cp == U'◦' || cp == U'▪' || cp == U'–' || cp == U'-' || cp == U'*' ||
                             cp == U'●' || cp == U'○' || cp == U'■' || cp == U'\uF0B7'))
        return true;
    return (text.back() == '.' || text.back() == ')') && text.size() >= 2 &&
           std::all_of(text.begin(), text.end() - 1, [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

std::vector<Row> visual_rows(std::vector<const TextLine*> lines) {
    std::sort(lines.begin(), lines.end(), [](const TextLine* a, const TextLine* b) { return a->bbox.y1 < b->bbox.y1; });
    std::vector<Row> rows;
    for (const TextLine* l : lines) {
        if (rows.empty() || std::fabs(l->bbox.y1 - rows.back().box.y1) > 0.4f * height(l->bbox))
            rows.push_back({l->bbox, {}});
        rows.back().box = unite(rows.back().box, l->bbox);
        rows.back().parts.push_back({l});
    }
    for (Row& r : rows)
        std::sort(r.parts.begin(), r.parts.end(),
                  [](const Fragment& a, const Fragment& b) { return a.line->bbox.x0 < b.line->bbox.x0; });
    return rows;
}

// A row of table cells: two or more fragments, none of them a list marker before its text.
bool cell_row(const Row& row) {
    if (row.parts.size() < 2 || bare_marker(row.parts.front().line->text)) return false;
    for (std::size_t i = 1; i < row.parts.size(); ++i)
        if (row.parts[i].line->bbox.x0 - row.parts[i - 1].line->bbox.x1 < kMinCellGap * row.parts[i].line->size) return false;
    return true;
}

using Spans = std::vector<std::pair<float, float>>;

// Overlapping (or touching) spans merged into one.
Spans merged(Spans spans) {
    std::sort(spans.begin(), spans.end());
    Spans out;
    for (const auto& s : spans) {
        if (!out.empty() && s.first <= out.back().second + 1) out.back().second = std::max(out.back().second, s.second);
        else out.push_back(s);
    }
    return out;
}

// `columns` widened by one more row's fragments; cheap, since columns are few.
Spans with_row(Spans columns, const Row& row) {
    for (const Fragment& f : row.parts) columns.emplace_back(f.line->bbox.x0, f.line->bbox.x1);
    return merged(std::move(columns));
}

// Column spans: the union of the fragments' horizontal extents.
Spans column_spans(const std::vector<Row>& rows, std::size_t from, std::size_t to) {
    Spans spans;
    for (std::size_t r = from; r < to; ++r)
        for (const Fragment& f : rows[r].parts) spans.emplace_back(f.line->bbox.x0, f.line->bbox.x1);
    return merged(std::move(spans));
}

bool rule_between(const std::vector<Box>& rules, const Row& above, const Row& below) {
    for (const Box& r : rules)
        if (r.y1 - r.y0 < 3 && r.y0 >= above.box.y1 - 2 && r.y1 <= below.box.y0 + 2 && r.x0 <= below.box.x0 + 1 &&
            r.x1 >= below.box.x0)
            return true;
    return false;
}

std::string cell_text(std::vector<const TextLine*>& lines) {
    std::sort(lines.begin(), lines.end(), [](const TextLine* a, const TextLine* b) { return a->bbox.y0 < b->bbox.y0; });
    std::string out;
    bool word_ended = true;
    for (const TextLine* l : lines) {
        if (!out.empty() && word_ended) out += ' ';
        out += l->markdown.empty() ? l->text : l->markdown;
        word_ended = l->ends_word;
    }
    return out;
}

// Visual rows [from, to) as a table: rows split where the line pitch widens or a rule runs.
Block table_of(const std::vector<Row>& rows, std::size_t from, std::size_t to,
               const Spans& columns, const std::vector<Box>& rules) {
    float pmin = 1e9f, pmax = 0;
    for (std::size_t r = from + 1; r < to; ++r) {
        const float pitch = rows[r].box.y1 - rows[r - 1].box.y1;
        pmin = std::min(pmin, pitch);
        pmax = std::max(pmax, pitch);
    }
    const bool uniform = pmax <= pmin * 1.12f;
    std::vector<std::vector<std::vector<const TextLine*>>> cells;
    Block table;
    table.kind = Block::Kind::table;
    table.bbox = rows[from].box;
    for (std::size_t r = from; r < to; ++r) {
        const bool fresh = r == from || uniform || rows[r].box.y1 - rows[r - 1].box.y1 > pmin * 1.12f ||
                           rule_between(rules, rows[r - 1], rows[r]);
        if (fresh) cells.emplace_back(columns.size());
        for (const Fragment& f : rows[r].parts) {
            const auto col = std::find_if(columns.begin(), columns.end(),
                                          [&](const auto& c) { return f.line->bbox.x0 >= c.first - 1 && f.line->bbox.x0 <= c.second; });
            cells.back()[static_cast<std::size_t>(col - columns.begin())].push_back(f.line);
        }
        table.bbox = unite(table.bbox, rows[r].box);
    }
    for (auto& row : cells) {
        table.rows.emplace_back();
        for (auto& cell : row) table.rows.back().push_back(cell_text(cell));
    }
    return table;
}

std::size_t mean_chars(const std::vector<Row>& rows, std::size_t from, std::size_t to) {
    std::size_t chars = 0, parts = 0;
    for (std::size_t r = from; r < to; ++r)
        for (const Fragment& f : rows[r].parts) chars += f.line->text.size(), ++parts;
    return parts == 0 ? 0 : chars / parts;
}

// A row of fragments that fit inside the columns found so far and share the type of
// the row next to them: a wrapped cell line, not a heading after the table.
bool fits_columns(const Row& row, const Spans& columns, const Row& beside) {
    const TextLine& type = *beside.parts.front().line;
    for (const Fragment& f : row.parts) {
        if (std::fabs(f.line->size - type.size) > 0.1f * std::max(f.line->size, type.size) || f.line->bold != type.bold)
            return false;
        // Starting inside a column and ending short of the next one: a wrapped line may be
        // the longest of its column.
        const auto c = std::find_if(columns.begin(), columns.end(), [&](const auto& span) {
            return f.line->bbox.x0 >= span.first - 1 && f.line->bbox.x0 <= span.second;
        });
        if (c == columns.end()) return false;
        if (c + 1 != columns.end() && f.line->bbox.x1 > std::max(c->second + 1, (c + 1)->first - 1)) return false;
    }
    return true;
}

// Runs of cell rows, with wrapped lines between or before them, become tables.
std::vector<Block> unruled_tables(const std::vector<Row>& rows, const std::vector<Box>& rules) {
    std::vector<Block> tables;
    std::size_t r = 0;
    while (r < rows.size()) {
        if (!cell_row(rows[r])) {
            ++r;
            continue;
        }
        std::size_t from = r, to = r + 1, cell_rows = 1;
        Spans columns = column_spans(rows, from, to);
        const auto close = [&](std::size_t a, std::size_t b) {
            return rows[b].box.y0 - rows[a].box.y1 < 1.5f * height(rows[a].box);
        };
        while (to < rows.size() && close(to - 1, to) && (cell_row(rows[to]) || fits_columns(rows[to], columns, rows[to - 1]))) {
            const Spans wider = with_row(columns, rows[to]);
            if (wider.size() < columns.size() && cell_row(rows[to])) break;
            cell_rows += cell_row(rows[to]);
            columns = wider;
            ++to;
        }
        while (from > 0 && close(from - 1, from) && !cell_row(rows[from - 1]) && rows[from - 1].parts.size() == 1 &&
               fits_columns(rows[from - 1], columns, rows[from]) && !bare_marker(rows[from - 1].parts.front().line->text))
            --from;
        if (cell_rows >= 2 && columns.size() >= 2 && mean_chars(rows, from, to) <= kMaxMeanCellChars)
            tables.push_back(table_of(rows, from, to, column_spans(rows, from, to), rules));
        r = std::max(to, r + 1);
    }
    return tables;
}

// --- ruled tables: a grid of horizontal and vertical rules ---

std::vector<float> distinct(std::vector<float> v) {
    std::sort(v.begin(), v.end());
    std::vector<float> out;
    for (const float x : v)
        if (out.empty() || x - out.back() > 2) out.push_back(x);
    return out;
}

struct Grid {
    Box box;
    std::vector<float> xs, ys;
};

// Union-find over rule indices.
class Groups {
public:
    explicit Groups(std::size_t n) : parent_(n) {
        for (std::size_t i = 0; i < n; ++i) parent_[i] = i;
    }
    std::size_t root(std::size_t i) {
        while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
        return i;
    }
    void join(std::size_t a, std::size_t b) { parent_[root(a)] = root(b); }

private:
    std::vector<std::size_t> parent_;
};

// Rules that touch (within 2 points), directly or through others, form one group: a
// sweep from left to right compares each rule only with those still open at its left edge.
std::vector<std::vector<const Box*>> touching_groups(const std::vector<Box>& rules) {
    std::vector<std::size_t> order(rules.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return rules[a].x0 < rules[b].x0; });
    Groups groups(rules.size());
    std::vector<std::size_t> open;
    for (const std::size_t i : order) {
        const Box& r = rules[i];
        std::erase_if(open, [&](std::size_t j) { return rules[j].x1 + 4 < r.x0; });
        for (const std::size_t j : open)
            if (r.y0 - 2 < rules[j].y1 + 2 && rules[j].y0 - 2 < r.y1 + 2) groups.join(i, j);
        open.push_back(i);
    }
    std::map<std::size_t, std::vector<const Box*>> by_root;
    for (std::size_t i = 0; i < rules.size(); ++i) by_root[groups.root(i)].push_back(&rules[i]);
    std::vector<std::vector<const Box*>> out;
    for (auto& [root, members] : by_root) out.push_back(std::move(members));
    return out;
}

std::vector<Grid> grids(const std::vector<Box>& rules) {
    std::vector<Grid> out;
    if (rules.size() > kMaxRules) return out;
    for (const std::vector<const Box*>& members : touching_groups(rules)) {
        Grid grid{*members.front(), {}, {}};
        for (const Box* r : members) {
            grid.box = unite(grid.box, *r);
            if (r->x1 - r->x0 > r->y1 - r->y0) grid.ys.push_back(mid_y(*r));
            else grid.xs.push_back(mid_x(*r));
        }
        grid.xs = distinct(grid.xs);
        grid.ys = distinct(grid.ys);
        if (grid.xs.size() >= 2 && grid.ys.size() >= 2) out.push_back(grid);
    }
    return out;
}

int slot(const std::vector<float>& edges, float v) {
    const auto it = std::upper_bound(edges.begin(), edges.end(), v);
    return static_cast<int>(it - edges.begin()) - 1;
}

bool inside(const Box& outer, const Box& b) {
    return mid_x(b) > outer.x0 && mid_x(b) < outer.x1 && mid_y(b) > outer.y0 && mid_y(b) < outer.y1;
}

Block ruled_table(const Grid& grid, const std::vector<const TextLine*>& lines) {
    const std::size_t nr = grid.ys.size() - 1, nc = grid.xs.size() - 1;
    std::vector<std::vector<std::vector<const TextLine*>>> cells(nr, std::vector<std::vector<const TextLine*>>(nc));
    for (const TextLine* l : lines) {
        const int r = slot(grid.ys, mid_y(l->bbox)), c = slot(grid.xs, l->bbox.x0 + 1);
        if (r >= 0 && c >= 0 && static_cast<std::size_t>(r) < nr && static_cast<std::size_t>(c) < nc)
            cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)].push_back(l);
    }
    Block table;
    table.kind = Block::Kind::table;
    table.bbox = grid.box;
    for (auto& row : cells) {
        std::vector<std::string> texts;
        for (auto& cell : row) texts.push_back(cell_text(cell));
        if (std::any_of(texts.begin(), texts.end(), [](const std::string& t) { return !t.empty(); }))
            table.rows.push_back(std::move(texts));
    }
    return table;
}

// Removes the lines inside `area` from the page's text blocks.
void take_lines(Page& page, const Box& area) {
    for (Block& b : page.blocks) {
        if (b.kind != Block::Kind::text) continue;
        std::erase_if(b.lines, [&](const TextLine& l) { return inside(area, l.bbox); });
    }
    std::erase_if(page.blocks, [](const Block& b) { return b.kind == Block::Kind::text && b.lines.empty(); });
}

std::vector<const TextLine*> text_lines(const Page& page) {
    std::vector<const TextLine*> out;
    for (const Block& b : page.blocks)
        if (b.kind == Block::Kind::text)
            for (const TextLine& l : b.lines) out.push_back(&l);
    return out;
}

void place_tables(Page& page, std::vector<Block> tables) {
    for (const Block& t : tables) take_lines(page, {t.bbox.x0 - 1, t.bbox.y0 - 1, t.bbox.x1 + 1, t.bbox.y1 + 1});
    for (Block& t : tables) {
        const auto at = std::find_if(page.blocks.begin(), page.blocks.end(),
                                     [&](const Block& b) { return b.bbox.y0 > t.bbox.y0; });
        page.blocks.insert(at, std::move(t));
    }
}

// --- single-column tables: a short line, a rule under it, and short lines below ---

bool same_type(const TextLine& a, const TextLine& b) {
    return std::fabs(a.size - b.size) <= 0.1f * std::max(a.size, b.size) && a.bold == b.bold;
}

// The rule drawn right under `head` and reaching past its text, if any; `flat` holds the
// horizontal rules sorted by their tops.
const Box* rule_under(const std::vector<Box>& flat, const TextLine& head) {
    const float gap = 0.6f * height(head.bbox);
    auto r = std::lower_bound(flat.begin(), flat.end(), head.bbox.y1 - 2,
                              [](const Box& b, float y) { return b.y0 < y; });
    for (; r != flat.end() && r->y0 - head.bbox.y1 <= gap; ++r)
        if (r->x0 <= head.bbox.x0 + 2 && r->x1 >= head.bbox.x1 + 2 * height(head.bbox)) return &*r;
    return nullptr;
}

// The rows of one column headed by rows[at]: each alone on its line, set like the head,
// aligned with it and stacked at text spacing. A heading underlined by a rule is set
// apart from the text below it, so it does not qualify.
std::size_t column_rows(const std::vector<Row>& rows, std::size_t at, const Box& rule) {
    const TextLine& head = *rows[at].parts.front().line;
    std::size_t to = at + 1;
    while (to < rows.size() && rows[to].parts.size() == 1) {
        const TextLine& l = *rows[to].parts.front().line;
        const float top = to == at + 1 ? rule.y1 : rows[to - 1].box.y1;
        if (!same_type(l, head) || std::fabs(l.bbox.x0 - head.bbox.x0) > 2 || l.bbox.y0 < rule.y0 - 2 ||
            l.bbox.y0 - top > 0.8f * height(l.bbox) || l.text.size() > kMaxMeanCellChars || bare_marker(l.text) ||
            l.bbox.x1 > rule.x1)
            break;
        ++to;
    }
    return to;
}

std::vector<Block> single_column_tables(const std::vector<Row>& rows, const std::vector<Box>& rules) {
    std::vector<Block> tables;
    std::vector<Box> flat;
    std::copy_if(rules.begin(), rules.end(), std::back_inserter(flat), [](const Box& r) { return r.y1 - r.y0 < 3; });
    std::sort(flat.begin(), flat.end(), [](const Box& a, const Box& b) { return a.y0 < b.y0; });
    for (std::size_t r = 0; r + 1 < rows.size(); ++r) {
        if (rows[r].parts.size() != 1) continue;
        const TextLine& head = *rows[r].parts.front().line;
        const Box* rule = head.text.size() <= kMaxMeanCellChars ? rule_under(flat, head) : nullptr;
        if (rule == nullptr) continue;
        const std::size_t to = column_rows(rows, r, *rule);
        if (to == r + 1) continue;
        Block table;
        table.kind = Block::Kind::table;
        table.bbox = rows[r].box;
        for (std::size_t k = r; k < to; ++k) {
            const TextLine& l = *rows[k].parts.front().line;
            table.rows.push_back({l.markdown.empty() ? l.text : l.markdown});
            table.bbox = unite(table.bbox, rows[k].box);
        }
        tables.push_back(std::move(table));
        r = to - 1;
    }
    return tables;
}

}  // namespace

void lift_tables(Page& page) {
    std::vector<Block> found;
    const std::vector<const TextLine*> all = text_lines(page);
    for (const Grid& g : grids(page.rules)) {
        std::vector<const TextLine*> in;
        for (const TextLine* l : all)
            if (inside(g.box, l->bbox)) in.push_back(l);
        if (Block t = ruled_table(g, in); t.rows.size() >= 2 && t.rows.front().size() >= 2) found.push_back(std::move(t));
    }
    place_tables(page, std::move(found));
    place_tables(page, unruled_tables(visual_rows(text_lines(page)), page.rules));
    place_tables(page, single_column_tables(visual_rows(text_lines(page)), page.rules));
}

// A table that ends one page and starts the next again under the same header row is
// one table: the repeated header goes, the rows join.
void join_continued_tables(std::vector<Page>& pages) {
    Block* open = nullptr;
    for (Page& page : pages) {
        if (page.blocks.empty()) continue;
        Block& first = page.blocks.front();
        if (open != nullptr && first.kind == Block::Kind::table && !first.rows.empty() &&
            first.rows.front() == open->rows.front()) {
            open->rows.insert(open->rows.end(), std::make_move_iterator(first.rows.begin() + 1),
                              std::make_move_iterator(first.rows.end()));
            page.blocks.erase(page.blocks.begin());
            if (!page.blocks.empty()) open = nullptr;
            continue;
        }
        Block& last = page.blocks.back();
        open = last.kind == Block::Kind::table && !last.rows.empty() ? &last : nullptr;
    }
}

namespace {

// --- columns ---

struct Gutter {
    float x0, x1;
};

// Gaps crossed by no narrow line, with lines ending before and lines starting after.
std::vector<Gutter> gutters(const Page& page) {
    std::vector<const TextLine*> lines = text_lines(page);
    if (lines.size() < 2 * kMinColumnLines) return {};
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
        --cover[static_cast<std::size_t>(std::clamp(static_cast<int>(std::ceil(l->bbox.x1 - left)), 0, width))];
    }
    std::vector<Gutter> out;
    int depth = 0, start = -1;
    for (int x = 0; x < width; ++x) {
        depth += cover[static_cast<std::size_t>(x)];
        if (depth == 0 && start < 0) start = x;
        if (depth > 0 && start >= 0) {
            if (x - start >= kMinGutter && start > 0) out.push_back({left + start, left + x});
            start = -1;
        }
    }
    std::erase_if(out, [&](const Gutter& g) {
        int before = 0, after = 0;
        for (const TextLine* l : columnar) {
            before += l->bbox.x1 <= g.x0 + 1;
            after += l->bbox.x0 >= g.x1 - 1 && l->bbox.x0 <= g.x1 + 4;
        }
        return before < kMinColumnLines || after < kMinColumnLines;
    });
    return out;
}

bool crosses(const Box& b, const std::vector<Gutter>& gaps) {
    return std::any_of(gaps.begin(), gaps.end(), [&](const Gutter& g) { return b.x0 < g.x0 && b.x1 > g.x1; });
}

std::size_t column_of(const Box& b, const std::vector<Gutter>& gaps) {
    return static_cast<std::size_t>(
        std::count_if(gaps.begin(), gaps.end(), [&](const Gutter& g) { return g.x1 <= mid_x(b); }));
}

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
    const std::vector<Gutter> gaps = gutters(page);
    if (gaps.empty()) return;
    const auto spans = [&](const Block& b) { return crosses(b.bbox, gaps); };
    const auto column = [&](const Block& b) { return column_of(b.bbox, gaps); };
    std::vector<Block> blocks = std::move(page.blocks);
    split_at_gutters(blocks, gaps);
    std::stable_sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) { return a.bbox.y0 < b.bbox.y0; });
    page.blocks.clear();
    std::vector<Block> band;
    const auto flush = [&] {
        std::stable_sort(band.begin(), band.end(), [&](const Block& a, const Block& b) { return column(a) < column(b); });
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
