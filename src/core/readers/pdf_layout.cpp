// The PDF extractor's layout stages: running furniture found by repetition across
// pages, and tables lifted out of the text.
#include "core/readers/pdf_layout.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <deque>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "core/readers/bidi.h"
#include "core/regex.h"
#include "core/text.h"

namespace tolvane::pdf_md {

namespace {

// Furniture is looked for among this many lines at each end of a page.
constexpr std::size_t EDGE_LINES = 3;
// Lines this close vertically (in points) count as the same place on the page.
constexpr float PLACE_TOLERANCE = 8.0f;
// Table cells are short; longer fragments are columns of running text.
constexpr std::size_t MAX_MEAN_CELL_CHARS = 40;
// Cells of one row stand at least this many font sizes apart.
constexpr float MIN_CELL_GAP = 0.5f;
// A title this share of its columns' width off their middle is not centred over them.
constexpr float CENTRED = 0.1f;
// Pages with more rules than this are drawings, not tables.
constexpr std::size_t MAX_RULES = 4000;
// The share of a page's height at its foot where a page number stands.
constexpr float FOOT_ZONE = 0.15f;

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

// The lines nearest the top and the bottom of a page.
std::vector<LineRef> edge_lines(const Page& page) {
    std::vector<LineRef> all = line_refs(page);
    const auto y = [&](const LineRef& r) { return page.blocks[r.block].lines[r.line].bbox.y0; };
    if (all.size() <= 2 * EDGE_LINES) return all;
    std::nth_element(all.begin(), all.begin() + EDGE_LINES, all.end(),
                     [&](const LineRef& a, const LineRef& b) { return y(a) < y(b); });
    std::nth_element(all.begin() + EDGE_LINES, all.end() - EDGE_LINES, all.end(),
                     [&](const LineRef& a, const LineRef& b) { return y(a) < y(b); });
    all.erase(all.begin() + EDGE_LINES, all.end() - EDGE_LINES);
    return all;
}

struct Place {
    std::string key;
    int band;
    bool operator<(const Place& o) const { return std::tie(key, band) < std::tie(o.key, o.band); }
};

// A line may fall either side of a band boundary; it is filed under both neighbours.
std::vector<Place> places_of(const TextLine& line) {
    const float y = mid_y(line.bbox) / PLACE_TOLERANCE;
    const int band = static_cast<int>(std::floor(y));
    const std::string key = furniture_key(line.text);
    return {{key, band}, {key, y - band < 0.5f ? band - 1 : band + 1}};
}

// A page number standing alone, as running heads and feet set it apart from their
// title; a numbered title ("1 Introduction") is no page number, whatever it counts.
std::optional<int> page_number_of(const std::string& text) {
    const std::string_view t = trim(text);
    if (t.empty() || t.size() > 4 ||
        !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoi(std::string(t));
}

int band_of(const TextLine& line) {
    return static_cast<int>(std::lround(mid_y(line.bbox) / PLACE_TOLERANCE));
}

// Where a page shows its number: the number's distance from the page's own, and the band.
using NumberPlace = std::pair<int, int>;

// The lines of the page's top band and of its bottom band, where running heads and feet
// stand: a heading below a head is never among them.
std::vector<LineRef> outermost_lines(const Page& page) {
    std::vector<LineRef> all;
    int top = INT_MAX, bottom = INT_MIN;
    for (std::size_t b = 0; b < page.blocks.size(); ++b)
        for (std::size_t l = 0; l < page.blocks[b].lines.size(); ++l) {
            const int band = band_of(page.blocks[b].lines[l]);
            top = std::min(top, band);
            bottom = std::max(bottom, band);
            all.push_back({b, l});
        }
    std::erase_if(all, [&](const LineRef& r) {
        const int band = band_of(page.blocks[r.block].lines[r.line]);
        return band != top && band != bottom;
    });
    return all;
}

// A page number set as page feet set it: "7", "Page 7", "Página 7" or "- 7 -".
bool page_number_line(const std::string& text) {
    static const Regex number(R"(^(?:(?:page|página)\s+)?\d{1,3}$|^[-–—]\s*\d{1,3}\s*[-–—]$)",
                              Regex::caseless);
    return number.contains(trim(text));
}

// The page number alone at the foot of a page: the only thing in the bottom margin, so
// that a document of one page, where nothing repeats, loses it too.
std::optional<LineRef> lone_foot_number(const Page& page) {
    const float zone = (1 - FOOT_ZONE) * page.height;
    std::optional<LineRef> found;
    for (std::size_t b = 0; b < page.blocks.size(); ++b) {
        const Block& block = page.blocks[b];
        if (block.kind != Block::Kind::text) {
            if (block.bbox.y1 > zone) return std::nullopt;
            continue;
        }
        for (std::size_t l = 0; l < block.lines.size(); ++l) {
            if (block.lines[l].bbox.y1 <= zone) continue;
            if (found || !page_number_line(block.lines[l].text)) return std::nullopt;
            found = LineRef{b, l};
        }
    }
    return found;
}

}  // namespace

std::vector<LineRef> line_refs(const Page& page) {
    std::vector<LineRef> out;
    for (std::size_t b = 0; b < page.blocks.size(); ++b)
        for (std::size_t l = 0; l < page.blocks[b].lines.size(); ++l) out.push_back({b, l});
    return out;
}

void erase_lines(Page& page, const std::set<std::pair<std::size_t, std::size_t>>& drop) {
    for (std::size_t b = 0; b < page.blocks.size(); ++b) {
        std::vector<TextLine>& lines = page.blocks[b].lines;
        std::size_t l = 0;
        if (std::erase_if(lines,
                          [&](const TextLine&) {
                              return drop.count({b, l++}) > 0;
                          }) == 0 ||
            lines.empty())
            continue;
        Box box = lines.front().bbox;
        for (const TextLine& kept : lines) box = unite(box, kept.bbox);
        page.blocks[b].bbox = box;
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

std::vector<Row> visual_rows(std::vector<const TextLine*> lines) {
    std::sort(lines.begin(), lines.end(),
              [](const TextLine* a, const TextLine* b) { return a->bbox.y1 < b->bbox.y1; });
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

bool is_section_number(std::string_view word) {
    if (word.ends_with('.')) word.remove_suffix(1);
    if (word.size() > 2 && std::isupper(static_cast<unsigned char>(word[0])) && word[1] == '.')
        word.remove_prefix(2);
    if (word.empty() || word.front() == '.' || word.back() == '.') return false;
    return std::all_of(word.begin(), word.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; }) &&
           word.find("..") == std::string_view::npos;
}

void drop_numbered_running_heads(std::vector<Page>& pages) {
    if (pages.size() < 3) return;
    std::vector<std::vector<LineRef>> outer;
    std::map<NumberPlace, std::set<int>> seen;
    for (const Page& page : pages) {
        outer.push_back(outermost_lines(page));
        for (const LineRef& r : outer.back()) {
            const TextLine& line = page.blocks[r.block].lines[r.line];
            if (const auto n = page_number_of(line.text))
                seen[{*n - page.number, band_of(line)}].insert(page.number);
        }
    }
    std::set<NumberPlace> places;
    for (const auto& [place, on] : seen)
        if (on.size() >= 3 && on.size() * 2 >= pages.size()) places.insert(place);
    if (places.empty()) return;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        Page& page = pages[i];
        std::set<int> bands;  // where this page shows its number
        for (const LineRef& r : outer[i]) {
            const TextLine& line = page.blocks[r.block].lines[r.line];
            const auto n = page_number_of(line.text);
            if (n && places.count({*n - page.number, band_of(line)})) bands.insert(band_of(line));
        }
        // The whole head goes: the title beside the number is a line of its own.
        std::set<std::pair<std::size_t, std::size_t>> drop;
        for (const LineRef& r : outer[i])
            if (bands.count(band_of(page.blocks[r.block].lines[r.line]))) drop.insert({r.block, r.line});
        if (!drop.empty()) erase_lines(page, drop);
    }
}

void drop_furniture(std::vector<Page>& pages) {
    if (pages.size() == 1) {
        if (const auto number = lone_foot_number(pages.front()))
            erase_lines(pages.front(), {{number->block, number->line}});
        return;
    }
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
        if (!drop.empty()) erase_lines(page, drop);
    }
}

namespace {

// --- tables ---

// The room a column's text may take (a wrapped line fills it), and whether the document
// ends lines broken between words with a space, as some producers do: there a line
// without one broke inside a word.
struct Room {
    float left, right;
    bool spaced_breaks = false;
};

bool bare_marker(std::string_view text) {
    if (text.empty() || text.size() > 4) return false;
    std::size_t i = 0;
    const char32_t cp = next_cp(text, i);
    if (i == text.size() && (cp == U'•' || cp == U'◦' || cp == U'▪' || cp == U'–' || cp == U'-' ||
                             cp == U'*' || cp == U'●' || cp == U'○' || cp == U'■' || cp == U'\uF0B7'))
        return true;
    return (text.back() == '.' || text.back() == ')') && text.size() >= 2 &&
           std::all_of(text.begin(), text.end() - 1,
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

bool same_type(const TextLine& a, const TextLine& b) {
    return std::fabs(a.size - b.size) <= 0.1f * std::max(a.size, b.size) && a.bold == b.bold;
}

std::size_t code_points(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) next_cp(s, i);
    return n;
}

// Amounts, counts and dates: stacked in one cell they are separate values, never a
// sentence that wrapped.
bool numeric(std::string_view s) {
    bool digit = false;
    for (const char c : s) {
        if (std::isdigit(static_cast<unsigned char>(c)))
            digit = true;
        else if (std::string_view(" .,:;-+%/()$").find(c) == std::string_view::npos)
            return false;
    }
    return digit;
}

bool upper_start(std::string_view s) {
    return !s.empty() && std::isupper(static_cast<unsigned char>(s.front()));
}

// A single word too long for its column, broken without a hyphen ("Observacio" "nes").
bool breaks_word(const TextLine& prev, const TextLine& next, const Room& room) {
    return prev.text.find(' ') == std::string::npos &&
           prev.bbox.x1 - prev.bbox.x0 >= 0.85f * (room.right - room.left) && !next.text.empty() &&
           std::islower(static_cast<unsigned char>(next.text.front()));
}

bool all_capitals(std::string_view s) {
    return std::none_of(s.begin(), s.end(),
                        [](char c) { return std::islower(static_cast<unsigned char>(c)); });
}

float first_word_width(const TextLine& l) {
    const std::size_t all = std::max<std::size_t>(1, code_points(l.text));
    return (l.bbox.x1 - l.bbox.x0) * static_cast<float>(code_points(l.text.substr(0, l.text.find(' ')))) /
           static_cast<float>(all);
}

// `next` carries on the text of `prev`, the line above it in a column with `room`: set
// alike, aligned with it, close under it, and its first word would not have fitted on
// `prev`. Anything else stacked in a cell is a value of its own.
bool wraps(const TextLine& prev, const TextLine& next, const Room& room) {
    if (!same_type(prev, next) || (numeric(prev.text) && numeric(next.text))) return false;
    if (next.bbox.y0 - prev.bbox.y1 > 0.8f * height(prev.bbox) || prev.bbox.x1 > room.right + 2) return false;
    if (std::fabs(prev.bbox.x0 - next.bbox.x0) > 2 && std::fabs(mid_x(prev.bbox) - mid_x(next.bbox)) > 2)
        return false;
    // A line the producer ended with a space broke between words; one too long a word broke inside it.
    if (prev.broke_at_space || breaks_word(prev, next, room)) return true;
    const float width = prev.bbox.x1 - prev.bbox.x0, room_width = room.right - room.left;
    if (width + 0.25f * prev.size + first_word_width(next) <= room_width - 1) return false;
    // A short line over a capitalised one is more likely a heading over a label ("Programme"
    // over "Full-time courses") than a phrase that ran out of room.
    return width >= 0.75f * room_width || !upper_start(next.text) || all_capitals(prev.text);
}

using Cells = std::vector<std::vector<const TextLine*>>;  // one logical row, by column

std::size_t filled(const Row& row) {
    std::set<std::size_t> columns;
    for (const Fragment& f : row.parts) columns.insert(f.column);
    return columns.size();
}

std::size_t filled(const Cells& cells) {
    return static_cast<std::size_t>(
        std::count_if(cells.begin(), cells.end(), [](const auto& c) { return !c.empty(); }));
}

// How a table's lines fall: each column's room, how far apart its rows stand, and the
// column a row is read from (the rightmost one in a right-to-left table).
struct Layout {
    std::vector<Room> rooms;
    float row_gap = 0;
    std::size_t lead = 0;
};

// Closer under the line above than the table's rows stand apart, where they stand
// clearly apart: the next line of the same cell.
bool tight(const Box& above, const Box& box, float row_gap) {
    return row_gap > 0.3f * height(above) && box.y0 - above.y1 < 0.5f * row_gap;
}

// A line alone in its row, set like the cell above it and tight under it: that cell's
// next line, whether it ran out of room or was broken by hand (a label, a two-line
// header). A label set apart (bold under plain, another size) is a section row instead.
bool continues_cell(const Cells& cells, const Row& row, float row_gap) {
    if (filled(row) != 1) return false;
    const Fragment& f = row.parts.front();
    const auto& cell = cells[f.column];
    return !cell.empty() && same_type(*cell.back(), *f.line) &&
           tight(cell.back()->bbox, f.line->bbox, row_gap);
}

// Whether visual row `row` carries on the logical row `cells` instead of starting one. A
// line tight under its cell continues it; otherwise a new entry in the lead column starts
// a row (or a section label). Otherwise a line that wrapped in some column continues it
// when the row leaves other columns empty (a header row may stand level with the last
// line of its wrapped cell), and a lone value outside the lead column, stacked close
// under the row, belongs to it too.
bool carries_on(const Cells& cells, bool header, const Row& above, const Row& row, const Layout& layout) {
    if (continues_cell(cells, row, layout.row_gap)) return true;
    const std::size_t lead = layout.lead;
    const auto first =
        std::find_if(row.parts.begin(), row.parts.end(), [&](const Fragment& f) { return f.column == lead; });
    if (first != row.parts.end() && !cells[lead].empty() &&
        !wraps(*cells[lead].back(), *first->line, layout.rooms[lead]))
        return false;
    bool wrapped = false;
    for (const Fragment& f : row.parts) {
        const auto& cell = cells[f.column];
        wrapped = wrapped || (!cell.empty() && wraps(*cell.back(), *f.line, layout.rooms[f.column]));
    }
    const std::size_t n = cells.size();
    if (wrapped) return filled(row) < n || (header && filled(cells) < n);
    return first == row.parts.end() && filled(row) == 1 &&
           row.box.y0 - above.box.y1 <= 0.8f * height(above.box);
}

bool has_column(const Row& row, std::size_t column) {
    return std::any_of(row.parts.begin(), row.parts.end(),
                       [&](const Fragment& f) { return f.column == column; });
}

// Whether each visual row belongs with the one above it as lines of one row's cells: a
// label set level with the middle of a row whose other cells hold two lines or more
// stands between lines with no label of their own, all tight one under the next and
// with no rule between them.
std::vector<bool> centred_labels(const std::vector<Row>& rows, const std::vector<bool>& ruled,
                                 const Layout& layout) {
    std::vector<bool> joined(rows.size());
    for (std::size_t first = 0, last = 0; first < rows.size(); first = last + 1) {
        last = first;
        while (last + 1 < rows.size() && !ruled[last + 1] &&
               tight(rows[last].box, rows[last + 1].box, layout.row_gap))
            ++last;
        std::vector<std::size_t> labelled;
        for (std::size_t r = first; r <= last; ++r)
            if (has_column(rows[r], layout.lead)) labelled.push_back(r);
        if (labelled.size() == 1 && labelled.front() > first && labelled.front() < last)
            std::fill(joined.begin() + static_cast<std::ptrdiff_t>(first) + 1,
                      joined.begin() + static_cast<std::ptrdiff_t>(last) + 1, true);
    }
    return joined;
}

// Lines of one cell run on with a space when the second wrapped, or when both are words
// (not amounts) of the same kind set tight under each other or heading a column (a title
// broken over two lines); otherwise each is a value.
CellLine::Join join_of(const TextLine& prev, const TextLine& next, const Room& room, float row_gap,
                       bool header) {
    if (!wraps(prev, next, room)) {
        const bool words = same_type(prev, next) && !numeric(prev.text) && !numeric(next.text);
        return words && (header || tight(prev.bbox, next.bbox, row_gap)) ? CellLine::Join::space
                                                                         : CellLine::Join::value;
    }
    return room.spaced_breaks && !prev.broke_at_space && breaks_word(prev, next, room)
               ? CellLine::Join::word
               : CellLine::Join::space;
}

TableCell table_cell(std::vector<const TextLine*> lines, const Room& room, float row_gap, bool header) {
    std::sort(lines.begin(), lines.end(),
              [](const TextLine* a, const TextLine* b) { return a->bbox.y1 < b->bbox.y1; });
    TableCell cell;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const TextLine& l = *lines[i];
        cell.push_back({l.text, l.spans,
                        i == 0 ? CellLine::Join::value : join_of(*lines[i - 1], l, room, row_gap, header)});
    }
    return cell;
}

// A table written right to left: most of its letters are Hebrew or Arabic. Its first
// column is the rightmost.
bool right_to_left(const std::vector<Row>& rows) {
    std::size_t rtl = 0, ltr = 0;
    for (const Row& row : rows)
        for (const Fragment& f : row.parts)
            for (std::size_t i = 0; i < f.line->text.size();) {
                const char32_t cp = next_cp(f.line->text, i);
                rtl += bidi::right_to_left(cp);
                ltr += cp < 0x80 && std::isalpha(static_cast<int>(cp));
            }
    return rtl > ltr;
}

// How far apart rows stand: the gap between one line and the next that a quarter of the
// gaps reach, so that the lines of cells that hold two do not set it.
float row_gap(const std::vector<Row>& rows) {
    std::vector<float> gaps;
    for (std::size_t r = 1; r < rows.size(); ++r) gaps.push_back(rows[r].box.y0 - rows[r - 1].box.y1);
    if (gaps.empty()) return 0;
    const auto at = gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() * 3 / 4);
    std::nth_element(gaps.begin(), at, gaps.end());
    return *at;
}

Span plain(std::string text) {
    Span span;
    span.text = std::move(text);
    return span;
}

// A line's spans; a line made without styles is one plain span.
std::vector<Span> spans_or_text(const TextLine& line) {
    return line.spans.empty() ? std::vector<Span>{plain(line.text)} : line.spans;
}

// Fragments of one row that fall in one column are one line of its cell (justified
// text in a narrow column leaves gaps wide enough to split a line); the joined lines
// live in `store`.
void join_column_fragments(std::vector<Row>& rows, std::deque<TextLine>& store) {
    for (Row& row : rows) {
        std::vector<Fragment> parts;
        for (const Fragment& f : row.parts) {
            if (parts.empty() || parts.back().column != f.column) {
                parts.push_back(f);
                continue;
            }
            const TextLine& a = *parts.back().line;
            const std::string gap = f.line->bbox.x0 - a.bbox.x1 > 0.15f * a.size ? " " : "";
            TextLine joined = a;
            joined.text += gap + f.line->text;
            joined.spans = spans_or_text(a);
            if (!gap.empty()) joined.spans.push_back(plain(gap));
            for (const Span& span : spans_or_text(*f.line)) joined.spans.push_back(span);
            joined.bbox = unite(a.bbox, f.line->bbox);
            joined.bold = a.bold && f.line->bold;
            joined.mono = a.mono && f.line->mono;
            store.push_back(std::move(joined));
            parts.back().line = &store.back();
        }
        row.parts = std::move(parts);
    }
}

// A table from visual rows whose fragments know their columns; `ruled[r]` says a rule
// runs above row r. Rows come from the lines' positions where no rule separates them.
Block build_table(std::vector<Row> rows, const std::vector<bool>& ruled, const std::vector<Room>& rooms) {
    std::deque<TextLine> joined;
    join_column_fragments(rows, joined);
    const bool rtl = right_to_left(rows);
    const Layout layout{rooms, row_gap(rows), rtl ? rooms.size() - 1 : 0};
    const std::vector<bool> centred = centred_labels(rows, ruled, layout);
    std::vector<Cells> logical;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r == 0 || ruled[r] ||
            (!centred[r] && !carries_on(logical.back(), logical.size() == 1, rows[r - 1], rows[r], layout)))
            logical.emplace_back(rooms.size());
        for (const Fragment& f : rows[r].parts) logical.back()[f.column].push_back(f.line);
    }
    Block table;
    table.kind = Block::Kind::table;
    table.bbox = rows.front().box;
    for (const Row& r : rows) table.bbox = unite(table.bbox, r.box);
    std::vector<bool> used(rooms.size());
    for (const Cells& cells : logical)
        for (std::size_t c = 0; c < cells.size(); ++c) used[c] = used[c] || !cells[c].empty();
    for (const Cells& cells : logical) {
        if (filled(cells) == 0) continue;
        table.rows.emplace_back();
        // Double rules between cells make columns no text falls in.
        for (std::size_t c = 0; c < cells.size(); ++c)
            if (used[c])
                table.rows.back().push_back(
                    table_cell(cells[c], rooms[c], layout.row_gap, table.rows.size() == 1));
    }
    if (rtl) {
        for (std::vector<TableCell>& row : table.rows) std::reverse(row.begin(), row.end());
    }
    return table;
}

