// The PDF extractor's last stage: lines grouped into paragraphs, list items, code and
// headings (from size, weight, numbering and the outline), joined across blocks and
// pages where a sentence runs on, and written as Markdown.
#include "core/gfm/pdf_md.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_set>

#include "core/gfm/gfm.h"
#include "core/markdown_out.h"
#include "core/paths.h"
#include "core/pdf_engine.h"
#include "core/readers/bidi.h"
#include "core/readers/pdf_layout.h"
#include "core/text.h"
#include "core/work_pool.h"

namespace tolvane::pdf_md {

namespace {

// Text this much larger than the body is a heading candidate.
constexpr float HEADING_RATIO = 1.15f;
// Longer runs are paragraphs, not headings.
constexpr std::size_t MAX_HEADING_CHARS = 200;
constexpr std::size_t MAX_HEADING_LINES = 3;
constexpr std::size_t MAX_BOLD_HEADING_CHARS = 120;
// List items whose markers are this much further right are nested.
constexpr float INDENT_STEP = 4.0f;

// Letters for word matching: ASCII ones, and anything beyond Latin-1 punctuation.
bool is_letter_cp(char32_t cp) {
    return (cp < 0x80 && std::isalpha(static_cast<int>(cp))) ||
           (cp >= 0xC0 && cp != 0xD7 && cp != 0xF7 && !(cp >= 0x2000 && cp <= 0x2BFF));
}

float half_points(float size) { return std::round(size * 2) / 2; }
bool same_size(float a, float b) { return std::fabs(a - b) <= 0.1f * std::max(a, b); }

std::size_t code_points(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) next_cp(s, i);
    return n;
}

// --- list markers ---

enum class Kind { paragraph, bullet, numbered, code };

struct Marker {
    Kind kind = Kind::paragraph;
    std::string number;
    std::string_view rest;  // the line after its marker, trimmed
};

bool is_symbol_bullet(char32_t cp) {
    switch (cp) {
        case U'\u2022':
        case U'\u25CF':
        case U'\u25CB':
        case U'\u25AA':
        case U'\u25A0':
        case U'\u25E6':
        case U'\u2023':
        case U'\u2043':
        case U'\u00B7':
        case U'\uF0B7':
        case U'\uF0A7':
        case U'\u27A2':
        case U'\u2219': return true;
        default: return false;
    }
}

int roman_value(std::string_view s) {
    static const char* const ROMANS[] = {"i",   "ii",   "iii", "iv", "v",  "vi",
                                         "vii", "viii", "ix",  "x",  "xi", "xii"};
    for (int i = 0; i < 12; ++i)
        if (s == ROMANS[i]) return i + 1;
    return 0;
}

// The number an item marker stands for: "3" for "3.", "c)" or "iii.".
std::optional<std::string> item_number(std::string_view label, char close) {
    if (label.empty() || label.size() > 4) return std::nullopt;
    if (std::all_of(label.begin(), label.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return label.size() <= 3 ? std::optional<std::string>(std::string(label)) : std::nullopt;
    if (const int roman = roman_value(label); roman > 0) return std::to_string(roman);
    if (label.size() == 1 && label[0] >= 'a' && label[0] <= 'z' && close == ')')
        return std::to_string(label[0] - 'a' + 1);
    return std::nullopt;
}

// A list marker at the start of the line: a bullet glyph, a dash or asterisk followed
// by a space, or an item label ("1." "1)" "a)" "iv.") followed by a space.
std::optional<Marker> list_marker(std::string_view line) {
    std::size_t i = 0;
    const char32_t first = next_cp(line, i);
    const std::string_view after = line.substr(i);
    std::size_t j = 0;
    const bool spaced = after.empty() || is_space_cp(next_cp(after, j));
    if (is_symbol_bullet(first) || ((first == U'-' || first == U'*' || first == U'\u2013') && spaced))
        return Marker{Kind::bullet, {}, trim(after)};
    const std::size_t close = line.find_first_of(".)");
    if (close == std::string_view::npos || close == 0) return std::nullopt;
    const std::string_view tail = line.substr(close + 1);
    if (!tail.empty() && tail.front() != ' ' && tail.front() != '\t') return std::nullopt;
    if (auto number = item_number(line.substr(0, close), line[close]))
        return Marker{Kind::numbered, *number, trim(tail)};
    return std::nullopt;
}

// --- segments ---

struct Segment {
    Kind kind = Kind::paragraph;
    std::string number;  // numbered items
    std::vector<const TextLine*> lines;
    std::string first_text;  // the first line without its marker
    float size = 0;
    float indent = 0;  // list items: where the marker stands
    int page = 0;
    bool all_bold() const {
        return std::all_of(lines.begin(), lines.end(), [](const TextLine* l) { return l->bold; });
    }
};

struct Item {
    const Block* block = nullptr;  // images and tables
    Segment seg;                   // text
};

bool starts_paragraph(const TextLine& prev, const TextLine& line, const Segment& open) {
    if (prev.entry) return true;
    if (!same_size(open.size, line.size)) return true;
    if (line.bbox.y0 - prev.bbox.y1 > 0.7f * (prev.bbox.y1 - prev.bbox.y0)) return true;
    if (open.kind == Kind::code) return !line.mono;
    return open.all_bold() != line.bold && open.kind == Kind::paragraph;
}

// Splits a text block into segments. A marker standing alone on its line (bullets are
// often drawn apart from their text) is carried to the next line through `pending`.
void segment_block(const Block& block, int page, std::optional<std::pair<Marker, float>>& pending,
                   std::vector<Item>& out) {
    Segment* open = nullptr;
    const TextLine* prev = nullptr;
    for (const TextLine& line : block.lines) {
        const std::string_view text = line.text;
        std::optional<Marker> marker = line.entry  ? Marker{Kind::bullet, {}, text}
                                       : line.mono ? std::nullopt
                                                   : list_marker(text);
        float indent = line.bbox.x0;
        if (marker && marker->rest.empty()) {
            pending = std::make_pair(std::move(*marker), indent);
            open = nullptr;
            continue;
        }
        if (!marker && pending) {
            marker = std::move(pending->first);
            indent = pending->second;
            marker->rest = text;
        }
        pending.reset();
        if (!marker && open != nullptr && prev != nullptr && !starts_paragraph(*prev, line, *open)) {
            open->lines.push_back(&line);
            prev = &line;
            continue;
        }
        Segment seg;
        seg.kind = marker ? marker->kind : (line.mono && open == nullptr ? Kind::code : Kind::paragraph);
        if (marker) seg.number = marker->number;
        seg.first_text = std::string(marker ? marker->rest : text);
        seg.lines.push_back(&line);
        seg.size = line.size;
        seg.indent = indent;
        seg.page = page;
        out.push_back({nullptr, std::move(seg)});
        open = &out.back().seg;
        prev = &line;
    }
}

// --- joining lines ---

// One span as Markdown; spaces stay outside the markers, where emphasis needs them.
std::string span_markdown(const Span& span) {
    const std::size_t first = span.text.find_first_not_of(' ');
    if (first == std::string::npos) return span.text;
    const std::size_t last = span.text.find_last_not_of(' ');
    const std::string_view core = std::string_view(span.text).substr(first, last - first + 1);
    if (span.note > 0)
        return span.text.substr(0, first) + gfm::footnote_ref(span.note) + span.text.substr(last + 1);
    std::string body = span.mono ? gfm::code_span(core) : gfm::escape(core);
    // Punctuation alone keeps no emphasis: the point of a number set in math italic.
    const bool worded = std::any_of(core.begin(), core.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
    });
    if (!span.mono && span.italic && worded) body = "*" + body + "*";
    if (!span.mono && span.bold && worded) body = "**" + body + "**";
    if (!span.link.empty()) body = "[" + body + gfm::link_end(span.link);
    return span.text.substr(0, first) + body + span.text.substr(last + 1);
}

// A line's inline Markdown; a line made without styles is its plain text.
std::string line_markdown(std::string_view text, const std::vector<Span>& spans) {
    if (spans.empty()) return std::string(text);
    std::string out;
    for (const Span& span : spans) out += span_markdown(span);
    return std::string(trim(out));
}

std::string line_markdown(const TextLine& line) { return line_markdown(line.text, line.spans); }

// The Markdown of a line with its list marker removed.
std::string item_markdown(const TextLine& line, const std::string& rest) {
    const std::string md = line_markdown(line);
    if (line.entry) return md;  // an entry carries no marker of its own
    const std::size_t at = md.rfind(rest);
    return at != std::string::npos && rest.size() > 0 ? md.substr(at) : rest;
}

std::string word_key(std::string_view w) {
    std::string out;
    for (std::size_t i = 0; i < w.size();) {
        const std::size_t start = i;
        const char32_t cp = next_cp(w, i);
        if (cp == U'-' || is_letter_cp(cp)) out.append(w.substr(start, i - start));
    }
    return to_lower(out);
}

using Vocabulary = std::unordered_set<std::string>;

Vocabulary vocabulary(const std::vector<Page>& pages) {
    Vocabulary words;
    for (const Page& page : pages)
        for (const Block& block : page.blocks)
            for (const TextLine& line : block.lines)
                for (const std::string_view w : split_ws(line.text)) words.insert(word_key(w));
    return words;
}

std::string last_word(std::string_view s) {
    const std::size_t sp = s.find_last_of(' ');
    return std::string(sp == std::string_view::npos ? s : s.substr(sp + 1));
}
std::string first_word(std::string_view s) { return std::string(s.substr(0, s.find(' '))); }

// A hyphen at a line end joins the word's halves unless the document spells the word
// with its hyphen elsewhere (a compound such as "well-known").
bool joins_hyphenated(const std::string& out, const std::string& next, const Vocabulary& words) {
    if (out.size() < 2 || out.back() != '-' || next.empty()) return false;
    const std::string last = last_word(out);
    // A word in capitals breaks before a capital ("PUL-" "MONARY").
    const bool capitals = std::all_of(last.begin(), last.end() - 1,
                                      [](char c) { return std::isupper(static_cast<unsigned char>(c)); });
    if (!std::islower(static_cast<unsigned char>(next.front())) &&
        static_cast<unsigned char>(next.front()) < 0x80 &&
        !(capitals && std::isupper(static_cast<unsigned char>(next.front()))))
        return false;
    const std::string head = word_key(last), tail = word_key(first_word(next));
    if (head.size() < 2) return false;
    const std::string joined = head.substr(0, head.size() - 1) + tail;
    return words.count(joined) > 0 || words.count(head + tail) == 0;
}

// Emphasis that closes after a line-end hyphen and opens again on the next line:
// the marker, so that the word's halves can join inside one span.
std::string_view split_emphasis(const std::string& out, const std::string& next) {
    for (const std::string_view marker : {"**", "*"})
        if (out.size() > marker.size() + 1 && out.ends_with(marker) && next.starts_with(marker) &&
            out[out.size() - marker.size() - 1] == '-')
            return marker;
    return {};
}

std::string join_texts(const std::vector<std::string>& texts, const Vocabulary& words) {
    std::string out;
    for (const std::string& t : texts) {
        if (t.empty()) continue;
        const std::string_view marker = split_emphasis(out, t);
        if (!marker.empty() &&
            joins_hyphenated(out.substr(0, out.size() - marker.size()), t.substr(marker.size()), words)) {
            out.resize(out.size() - marker.size() - 1);
            out += t.substr(marker.size());
            continue;
        }
        if (joins_hyphenated(out, t, words))
            out.pop_back();
        else if (!out.empty())
            out += ' ';
        out += t;
    }
    // Emphasis that ran over a line end is one span, not two.
    for (std::size_t at; (at = out.find("** **")) != std::string::npos;) out.replace(at, 5, " ");
    return out;
}

std::string segment_markdown(const Segment& seg, const Vocabulary& words) {
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < seg.lines.size(); ++i)
        texts.push_back(i == 0 && seg.kind != Kind::paragraph && seg.kind != Kind::code
                            ? item_markdown(*seg.lines[0], seg.first_text)
                            : line_markdown(*seg.lines[i]));
    return join_texts(texts, words);
}

std::string segment_plain(const Segment& seg, const Vocabulary& words) {
    std::vector<std::string> texts = {seg.first_text};
    for (std::size_t i = 1; i < seg.lines.size(); ++i) texts.push_back(seg.lines[i]->text);
    return join_texts(texts, words);
}

// --- joining segments across blocks and pages ---

// The segment's plain text joined (segment_plain) ends as its last line with text does:
// joining only changes what lies between lines. Asked of a segment that grows by a
// paragraph at a time, that spares joining it all again at every step.
const std::string& last_text(const Segment& seg) {
    for (std::size_t i = seg.lines.size(); i-- > 1;)
        if (!seg.lines[i]->text.empty()) return seg.lines[i]->text;
    return seg.first_text;
}

bool ends_sentence(const std::string& text) {
    if (text.empty()) return true;
    const char last = text.back();
    return std::string_view(".!?:;\"')]»").find(last) != std::string_view::npos;
}

// A lower-case letter; scripts without case (Hebrew, Arabic) never say a sentence runs on.
bool starts_lowercase(const std::string& text) {
    std::size_t i = 0;
    const char32_t cp = text.empty() ? 0 : next_cp(text, i);
    return is_letter_cp(cp) && !bidi::right_to_left(cp) && to_lower(text.substr(0, i)) == text.substr(0, i);
}

bool continues(const Item& prev, const Item& next) {
    if (prev.block != nullptr || next.block != nullptr) return false;
    const Segment &a = prev.seg, &b = next.seg;
    if (a.kind == Kind::code && b.kind == Kind::code) {
        const TextLine &last = *a.lines.back(), &first = *b.lines.front();
        return a.page == b.page && first.bbox.y0 - last.bbox.y1 < last.bbox.y1 - last.bbox.y0;
    }
    if (b.kind != Kind::paragraph || a.kind == Kind::code || !same_size(a.size, b.size)) return false;
    if (a.all_bold() != b.all_bold()) return false;
    return !ends_sentence(last_text(a)) && starts_lowercase(b.first_text);
}

std::vector<Item> flow(const std::vector<Page>& pages) {
    std::vector<Item> items;
    for (const Page& page : pages) {
        std::optional<std::pair<Marker, float>> pending;
        for (const Block& block : page.blocks) {
            if (block.kind != Block::Kind::text) {
                pending.reset();
                items.push_back({&block, {}});
                continue;
            }
            segment_block(block, page.number, pending, items);
        }
    }
    std::vector<Item> joined;
    for (Item& item : items) {
        if (!joined.empty() && continues(joined.back(), item)) {
            Segment& seg = joined.back().seg;
            seg.lines.insert(seg.lines.end(), item.seg.lines.begin(), item.seg.lines.end());
        } else {
            joined.push_back(std::move(item));
        }
    }
    return joined;
}

// --- headings ---

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool upper_roman(std::string_view s) {
    return !s.empty() && s.size() <= 5 && s.find_first_not_of("IVXLC") == std::string_view::npos;
}

// The depth of a section number: "2.3 Title" is 2, "A.1 Title" 2, "Capítulo 4", "IV. Title"
// and "B. Title" 1, and a parenthesised "(1) Title" or "(b) Title" 2; 0 for none.
int numbering_depth(std::string_view text) {
    for (const char* word : {"capítulo ", "chapter ", "parte ", "part "})
        if (to_lower(text.substr(0, std::strlen(word))) == word) return 1;
    const std::size_t space = text.find(' ');
    if (space == std::string_view::npos || space == 0) return 0;
    std::string_view number = text.substr(0, space);
    if (number.size() > 2 && number.front() == '(' && number.back() == ')') {
        const std::string_view inner = number.substr(1, number.size() - 2);
        return all_digits(inner) || (inner.size() == 1 && std::islower(static_cast<unsigned char>(inner[0])))
                   ? 2
                   : 0;
    }
    const bool dotted = number.back() == '.';
    if (dotted) number.remove_suffix(1);
    if (dotted &&
        (upper_roman(number) || (number.size() == 1 && std::isupper(static_cast<unsigned char>(number[0])))))
        return 1;
    int depth = 0;
    if (number.size() > 2 && std::isupper(static_cast<unsigned char>(number[0])) && number[1] == '.') {
        depth = 1;
        number.remove_prefix(2);
    }
    while (true) {
        const std::size_t dot = number.find('.');
        if (!all_digits(number.substr(0, dot))) return 0;
        ++depth;
        if (dot == std::string_view::npos) return depth;
        number.remove_prefix(dot + 1);
    }
}

// Headings that look alike take one level, unless their numbers nest: "2.3" sits one
// level below "2." set in the same type (an unnumbered heading counts as the top).
struct StyleKey {
    float size;
    bool bold;
    int depth;
    bool operator<(const StyleKey& o) const {
        if (size != o.size) return size > o.size;
        if (bold != o.bold) return bold > o.bold;
        return depth < o.depth;
    }
};

StyleKey style_of(const Segment& seg, const std::string& text) {
    return {half_points(seg.size), seg.all_bold(), std::max(1, numbering_depth(text))};
}

// How a title is matched with the outline: case and spacing aside, and without its
// section number, which LaTeX and Word print on the page but leave out of the
// bookmarks (or the other way round).
std::string title_key(std::string_view text) {
    std::vector<std::string_view> words = split_ws(text);
    if (words.size() > 1 && is_section_number(words.front())) words.erase(words.begin());
    std::string out;
    for (const std::string_view w : words) out += (out.empty() ? "" : " ") + to_lower(w);
    return out;
}

struct Headings {
    float body = 0;
    std::map<std::string, std::vector<const OutlineEntry*>> outline;
    std::map<StyleKey, int> levels;  // each heading style's level, consistent over the document
};

std::optional<int> outline_level(const Headings& h, const std::string& text, int page) {
    const auto it = h.outline.find(title_key(text));
    if (it == h.outline.end()) return std::nullopt;
    for (const OutlineEntry* e : it->second)
        if (std::abs(e->page - page) <= 1) return e->level;
    return std::nullopt;
}

bool heading_shaped(const Segment& seg, const std::string& text) {
    // A letterhead's name is set large and bold, but it heads no section.
    return (seg.kind == Kind::paragraph || seg.kind == Kind::numbered) && !seg.lines.front()->beside &&
           seg.lines.size() <= MAX_HEADING_LINES && code_points(text) <= MAX_HEADING_CHARS;
}

// A heading by its looks: larger than the body, or a bold line of its own that is not a sentence.
bool looks_like_heading(const Segment& seg, const std::string& text, float body) {
    if (!heading_shaped(seg, text)) return false;
    if (seg.kind == Kind::numbered && numbering_depth(seg.number + ". ") == 0) return false;
    if (seg.size >= body * HEADING_RATIO) return true;
    return seg.all_bold() && seg.lines.size() <= 2 && code_points(text) <= MAX_BOLD_HEADING_CHARS &&
           !ends_sentence(text) && text.back() != ',' && seg.size >= body * 0.9f;
}

std::string heading_text(const Segment& seg, const Vocabulary& words) {
    const std::string plain = segment_plain(seg, words);
    return seg.kind == Kind::numbered ? seg.number + ". " + plain : plain;
}

// Levels for heading styles: the outline's where it names them, otherwise by rank.
Headings heading_levels(const std::vector<Item>& items, const std::vector<OutlineEntry>& outline, float body,
                        const Vocabulary& words) {
    Headings h;
    h.body = body;
    for (const OutlineEntry& e : outline) h.outline[title_key(e.title)].push_back(&e);
    std::map<StyleKey, std::map<int, int>> votes;
    std::map<StyleKey, bool> styles;
    for (const Item& item : items) {
        if (item.block != nullptr) continue;
        const std::string text = heading_text(item.seg, words);
        if (!heading_shaped(item.seg, text)) continue;
        if (const auto level = outline_level(h, text, item.seg.page))
            ++votes[style_of(item.seg, text)][*level];
        else if (!looks_like_heading(item.seg, text, body))
            continue;
        else if (const int depth = numbering_depth(text); outline.empty() && depth > 0)
            ++votes[style_of(item.seg, text)][std::min(6, depth)];  // without bookmarks, the numbers tell
        else
            styles[style_of(item.seg, text)] = true;
    }
    // Without bookmarks, numbered headings count their depth below the unnumbered
    // styles set above all of them (a report's name, a handbook's parts), which rank
    // first by size and weight.
    int below_title = 0;
    if (outline.empty() && !votes.empty())
        for (const auto& [style, unused] : styles)
            if (style < votes.begin()->first && below_title < 5) h.levels[style] = ++below_title;
    int rank = 0;
    for (const auto& [style, v] : votes) {
        const auto best = std::max_element(v.begin(), v.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        h.levels[style] = std::min(6, best->first + below_title);
        rank = std::max(rank, h.levels[style]);
    }
    const std::map<StyleKey, int> voted = h.levels;
    for (const auto& [style, unused] : styles) {
        if (h.levels.count(style) || !(votes.empty() || style.size >= body * HEADING_RATIO || style.bold))
            continue;
        // Set more prominently than an outline level (a title above the chapters), it
        // takes the level above that one; otherwise it ranks after the outline's levels.
        const auto next = voted.upper_bound(style);
        h.levels[style] = next != voted.end() ? std::max(1, next->second - 1) : std::min(6, ++rank);
    }
    return h;
}

// The level of a segment as a heading, or 0.
int heading_level(const Headings& h, const Segment& seg, const std::string& text) {
    if (!heading_shaped(seg, text)) return 0;
    if (const auto level = outline_level(h, text, seg.page)) return *level;
    if (!looks_like_heading(seg, text, h.body)) return 0;
    const auto it = h.levels.find(style_of(seg, text));
    return it == h.levels.end() ? 0 : it->second;
}

// --- Markdown ---

struct Part {
    std::string text;
    bool list_item = false;
    bool new_list = false;  // a list item that starts another list at the outer level
};

// Nesting from the markers' indentation: each open level remembers where its marker
// stood and where its text begins in the Markdown.
class ListNesting {
public:
    std::string prefix(float indent, const std::string& marker, Kind kind) {
        while (!open_.empty() && indent < open_.back().indent - INDENT_STEP) open_.pop_back();
        if (!open_.empty() && std::fabs(indent - open_.back().indent) <= INDENT_STEP) open_.pop_back();
        const std::size_t column = open_.empty() ? 0 : open_.back().content;
        open_.push_back({indent, column + marker.size()});
        new_list_ = column == 0 && root_ != kind;
        if (column == 0) root_ = kind;
        return std::string(column, ' ') + marker;
    }
    void reset() {
        open_.clear();
        root_ = Kind::paragraph;
    }
    bool new_list() const { return new_list_; }

private:
    struct Level {
        float indent;
        std::size_t content;
    };
    std::vector<Level> open_;
    Kind root_ = Kind::paragraph;
    bool new_list_ = false;
};

// Two pieces of inline Markdown as one word: emphasis closed at the end of the first and
// opened again at the start of the second runs on.
std::string glue(const std::string& a, const std::string& b) {
    for (const std::string_view marker : {"**", "*"})
        if (a.ends_with(marker) && b.starts_with(marker))
            return a.substr(0, a.size() - marker.size()) + b.substr(marker.size());
    return a + b;
}

// A cell's lines: those that wrapped joined as running text, separate values (amounts
// stacked in one cell) on lines of their own.
Cell cell_markdown(const TableCell& cell, const Vocabulary& words) {
    std::string out;
    std::vector<std::string> value;
    const auto flush = [&] {
        if (value.empty()) return;
        out += (out.empty() ? "" : "<br>") + join_texts(value, words);
        value.clear();
    };
    for (const CellLine& line : cell) {
        if (line.join == CellLine::Join::value) flush();
        std::string md = line_markdown(line.text, line.spans);
        if (line.join == CellLine::Join::word && !value.empty())
            value.back() = glue(value.back(), md);
        else
            value.push_back(std::move(md));
    }
    flush();
    return out;
}

std::string table_markdown(const Block& table, const Vocabulary& words) {
    std::vector<std::vector<Cell>> rows;
    for (const std::vector<TableCell>& row : table.rows) {
        rows.emplace_back();
        for (const TableCell& cell : row) rows.back().push_back(cell_markdown(cell, words));
    }
    const std::vector<Cell> header = std::move(rows.front());
    rows.erase(rows.begin());
    return gfm_table(header, rows);
}

// An item's Markdown as far as the item alone decides it, so that items can be made on
// several threads; a list item (`list_item`) still lacks its marker and indentation,
// which depend on the items before it.
Part render_alone(const Item& item, const Headings& h, const Vocabulary& words) {
    if (item.block != nullptr) {
        if (item.block->kind == Block::Kind::table) return {table_markdown(*item.block, words)};
        if (item.block->kind == Block::Kind::recognised) return {item.block->markdown};
        return {item.block->image_target.empty() ? "" : gfm::image(item.block->image_target)};
    }
    const Segment& seg = item.seg;
    if (seg.kind == Kind::code) {
        std::vector<std::string> lines;
        for (const TextLine* l : seg.lines) lines.push_back(l->text);
        return {gfm::code_fence(join(lines, "\n"))};
    }
    const std::string text = heading_text(seg, words);
    if (const int level = heading_level(h, seg, text); level > 0) return {heading(level, text)};
    std::string md = segment_markdown(seg, words);
    if (seg.kind == Kind::bullet || seg.kind == Kind::numbered) return {std::move(md), true};
    return {gfm::escape_line_start(md)};
}

// The item in its place: a list item nested under the list items before it; anything
// else closes the lists.
Part place(const Item& item, Part part, ListNesting& lists) {
    if (!part.list_item) {
        lists.reset();
        return part;
    }
    const Segment& seg = item.seg;
    const std::string marker = seg.kind == Kind::bullet ? "- " : seg.number + ". ";
    part.text = lists.prefix(seg.indent, marker, seg.kind) + part.text;
    part.new_list = lists.new_list();
    return part;
}

std::string join_parts(const std::vector<Part>& parts) {
    std::string out;
    std::size_t size = 0;
    for (const Part& part : parts) size += part.text.size() + 2;
    out.reserve(size);
    bool previous_item = false;
    for (const Part& part : parts) {
        if (part.text.empty()) continue;
        if (!out.empty()) out += part.list_item && previous_item && !part.new_list ? "\n" : "\n\n";
        out += part.text;
        previous_item = part.list_item;
    }
    return out;
}

// The page-foot notes as definitions for the end of the document, each number once.
std::vector<std::string> note_definitions(const std::vector<Page>& pages, const Vocabulary& words) {
    std::vector<std::string> out;
    std::set<int> seen;
    for (const Page& page : pages)
        for (const Note& note : page.notes) {
            if (!seen.insert(note.number).second) continue;
            std::vector<std::string> texts;
            for (const TextLine& line : note.lines) texts.push_back(line_markdown(line));
            out.push_back(gfm::footnote_definition(note.number, join_texts(texts, words)));
        }
    return out;
}

// Picture links relative to the Markdown file, as a reader of it finds them.
void link_pictures_from(const fs::path& md_path, std::vector<Page>& pages) {
    for (Page& page : pages)
        for (Block& block : page.blocks)
            if (!block.image_target.empty())
                block.image_target = relative_asset_path(md_path, path_from_utf8(block.image_target));
}

// Runs `step` on every page on the job's threads: such steps look at one page only.
template <class Step>
void each_page(std::vector<Page>& pages, const WorkOptions& work, Step step) {
    const auto on_one_thread = [&] {
        return [&](std::size_t i) {
            step(pages[i]);
            return true;  // the pages themselves are the result
        };
    };
    run_ordered(pages.size(), work, on_one_thread, [](std::size_t, bool) {});
}

}  // namespace

float body_font_size(const std::vector<Page>& pages) {
    std::map<float, std::size_t> chars;
    for (const Page& page : pages)
        for (const Block& block : page.blocks)
            for (const TextLine& line : block.lines) chars[half_points(line.size)] += line.text.size();
    const auto most = std::max_element(chars.begin(), chars.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return most == chars.end() ? 0.0f : most->first;
}

std::string pdf_file_to_markdown(const PdfDocument& pdf, const Options& options) {
    if (options.write_images && to_lower(options.image_format) != "png")
        throw ImageOptionsRejected("Solo se pueden extraer imágenes en formato PNG.");
    WorkOptions work = options.work;
    // The engine answers only to the flag it is handed: it cannot see this thread's.
    if (work.stop == nullptr) work.stop = stop_flag();
    std::vector<Page> pages = pdf.read_pages({options.write_images, options.image_folder}, work);
    for (const Page& page : pages)
        if (!page.unreadable.empty() && options.progress)
            options.progress(unreadable_page_note(page.number, page.unreadable));
    if (options.recognise_page) recognise_scanned_pages(pages, options.recognise_page);
    // The document is free once its pages are read and recognised, and laying them out
    // asks nothing of it: its bookmarks are read meanwhile (in a document with many, a
    // tenth of what is left to do).
    std::future<std::vector<OutlineEntry>> outline =
        std::async(std::launch::async, [&pdf] { return pdf.outline(); });
    drop_repeated_images(pages);
    drop_numbered_running_heads(pages);
    each_page(pages, work, [](Page& page) {
        set_apart_listings(page);
        lift_tables(page);
    });
    drop_furniture(pages);
    each_page(pages, work, [](Page& page) {
        take_footnotes(page);
        order_blocks(page);
    });
    join_continued_tables(pages);
    if (!options.link_from.empty()) link_pictures_from(options.link_from, pages);
    return render_markdown(pages, outline.get(), work);
}

std::string pdf_file_to_markdown(const fs::path& pdf, const Options& options) {
    return pdf_file_to_markdown(*open_pdf(pdf), options);
}

std::string render_markdown(const std::vector<Page>& pages, const std::vector<OutlineEntry>& outline,
                            const WorkOptions& work) {
    const Vocabulary words = vocabulary(pages);
    const std::vector<Item> items = flow(pages);
    const Headings h = heading_levels(items, outline, body_font_size(pages), words);
    std::vector<Part> parts(items.size());
    for_each_index(items.size(), work, [&](std::size_t i) { parts[i] = render_alone(items[i], h, words); });
    ListNesting lists;
    for (std::size_t i = 0; i < items.size(); ++i) parts[i] = place(items[i], std::move(parts[i]), lists);
    for (std::string& note : note_definitions(pages, words)) parts.push_back({std::move(note)});
    return join_parts(parts);
}

}  // namespace tolvane::pdf_md
