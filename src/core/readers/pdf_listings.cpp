// Layout stage: text set out in columns that is no table. Takes a page before its tables
// are looked for; gives contents entries and labelled values as one line each marked as
// an entry, and two blocks of text set side by side as two blocks marked to stay apart.
#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <tuple>

#include "core/readers/pdf_layout.h"
#include "core/text.h"

namespace tolvane::pdf_md {

namespace {

// A contents page lists at least this many entries, this share of them led by dots.
constexpr std::size_t MIN_CONTENTS_ENTRIES = 3;
constexpr std::size_t LED_SHARE = 3;  // one in three
// Page numbers of a contents page stand this close to one right edge.
constexpr float PAGE_NUMBER_ALIGNMENT = 4.0f;
// Labels of labelled values are short.
constexpr std::size_t MAX_LABEL_CHARS = 40;
// Two blocks side by side stand this share of the page width apart, over this many rows at most.
constexpr float SIDE_BY_SIDE_GAP = 0.25f;
constexpr std::size_t MAX_SIDE_BY_SIDE_ROWS = 8;
// Texts whose ends lie this close share an edge.
constexpr float EDGE_TOLERANCE = 2.0f;

// Where a run of three dots or more, spaced or not, starts in `s`, and where it ends.
std::pair<std::size_t, std::size_t> leader_at(std::string_view s, std::size_t from = 0) {
    for (std::size_t i = s.find('.', from); i != std::string_view::npos; i = s.find('.', i + 1)) {
        std::size_t end = i, dots = 0;
        while (end < s.size() && (s[end] == '.' || s[end] == ' ')) dots += s[end++] == '.';
        if (dots >= 3) return {i, end};
        i = end;
    }
    return {std::string_view::npos, std::string_view::npos};
}

bool has_leader(std::string_view s) { return leader_at(s).first != std::string_view::npos; }

// The text with its leaders taken out, each leaving one space.
std::string without_leaders(std::string_view s) {
    std::string out;
    std::size_t at = 0;
    for (auto [from, to] = leader_at(s); from != std::string_view::npos;
         std::tie(from, to) = leader_at(s, to)) {
        out.append(s.substr(at, from - at));
        out += ' ';
        at = to;
    }
    out.append(s.substr(at));
    return out;
}

bool page_number(std::string_view word) {
    if (word.empty() || word.size() > 4) return false;
    const auto all = [&](auto pred) { return std::all_of(word.begin(), word.end(), pred); };
    return all([](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
           all([](char c) { return std::string_view("ivxlc").find(c) != std::string_view::npos; });
}

std::string row_text(const Row& row) {
    std::string out;
    for (const Fragment& f : row.parts) out += (out.empty() ? "" : " ") + f.line->text;
    return out;
}

// A contents entry: a title ending in its page number.
bool contents_entry(const Row& row) {
    const std::string text(trim(without_leaders(row_text(row))));
    const std::size_t space = text.rfind(' ');
    return space != std::string::npos && page_number(std::string_view(text).substr(space + 1));
}

bool no_letters(std::string_view s) {
    return std::none_of(s.begin(), s.end(), [](char c) {
        return std::isalpha(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
    });
}

// Whether a vertical rule of the page runs between the row's first two fragments.
bool ruled_apart(const Page& page, const Row& row) {
    const float x0 = row.parts[0].line->bbox.x1, x1 = row.parts[1].line->bbox.x0, y = mid_y(row.box);
    return std::any_of(page.rules.begin(), page.rules.end(), [&](const Box& r) {
        return r.y1 - r.y0 > r.x1 - r.x0 && mid_x(r) > x0 && mid_x(r) < x1 && r.y0 < y && r.y1 > y;
    });
}

// A label and its value: two fragments, the first a short label ending in a colon.
bool labelled_value(const Page& page, const Row& row) {
    if (row.parts.size() != 2 || ruled_apart(page, row)) return false;
    const std::string& label = row.parts.front().line->text;
    return label.ends_with(':') && label.size() <= MAX_LABEL_CHARS;
}

// Two texts side by side, far apart and neither of them an amount.
bool side_by_side(const Page& page, const Row& row) {
    return row.parts.size() == 2 && !ruled_apart(page, row) &&
           row.parts[1].line->bbox.x0 - row.parts[0].line->bbox.x1 >= SIDE_BY_SIDE_GAP * page.width &&
           !no_letters(row.parts[0].line->text) && !no_letters(row.parts[1].line->text);
}

bool close_under(const Row& above, const Row& row) {
    return row.box.y0 - above.box.y1 < 1.5f * height(above.box);
}

// Runs of spaces, within spans and across them, as one space; spans left empty go.
void collapse_spaces(std::vector<Span>& spans) {
    bool space = true;
    for (Span& s : spans) {
        std::string text;
        for (const char c : s.text)
            if (c != ' ' || !space) {
                text += c;
                space = c == ' ';
            }
        s.text = std::move(text);
    }
    std::erase_if(spans, [](const Span& s) { return s.text.empty(); });
}

// A line made without styles as one span in the line's type.
Span plain_span(const TextLine& line) {
    Span span;
    span.text = line.text;
    span.bold = line.bold;
    span.mono = line.mono;
    return span;
}

// The row's fragments as one entry line, leaders dropped.
TextLine entry_of(const Row& row) {
    TextLine out = *row.parts.front().line;
    out.spans.clear();
    for (const Fragment& f : row.parts) {
        out.bbox = unite(out.bbox, f.line->bbox);
        out.bold = out.bold && f.line->bold;
        out.mono = false;
        std::vector<Span> spans = f.line->spans;
        if (spans.empty()) spans.push_back(plain_span(*f.line));
        spans.front().text.insert(0, " ");
        for (Span& s : spans) {
            s.text = without_leaders(s.text);
            out.spans.push_back(std::move(s));
        }
    }
    collapse_spaces(out.spans);
    std::string text;
    for (const Span& s : out.spans) text += s.text;
    out.text = std::string(trim(text));
    out.entry = true;
    return out;
}

struct Changes {
    std::map<const TextLine*, TextLine> replaced;  // a row's first line by its entry
    std::set<const TextLine*> dropped;
    // Whether an earlier finding took the row.
    bool took(const Row& row) const {
        const TextLine* first = row.parts.front().line;
        return replaced.count(first) > 0 || dropped.count(first) > 0;
    }
};

// Runs of rows [from, to) that pass `test`, close under each other; `accept` takes each.
template <typename Test, typename Accept>
void runs(const std::vector<Row>& rows, Test test, Accept accept) {
    for (std::size_t r = 0; r < rows.size();) {
        std::size_t to = r;
        while (to < rows.size() && test(rows[to]) && (to == r || close_under(rows[to - 1], rows[to]))) ++to;
        if (to > r) accept(r, to);
        r = std::max(to, r + 1);
    }
}

void as_entries(const std::vector<Row>& rows, std::size_t from, std::size_t to, Changes& changes) {
    for (std::size_t r = from; r < to; ++r) {
        changes.replaced[rows[r].parts.front().line] = entry_of(rows[r]);
        for (std::size_t f = 1; f < rows[r].parts.size(); ++f) changes.dropped.insert(rows[r].parts[f].line);
    }
}

void contents(const std::vector<Row>& rows, Changes& changes) {
    runs(rows, contents_entry, [&](std::size_t from, std::size_t to) {
        std::size_t led = 0;
        float right0 = rows[from].box.x1, right1 = right0;
        for (std::size_t r = from; r < to; ++r) {
            led += has_leader(row_text(rows[r]));
            right0 = std::min(right0, rows[r].box.x1);
            right1 = std::max(right1, rows[r].box.x1);
        }
        if (to - from >= MIN_CONTENTS_ENTRIES && LED_SHARE * led >= to - from &&
            right1 - right0 <= PAGE_NUMBER_ALIGNMENT)
            as_entries(rows, from, to, changes);
    });
}

void labelled_values(const Page& page, const std::vector<Row>& rows, Changes& changes) {
    runs(
        rows, [&](const Row& row) { return !changes.took(row) && labelled_value(page, row); },
        [&](std::size_t from, std::size_t to) {
            if (to - from >= 2) as_entries(rows, from, to, changes);
        });
}

// The right-hand texts of rows [from, to) end at one edge and start where they may: a
// block set flush right, as letterheads set their contacts; a table's column of words
// starts at one edge.
bool flush_right(const std::vector<Row>& rows, std::size_t from, std::size_t to) {
    float left0 = 1e9f, left1 = -1e9f, right0 = 1e9f, right1 = -1e9f;
    for (std::size_t r = from; r < to; ++r) {
        if (rows[r].parts.size() != 2) continue;
        const Box& b = rows[r].parts[1].line->bbox;
        left0 = std::min(left0, b.x0), left1 = std::max(left1, b.x0);
        right0 = std::min(right0, b.x1), right1 = std::max(right1, b.x1);
    }
    return right1 - right0 <= EDGE_TOLERANCE && left1 - left0 > EDGE_TOLERANCE;
}

// Rows of two texts far apart, with the lines of either side that run on below them,
// stay text: the block on the left and the block on the right.
void blocks_side_by_side(const Page& page, const std::vector<Row>& rows, Changes& changes) {
    runs(
        rows, [&](const Row& row) { return !changes.took(row) && side_by_side(page, row); },
        [&](std::size_t from, std::size_t to) {
            const float gap0 = rows[from].parts[0].line->bbox.x1, gap1 = rows[from].parts[1].line->bbox.x0;
            while (to < rows.size() && rows[to].parts.size() == 1 && close_under(rows[to - 1], rows[to]) &&
                   (rows[to].box.x1 <= gap1 || rows[to].box.x0 >= gap0))
                ++to;
            if (to - from < 2 || to - from > MAX_SIDE_BY_SIDE_ROWS || !flush_right(rows, from, to)) return;
            for (std::size_t r = from; r < to; ++r)
                for (const Fragment& f : rows[r].parts) {
                    TextLine line = *f.line;
                    line.beside = true;
                    changes.replaced[f.line] = std::move(line);
                }
        });
}

void apply(Page& page, Changes& changes) {
    std::set<std::pair<std::size_t, std::size_t>> drop;
    for (const LineRef& ref : line_refs(page)) {
        TextLine& line = page.blocks[ref.block].lines[ref.line];
        if (changes.dropped.count(&line)) drop.insert({ref.block, ref.line});
    }
    for (const LineRef& ref : line_refs(page)) {
        TextLine& line = page.blocks[ref.block].lines[ref.line];
        if (const auto it = changes.replaced.find(&line); it != changes.replaced.end()) {
            page.blocks[ref.block].bbox = unite(page.blocks[ref.block].bbox, it->second.bbox);
            line = std::move(it->second);
        }
    }
    erase_lines(page, drop);
}

}  // namespace

void set_apart_listings(Page& page) {
    std::vector<const TextLine*> lines = text_lines(page);
    std::erase_if(lines, [](const TextLine* l) { return l->entry || l->beside; });
    const std::vector<Row> rows = visual_rows(lines);
    Changes changes;
    contents(rows, changes);
    labelled_values(page, rows, changes);
    blocks_side_by_side(page, rows, changes);
    if (!changes.replaced.empty() || !changes.dropped.empty()) apply(page, changes);
}

}  // namespace tolvane::pdf_md