// --- unruled tables: text aligned in columns over several rows ---

// A row of table cells: two or more fragments, none of them a list marker before its text.
bool cell_row(const Row& row) {
    if (row.parts.size() < 2 || bare_marker(row.parts.front().line->text)) return false;
    for (std::size_t i = 1; i < row.parts.size(); ++i) {
        const TextLine &a = *row.parts[i - 1].line, &b = *row.parts[i].line;
        // Cells of one row share a size; a heading level with a line of the next column does not.
        if (b.bbox.x0 - a.bbox.x1 < MIN_CELL_GAP * b.size ||
            std::fabs(a.size - b.size) > 0.1f * std::max(a.size, b.size))
            return false;
    }
    return true;
}

// A section's numbered heading over its subsection's ("1  Introduction", "1.1  Scope"):
// number and title stand apart like cells, but the two sizes tell headings. A table's
// header row may be set smaller or larger than its body, so size alone does not.
bool numbered_headings(const Row& a, const Row& b) {
    const TextLine &x = *a.parts.front().line, &y = *b.parts.front().line;
    return std::fabs(x.size - y.size) > 0.1f * std::max(x.size, y.size) && is_section_number(x.text) &&
           is_section_number(y.text);
}

// A numbered heading ("2.1  Tables"): number and title stand apart like cells, but the
// title is set otherwise than the line under it.
bool heading_row(const std::vector<Row>& rows, std::size_t r) {
    const Row& row = rows[r];
    if (row.parts.size() != 2 || r + 1 >= rows.size() || !is_section_number(row.parts[0].line->text))
        return false;
    return !same_type(*row.parts[1].line, *rows[r + 1].parts.front().line);
}

using Spans = std::vector<std::pair<float, float>>;

// Overlapping (or touching) spans merged into one.
Spans merged(Spans spans) {
    std::sort(spans.begin(), spans.end());
    Spans out;
    for (const auto& s : spans) {
        if (!out.empty() && s.first <= out.back().second + 1)
            out.back().second = std::max(out.back().second, s.second);
        else
            out.push_back(s);
    }
    return out;
}

// `columns` widened by one more row's fragments; cheap, since columns are few.
Spans with_row(Spans columns, const Row& row) {
    for (const Fragment& f : row.parts) columns.emplace_back(f.line->bbox.x0, f.line->bbox.x1);
    return merged(std::move(columns));
}

bool rule_between(const std::vector<Box>& rules, const Row& above, const Row& below) {
    for (const Box& r : rules)
        if (r.y1 - r.y0 < 3 && r.y0 >= above.box.y1 - 2 && r.y1 <= below.box.y0 + 2 &&
            r.x0 <= below.box.x0 + 1 && r.x1 >= below.box.x0)
            return true;
    return false;
}

// The column whose span holds `x`, or the nearest one to its left: nothing is dropped.
std::size_t column_at(const Spans& columns, float x) {
    std::size_t c = 0;
    while (c + 1 < columns.size() && x >= columns[c + 1].first - 1) ++c;
    return c;
}

std::size_t mean_chars(const std::vector<Row>& rows, std::size_t from, std::size_t to) {
    std::size_t chars = 0, parts = 0;
    for (std::size_t r = from; r < to; ++r)
        for (const Fragment& f : rows[r].parts) chars += f.line->text.size(), ++parts;
    return parts == 0 ? 0 : chars / parts;
}

// Columns of running text side by side: every column's lines are sentences of several
// words, where table cells are short.
bool running_text(const std::vector<Row>& rows, std::size_t from, std::size_t to, const Spans& columns) {
    std::vector<std::size_t> words(columns.size()), lines(columns.size());
    for (std::size_t r = from; r < to; ++r)
        for (const Fragment& f : rows[r].parts) {
            const std::size_t c = column_at(columns, f.line->bbox.x0);
            words[c] +=
                static_cast<std::size_t>(std::count(f.line->text.begin(), f.line->text.end(), ' ')) + 1;
            ++lines[c];
        }
    for (std::size_t c = 0; c < columns.size(); ++c)
        if (lines[c] > 0 && words[c] < 4 * lines[c]) return false;
    return true;
}

// A row of fragments that fit inside the columns found so far and share the type of
// the row next to them: a wrapped cell line, not a heading after the table.
bool fits_columns(const Row& row, const Spans& columns, const Row& beside) {
    const TextLine& type = *beside.parts.front().line;
    for (const Fragment& f : row.parts) {
        if (!same_type(*f.line, type)) return false;
        // Starting inside a column and ending short of the next one: a wrapped line may be
        // the longest of its column.
        const auto c = std::find_if(columns.begin(), columns.end(), [&](const auto& span) {
            return f.line->bbox.x0 >= span.first - 1 && f.line->bbox.x0 <= span.second;
        });
        if (c == columns.end()) return false;
        if (c + 1 != columns.end() && f.line->bbox.x1 > std::max(c->second + 1, (c + 1)->first - 1))
            return false;
    }
    return true;
}

// A label on a row of its own, starting at the table's left edge and running across
// its columns: a section of the table ("Best practice scenario").
bool section_label(const Row& row, const Spans& columns, const Row& above) {
    const TextLine& l = *row.parts.front().line;
    return row.parts.size() == 1 && std::fabs(l.bbox.x0 - columns.front().first) <= 2 &&
           !bare_marker(l.text) && std::fabs(l.size - above.parts.front().line->size) <= 0.1f * l.size;
}

// A title over a group of columns, first to last.
struct GroupTitle {
    const TextLine* line;
    std::size_t first, last;
};

// The titles of a row set over groups of the columns below it ("Clay" over "Early" and
// "Late"): each stands over one column or more, one of them over two or more; empty
// when the row is no such row. A title over several columns is centred over them, short
// of their outer edges, or has a rule drawn under it (booktabs' \cmidrule) between it and
// the row below, short of the table's width, that shows which columns it stands over: a
// wide first row of cells is no group title.
std::vector<GroupTitle> group_titles(const Row& top, const Row& next, const Spans& below,
                                     const std::vector<Box>& rules) {
    std::vector<GroupTitle> out;
    bool spans_two = false;
    for (const Fragment& f : top.parts) {
        const Box& t = f.line->bbox;
        float x0 = t.x0, x1 = t.x1;
        bool ruled = false;
        for (const Box& r : rules)
            if (r.y1 - r.y0 < 3 && r.y0 >= top.box.y1 - 2 && r.y1 <= next.box.y0 + 2 && r.x0 <= mid_x(t) &&
                r.x1 >= mid_x(t) && (r.x0 > below.front().first + 1 || r.x1 < below.back().second - 1)) {
                x0 = std::min(x0, r.x0), x1 = std::max(x1, r.x1);
                ruled = true;
            }
        std::vector<std::size_t> over;
        for (std::size_t c = 0; c < below.size(); ++c)
            if (below[c].second > x0 + 1 && below[c].first < x1 - 1) over.push_back(c);
        if (over.empty()) return {};
        if (over.size() >= 2 && !ruled) {
            const float left = below[over.front()].first, right = below[over.back()].second;
            if (t.x0 <= left + 2 || t.x1 >= right - 2 ||
                std::fabs(mid_x(t) - (left + right) / 2) > CENTRED * (right - left))
                return {};
        }
        spans_two = spans_two || over.size() >= 2;
        out.push_back({f.line, over.front(), over.back()});
    }
    return spans_two ? out : std::vector<GroupTitle>{};
}

// Each group's title joined before the titles of its columns, so that the head is one
// row: "Clay Early", "Clay Late".
void title_groups(Block& table, const std::vector<GroupTitle>& groups) {
    std::vector<TableCell>& head = table.rows.front();
    for (const GroupTitle& g : groups)
        for (std::size_t c = g.first; c <= g.last && c < head.size(); ++c) {
            if (!head[c].empty()) head[c].front().join = CellLine::Join::space;
            head[c].insert(head[c].begin(), CellLine{g.line->text, g.line->spans, CellLine::Join::value});
        }
}

// Visual rows [from, to) as a table; section labels take the first cell of their row
// and do not widen the columns. A top row of titles over groups of columns joins the
// titles of the row below it.
Block table_of(const std::vector<Row>& rows, std::size_t from, std::size_t to, const std::vector<bool>& label,
               const std::vector<Box>& rules, bool spaced_breaks) {
    if (to - from >= 3 && !label[from] && !label[from + 1]) {
        Spans below;
        for (std::size_t r = from + 1; r < to; ++r)
            if (!label[r])
                for (const Fragment& f : rows[r].parts) below.emplace_back(f.line->bbox.x0, f.line->bbox.x1);
        if (const std::vector<GroupTitle> groups =
                group_titles(rows[from], rows[from + 1], merged(std::move(below)), rules);
            !groups.empty()) {
            Block table = table_of(rows, from + 1, to, label, rules, spaced_breaks);
            title_groups(table, groups);
            table.bbox = unite(table.bbox, rows[from].box);
            return table;
        }
    }
    Spans spans;
    for (std::size_t r = from; r < to; ++r)
        if (!label[r])
            for (const Fragment& f : rows[r].parts) spans.emplace_back(f.line->bbox.x0, f.line->bbox.x1);
    const Spans columns = merged(std::move(spans));
    std::vector<Row> part(rows.begin() + static_cast<std::ptrdiff_t>(from),
                          rows.begin() + static_cast<std::ptrdiff_t>(to));
    std::vector<bool> ruled(part.size());
    for (std::size_t r = 0; r < part.size(); ++r) {
        ruled[r] =
            r > 0 && (label[from + r] || label[from + r - 1] || rule_between(rules, part[r - 1], part[r]));
        for (Fragment& f : part[r].parts) f.column = column_at(columns, f.line->bbox.x0);
    }
    std::vector<Room> rooms;
    for (const auto& [x0, x1] : columns) rooms.push_back({x0, x1, spaced_breaks});
    return build_table(part, ruled, rooms);
}

// Runs of cell rows, with wrapped lines and section labels between or before them,
// become tables.
std::vector<Block> unruled_tables(const std::vector<Row>& rows, const std::vector<Box>& rules,
                                  bool spaced_breaks) {
    std::vector<Block> tables;
    std::vector<bool> label(rows.size());
    const auto close = [&](std::size_t a, std::size_t b) {
        return rows[b].box.y0 - rows[a].box.y1 < 1.5f * height(rows[a].box);
    };
    std::size_t r = 0;
    while (r < rows.size()) {
        if (!cell_row(rows[r]) || heading_row(rows, r)) {
            ++r;
            continue;
        }
        std::size_t from = r, to = r + 1, cell_rows = 1;
        Spans columns = with_row({}, rows[r]);
        while (to < rows.size() && close(to - 1, to)) {
            const Row& row = rows[to];
            if (!cell_row(row) && !fits_columns(row, columns, rows[to - 1])) {
                // A section label counts only between rows of the table.
                if (!(section_label(row, columns, rows[to - 1]) && to + 1 < rows.size() &&
                      close(to, to + 1) && cell_row(rows[to + 1])))
                    break;
                label[to++] = true;
                continue;
            }
            if (cell_row(row) && (numbered_headings(rows[to - 1], row) || heading_row(rows, to))) break;
            const Spans wider = with_row(columns, row);
            if (wider.size() < columns.size() && cell_row(row)) break;
            cell_rows += cell_row(row);
            columns = wider;
            ++to;
        }
        while (from > 0 && close(from - 1, from) && !cell_row(rows[from - 1]) &&
               rows[from - 1].parts.size() == 1 && fits_columns(rows[from - 1], columns, rows[from]) &&
               !bare_marker(rows[from - 1].parts.front().line->text))
            --from;
        if (cell_rows >= 2 && columns.size() >= 2 && mean_chars(rows, from, to) <= MAX_MEAN_CELL_CHARS &&
            !running_text(rows, from, to, columns))
            tables.push_back(table_of(rows, from, to, label, rules, spaced_breaks));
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
    std::vector<Box> verticals;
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
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return rules[a].x0 < rules[b].x0; });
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

// Grids of rules; the outer edges count as rules even where only the horizontal rules
// reach them, so text beyond the outermost vertical rules keeps its columns.
std::vector<Grid> grids(const std::vector<Box>& rules) {
    std::vector<Grid> out;
    if (rules.size() > MAX_RULES) return out;
    for (const std::vector<const Box*>& members : touching_groups(rules)) {
        Grid grid{*members.front(), {}, {}, {}};
        for (const Box* r : members) {
            grid.box = unite(grid.box, *r);
            if (r->x1 - r->x0 > r->y1 - r->y0) {
                grid.ys.push_back(mid_y(*r));
            } else {
                grid.xs.push_back(mid_x(*r));
                grid.verticals.push_back(*r);
            }
        }
        if (grid.xs.empty()) continue;
        grid.xs.insert(grid.xs.end(), {grid.box.x0 + 0.5f, grid.box.x1 - 0.5f});
        grid.ys.insert(grid.ys.end(), {grid.box.y0 + 0.5f, grid.box.y1 - 0.5f});
        grid.xs = distinct(grid.xs);
        grid.ys = distinct(grid.ys);
        if (grid.xs.size() >= 2 && grid.ys.size() >= 2) out.push_back(grid);
    }
    return out;
}

std::size_t slot(const std::vector<float>& edges, float v) {
    const auto it = std::upper_bound(edges.begin(), edges.end(), v);
    const std::ptrdiff_t i = it - edges.begin() - 1;
    return static_cast<std::size_t>(
        std::clamp<std::ptrdiff_t>(i, 0, static_cast<std::ptrdiff_t>(edges.size()) - 2));
}

bool inside(const Box& outer, const Box& b) {
    return mid_x(b) > outer.x0 && mid_x(b) < outer.x1 && mid_y(b) > outer.y0 && mid_y(b) < outer.y1;
}

// Whether a vertical rule of the grid runs at `x` through the height `y`.
bool ruled_at(const Grid& grid, float x, float y) {
    return std::any_of(grid.verticals.begin(), grid.verticals.end(),
                       [&](const Box& v) { return std::fabs(mid_x(v) - x) <= 2 && v.y0 < y && v.y1 > y; });
}

// The grid's cells as boxes, cells that no vertical rule divides taken as one.
std::vector<Box> grid_cells(const Grid& grid) {
    std::vector<Box> cells;
    for (std::size_t b = 0; b + 1 < grid.ys.size(); ++b) {
        const float y = (grid.ys[b] + grid.ys[b + 1]) / 2;
        float left = grid.xs.front();
        for (std::size_t c = 1; c < grid.xs.size(); ++c)
            if (c + 1 == grid.xs.size() || ruled_at(grid, grid.xs[c], y)) {
                cells.push_back({left, grid.ys[b], grid.xs[c], grid.ys[b + 1]});
                left = grid.xs[c];
            }
    }
    return cells;
}

// A cell holding a block of text: three lines or more, two of them (not amounts)
// standing apart rather than wrapped (an address, labelled values, a paragraph and more),
// and not set in columns, as a table inside the cell would be.
bool block_cell(const std::vector<const TextLine*>& lines, const Box& cell, bool spaced_breaks) {
    if (lines.size() < 3) return false;
    const std::vector<Row> rows = visual_rows(lines);
    if (2 * std::count_if(rows.begin(), rows.end(), [](const Row& r) { return r.parts.size() > 1; }) >=
        static_cast<std::ptrdiff_t>(rows.size()))
        return false;
    const Room room{cell.x0, cell.x1, spaced_breaks};
    std::size_t apart = 0;
    for (std::size_t i = 1; i < lines.size(); ++i)
        apart += !numeric(lines[i]->text) && !wraps(*lines[i - 1], *lines[i], room);
    return apart >= 2;
}

// How many of `lines` stand level with one of `others`.
std::size_t level_with(const std::vector<const TextLine*>& lines,
                       const std::vector<const TextLine*>& others) {
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const TextLine* l) {
        return std::any_of(others.begin(), others.end(), [&](const TextLine* o) {
            return std::fabs(o->bbox.y1 - l->bbox.y1) < 0.4f * height(l->bbox);
        });
    }));
}

// A frame: a ruled box whose cells, half of them or more, hold blocks of text. A cell
// whose lines stand level with the values of a cell beside it, in two rows or more, is
// no block but the labels of a table whose rows no rule divides.
bool frame(const std::vector<Box>& cells, const std::vector<const TextLine*>& lines, bool spaced_breaks) {
    std::vector<std::vector<const TextLine*>> in(cells.size());
    std::vector<bool> block(cells.size());
    for (std::size_t c = 0; c < cells.size(); ++c) {
        for (const TextLine* l : lines)
            if (inside(cells[c], l->bbox)) in[c].push_back(l);
        std::sort(in[c].begin(), in[c].end(),
                  [](const TextLine* a, const TextLine* b) { return a->bbox.y1 < b->bbox.y1; });
        block[c] = block_cell(in[c], cells[c], spaced_breaks);
    }
    std::size_t used = 0, blocks = 0;
    for (std::size_t c = 0; c < cells.size(); ++c) {
        bool labels = false;
        for (std::size_t o = 0; o < cells.size() && block[c] && !labels; ++o)
            labels = !block[o] && o != c && level_with(in[c], in[o]) >= 2;
        used += !in[c].empty();
        blocks += block[c] && !labels;
    }
    return blocks > 0 && 2 * blocks >= used;
}

// Columns inside the grid's columns where the text leaves a clear gap in every row, each
// holding text of two lines or more (a header set apart from its column does not count).
std::vector<float> text_edges(const Grid& grid, const std::vector<const TextLine*>& lines) {
    std::vector<float> edges = grid.xs;
    for (std::size_t c = 0; c + 1 < grid.xs.size(); ++c) {
        Spans spans;
        for (const TextLine* l : lines)
            if (slot(grid.xs, l->bbox.x0 + 1) == c)
                spans.emplace_back(l->bbox.x0, std::min(l->bbox.x1, grid.xs[c + 1]));
        const Spans columns = merged(spans);
        const bool supported = std::all_of(columns.begin(), columns.end(), [&](const auto& col) {
            return std::count_if(spans.begin(), spans.end(), [&](const auto& sp) {
                       return sp.first >= col.first && sp.second <= col.second;
                   }) >= 2;
        });
        if (!supported) continue;
        for (std::size_t s = 1; s < columns.size(); ++s)
            edges.push_back((columns[s - 1].second + columns[s].first) / 2);
    }
    std::sort(edges.begin(), edges.end());
    return edges;
}

// The grid as a table: columns from its rules and, between them, from aligned text;
// rows from its rules and, between them, from the lines' positions.
Block ruled_table(const Grid& grid, const std::vector<const TextLine*>& lines, bool spaced_breaks) {
    const std::vector<float> edges = text_edges(grid, lines);
    std::vector<Row> rows;
    std::vector<bool> ruled;
    for (std::size_t b = 0; b + 1 < grid.ys.size(); ++b) {
        std::vector<const TextLine*> band;
        for (const TextLine* l : lines)
            if (slot(grid.ys, mid_y(l->bbox)) == b) band.push_back(l);
        bool first = true;  // only the band's first row has a rule above it
        for (Row& row : visual_rows(band)) {
            for (Fragment& f : row.parts) f.column = slot(edges, f.line->bbox.x0 + 1);
            ruled.push_back(first);
            rows.push_back(std::move(row));
            first = false;
        }
    }
    if (rows.empty()) return {};
    std::vector<Room> rooms;
    for (std::size_t c = 0; c + 1 < edges.size(); ++c) {
        float pad = edges[c + 1] - edges[c];
        for (const Row& row : rows)
            for (const Fragment& f : row.parts)
                if (f.column == c) pad = std::min(pad, f.line->bbox.x0 - edges[c]);
        pad = std::clamp(pad, 0.0f, (edges[c + 1] - edges[c]) / 3);
        rooms.push_back({edges[c] + pad, edges[c + 1] - pad, spaced_breaks});
    }
    Block table = build_table(rows, ruled, rooms);
    table.bbox = grid.box;
    return table;
}

Box bounds(const std::vector<TextLine>& lines) {
    Box box = lines.front().bbox;
    for (const TextLine& l : lines) box = unite(box, l.bbox);
    return box;
}

// Puts `block` before the first block that starts below it.
void insert_in_order(std::vector<Block>& blocks, Block block) {
    const auto at =
        std::find_if(blocks.begin(), blocks.end(), [&](const Block& b) { return b.bbox.y0 > block.bbox.y0; });
    blocks.insert(at, std::move(block));
}

// The table replaces the lines inside it. A block that held some of them is cut where
// the table stands, so a title above stays before it and a note below comes after it.
void place_table(Page& page, Block table) {
    const Box area{table.bbox.x0 - 1, table.bbox.y0 - 1, table.bbox.x1 + 1, table.bbox.y1 + 1};
    std::vector<Block> out, after;
    std::ptrdiff_t anchor = -1;  // the block the table follows, when one was cut
    for (Block& b : page.blocks) {
        const bool touched = b.kind == Block::Kind::text &&
                             std::any_of(b.lines.begin(), b.lines.end(),
                                         [&](const TextLine& l) { return inside(area, l.bbox); });
        if (!touched) {
            out.push_back(std::move(b));
            continue;
        }
        Block above, below;
        for (TextLine& l : b.lines)
            if (!inside(area, l.bbox))
                (mid_y(l.bbox) < table.bbox.y0 ? above : below).lines.push_back(std::move(l));
        if (!above.lines.empty()) {
            above.bbox = bounds(above.lines);
            out.push_back(std::move(above));
            if (anchor < 0) anchor = static_cast<std::ptrdiff_t>(out.size());
        }
        if (!below.lines.empty()) {
            below.bbox = bounds(below.lines);
            after.push_back(std::move(below));
        }
    }
    if (anchor < 0) {
        const auto at =
            std::find_if(out.begin(), out.end(), [&](const Block& b) { return b.bbox.y0 > table.bbox.y0; });
        anchor = at - out.begin();
    }
    after.insert(after.begin(), std::move(table));
    out.insert(out.begin() + anchor, std::make_move_iterator(after.begin()),
               std::make_move_iterator(after.end()));
    page.blocks = std::move(out);
}

// The lines inside each frame cell gathered into one block of their own, top to bottom,
// so that text set side by side in a form is read cell by cell.
void gather_cells(Page& page, const std::vector<Box>& cells) {
    std::vector<Block> gathered(cells.size());
    for (Block& b : page.blocks) {
        if (b.kind != Block::Kind::text) continue;
        std::erase_if(b.lines, [&](TextLine& l) {
            const auto cell =
                std::find_if(cells.begin(), cells.end(), [&](const Box& c) { return inside(c, l.bbox); });
            if (cell == cells.end()) return false;
            gathered[static_cast<std::size_t>(cell - cells.begin())].lines.push_back(std::move(l));
            return true;
        });
        if (!b.lines.empty()) b.bbox = bounds(b.lines);
    }
    std::erase_if(page.blocks, [](const Block& b) { return b.kind == Block::Kind::text && b.lines.empty(); });
    for (Block& g : gathered) {
        if (g.lines.empty()) continue;
        std::stable_sort(g.lines.begin(), g.lines.end(), [](const TextLine& a, const TextLine& b) {
            return std::fabs(a.bbox.y1 - b.bbox.y1) > 0.4f * height(a.bbox) ? a.bbox.y1 < b.bbox.y1
                                                                            : a.bbox.x0 < b.bbox.x0;
        });
        g.bbox = bounds(g.lines);
        insert_in_order(page.blocks, std::move(g));
    }
}

// --- single-column tables: a short line, a rule under it, and short lines below ---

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
            l.bbox.y0 - top > 0.8f * height(l.bbox) || l.text.size() > MAX_MEAN_CELL_CHARS ||
            bare_marker(l.text) || l.bbox.x1 > rule.x1)
            break;
        ++to;
    }
    return to;
}

std::vector<Block> single_column_tables(const std::vector<Row>& rows, const std::vector<Box>& rules) {
    std::vector<Block> tables;
    std::vector<Box> flat;
    std::copy_if(rules.begin(), rules.end(), std::back_inserter(flat),
                 [](const Box& r) { return r.y1 - r.y0 < 3; });
    std::sort(flat.begin(), flat.end(), [](const Box& a, const Box& b) { return a.y0 < b.y0; });
    for (std::size_t r = 0; r + 1 < rows.size(); ++r) {
        if (rows[r].parts.size() != 1) continue;
        const TextLine& head = *rows[r].parts.front().line;
        const Box* rule = head.text.size() <= MAX_MEAN_CELL_CHARS ? rule_under(flat, head) : nullptr;
        if (rule == nullptr) continue;
        const std::size_t to = column_rows(rows, r, *rule);
        if (to == r + 1) continue;
        Block table;
        table.kind = Block::Kind::table;
        table.bbox = rows[r].box;
        for (std::size_t k = r; k < to; ++k) {
            const TextLine& l = *rows[k].parts.front().line;
            table.rows.push_back({{{l.text, l.spans, CellLine::Join::value}}});
            table.bbox = unite(table.bbox, rows[k].box);
        }
        tables.push_back(std::move(table));
        r = to - 1;
    }
    return tables;
}

void place_tables(Page& page, std::vector<Block> tables) {
    for (Block& t : tables) place_table(page, std::move(t));
}

// The lines a table without rules may be made of: listings set apart are not.
std::vector<const TextLine*> unruled_cell_lines(const Page& page) {
    std::vector<const TextLine*> lines = text_lines(page);
    std::erase_if(lines, [](const TextLine* l) { return l->entry || l->beside; });
    return lines;
}

// Unruled tables found apart in each frame cell, in each column of running text and
// among the lines that span those columns: text on either side of a frame's rule or of
// a gutter never shares a row.
std::vector<Block> unruled_by_region(const Page& page, const std::vector<Box>& regions, bool spaced_breaks) {
    const std::vector<Gutter> gaps = prose_gutters(page);
    std::vector<std::vector<const TextLine*>> groups(regions.size() + gaps.size() + 2);
    for (const TextLine* l : unruled_cell_lines(page)) {
        const auto in =
            std::find_if(regions.begin(), regions.end(), [&](const Box& r) { return inside(r, l->bbox); });
        std::size_t group = static_cast<std::size_t>(in - regions.begin());
        if (in == regions.end()) group += crosses(l->bbox, gaps) ? gaps.size() + 1 : column_of(l->bbox, gaps);
        groups[group].push_back(l);
    }
    std::vector<Block> tables;
    for (const auto& group : groups)
        for (Block& t : unruled_tables(visual_rows(group), page.rules, spaced_breaks))
            tables.push_back(std::move(t));
    return tables;
}

}  // namespace

void lift_tables(Page& page) {
    std::vector<Block> found;
    std::vector<Box> frame_cells;
    const std::vector<const TextLine*> all = text_lines(page);
    const bool spaced =
        std::any_of(all.begin(), all.end(), [](const TextLine* l) { return l->broke_at_space; });
    for (const Grid& g : grids(page.rules)) {
        std::vector<const TextLine*> in;
        for (const TextLine* l : all)
            if (inside(g.box, l->bbox)) in.push_back(l);
        if (in.empty()) continue;
        if (const std::vector<Box> cells = grid_cells(g); frame(cells, in, spaced)) {
            frame_cells.insert(frame_cells.end(), cells.begin(), cells.end());
        } else if (Block t = ruled_table(g, in, spaced); t.rows.size() >= 2 && t.rows.front().size() >= 2) {
            found.push_back(std::move(t));
        }
    }
    place_tables(page, std::move(found));
    gather_cells(page, frame_cells);
    place_tables(page, unruled_by_region(page, frame_cells, spaced));
    place_tables(page, single_column_tables(visual_rows(unruled_cell_lines(page)), page.rules));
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

}  // namespace tolvane::pdf_md
