// The PDF engine's page reader: MuPDF's structured text cut into lines at wide gaps
// and put in reading order (right-to-left lines too), styles from the fonts, links,
// rules from the drawing paths, and the pictures written as PNG files.
#include "engines/pdf/pdf_pages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

#include "core/file_io.h"
#include "core/paths.h"
#include "core/readers/bidi.h"
#include "core/text.h"
#include "core/work_pool.h"
#include "engines/pdf/mupdf.h"
#include "engines/pdf/picture_samples.h"
#include "engines/pdf/png_write.h"

namespace tolvane::pdf_md {

namespace {

// Pictures smaller than this (in pixels or in points on the page) are decorations.
constexpr int MIN_IMAGE_PIXELS = 4;
constexpr float MIN_IMAGE_POINTS = 4.0f;
// Strokes thinner than this are rules; shorter ones are ignored.
constexpr float RULE_THICKNESS = 2.5f;
constexpr float MIN_RULE_LENGTH = 6.0f;

Box box_of(const fz_rect& r) { return {r.x0, r.y0, r.x1, r.y1}; }

// --- ruling lines, collected by a device that sees the page's paths ---

// Sees the page's paths for the rules and hands everything else to the structured-text
// device, so that one run of the page's content serves both. The text device takes no
// paths, but it must see the clips, groups and masks: it cuts shadings to the clip.
struct RuleDevice {
    fz_device super;
    std::vector<Box>* rules;
    fz_device* text;
};

// A device call made again on the text device through MuPDF's own entry point, which
// keeps that device's clip stack as it does ours.
template <class Call>
struct Forward;
template <class R, class... Args>
struct Forward<R (*)(fz_context*, fz_device*, Args...)> {
    template <auto Call>
    static R to_text(fz_context* ctx, fz_device* dev, Args... args) {
        return Call(ctx, reinterpret_cast<RuleDevice*>(dev)->text, args...);
    }
};
template <auto Call>
constexpr auto to_text = Forward<decltype(Call)>::template to_text<Call>;

struct PathWalk {
    fz_matrix ctm;
    fz_point start, current;
    std::vector<Box>* rules;
};

void add_rule(std::vector<Box>& rules, fz_point a, fz_point b) {
    // A C++ exception must not unwind through MuPDF, so allocation failures end here.
    try {
        if (std::fabs(a.y - b.y) < 1 && std::fabs(a.x - b.x) >= MIN_RULE_LENGTH)
            rules.push_back({std::min(a.x, b.x), a.y - 0.5f, std::max(a.x, b.x), a.y + 0.5f});
        else if (std::fabs(a.x - b.x) < 1 && std::fabs(a.y - b.y) >= MIN_RULE_LENGTH)
            rules.push_back({a.x - 0.5f, std::min(a.y, b.y), a.x + 0.5f, std::max(a.y, b.y)});
    } catch (...) {
    }
}

void walk_move(fz_context*, void* arg, float x, float y) {
    auto* w = static_cast<PathWalk*>(arg);
    w->start = w->current = fz_transform_point_xy(x, y, w->ctm);
}
void walk_line(fz_context*, void* arg, float x, float y) {
    auto* w = static_cast<PathWalk*>(arg);
    const fz_point p = fz_transform_point_xy(x, y, w->ctm);
    add_rule(*w->rules, w->current, p);
    w->current = p;
}
void walk_curve(fz_context*, void* arg, float, float, float, float, float x3, float y3) {
    auto* w = static_cast<PathWalk*>(arg);
    w->current = fz_transform_point_xy(x3, y3, w->ctm);
}
void walk_close(fz_context*, void* arg) {
    auto* w = static_cast<PathWalk*>(arg);
    add_rule(*w->rules, w->current, w->start);
    w->current = w->start;
}
void walk_rect(fz_context*, void* arg, float x0, float y0, float x1, float y1) {
    auto* w = static_cast<PathWalk*>(arg);
    const fz_point a = fz_transform_point_xy(x0, y0, w->ctm), b = fz_transform_point_xy(x1, y0, w->ctm);
    const fz_point c = fz_transform_point_xy(x1, y1, w->ctm), d = fz_transform_point_xy(x0, y1, w->ctm);
    add_rule(*w->rules, a, b);
    add_rule(*w->rules, b, c);
    add_rule(*w->rules, c, d);
    add_rule(*w->rules, d, a);
    w->start = w->current = a;
}

void stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state*, fz_matrix ctm,
                 fz_colorspace*, const float*, float, fz_color_params) {
    static const fz_path_walker walker = {walk_move, walk_line, walk_curve, walk_close,
                                          nullptr,   nullptr,   nullptr,    walk_rect};
    PathWalk walk{ctm, {0, 0}, {0, 0}, reinterpret_cast<RuleDevice*>(dev)->rules};
    fz_walk_path(ctx, path, &walker, &walk);
}

// Filled paths count only when they are thin bars: many producers draw rules that way.
void fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm, fz_colorspace*,
               const float*, float, fz_color_params) {
    const fz_rect r = fz_bound_path(ctx, path, nullptr, ctm);
    const float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
    std::vector<Box>& rules = *reinterpret_cast<RuleDevice*>(dev)->rules;
    if (r.y1 - r.y0 < RULE_THICKNESS)
        add_rule(rules, {r.x0, cy}, {r.x1, cy});
    else if (r.x1 - r.x0 < RULE_THICKNESS)
        add_rule(rules, {cx, r.y0}, {cx, r.y1});
}

// A device that collects the rules into `rules` and passes text and pictures on to
// `text`, which must outlive it.
mupdf::Device rule_device(fz_context* ctx, fz_device* text, std::vector<Box>& rules) {
    return {ctx, mupdf::guarded(ctx, [&] {
                auto* d = fz_new_derived_device(ctx, RuleDevice);
                d->super.hints = text->hints;  // what the text device ignores need not be loaded
                d->super.fill_path = fill_path;
                d->super.stroke_path = stroke_path;
                d->super.fill_text = to_text<fz_fill_text>;
                d->super.stroke_text = to_text<fz_stroke_text>;
                d->super.clip_text = to_text<fz_clip_text>;
                d->super.clip_stroke_text = to_text<fz_clip_stroke_text>;
                d->super.ignore_text = to_text<fz_ignore_text>;
                d->super.clip_path = to_text<fz_clip_path>;
                d->super.clip_stroke_path = to_text<fz_clip_stroke_path>;
                d->super.pop_clip = to_text<fz_pop_clip>;
                d->super.fill_shade = to_text<fz_fill_shade>;
                d->super.fill_image = to_text<fz_fill_image>;
                d->super.fill_image_mask = to_text<fz_fill_image_mask>;
                d->super.clip_image_mask = to_text<fz_clip_image_mask>;
                d->super.begin_mask = to_text<fz_begin_mask>;
                d->super.end_mask = to_text<fz_end_mask>;
                d->super.begin_group = to_text<fz_begin_group>;
                d->super.end_group = to_text<fz_end_group>;
                d->super.begin_tile = to_text<fz_begin_tile_id>;
                d->super.end_tile = to_text<fz_end_tile>;
                d->super.render_flags = to_text<fz_render_flags>;
                d->super.set_default_colorspaces = to_text<fz_set_default_colorspaces>;
                d->super.begin_layer = to_text<fz_begin_layer>;
                d->super.end_layer = to_text<fz_end_layer>;
                d->super.close_device = to_text<fz_close_device>;
                d->rules = &rules;
                d->text = text;
                return &d->super;
            })};
}

// --- links ---

struct LinkArea {
    Box box;
    std::string uri;
};

std::vector<LinkArea> external_links(fz_context* c, const mupdf::Page& page) {
    fz_link* links = mupdf::guarded(c, [&] { return fz_load_links(c, page.get()); });
    std::vector<LinkArea> out;
    for (fz_link* l = links; l != nullptr; l = l->next)
        if (l->uri != nullptr && fz_is_external_link(c, l->uri)) out.push_back({box_of(l->rect), l->uri});
    fz_drop_link(c, links);
    return out;
}

bool overlaps(const Box& a, const Box& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

// --- lines: plain text, styled spans, and the style facts the layout needs ---

struct Style {
    bool bold = false, italic = false, mono = false;
    int link = -1;
    bool raised = false;
    bool operator==(const Style&) const = default;
};

struct Run {
    Style style;
    std::string text;
};

bool name_has(const char* name, const char* part) {
    return name != nullptr && std::strstr(name, part) != nullptr;
}

Style font_style(fz_context* c, fz_font* font) {
    const char* name = fz_font_name(c, font);
    Style s;
    s.bold = fz_font_is_bold(c, font) || name_has(name, "Bold") || name_has(name, "Black") ||
             name_has(name, "Heavy");
    s.italic = fz_font_is_italic(c, font) || name_has(name, "Italic") || name_has(name, "Oblique");
    s.mono = fz_font_is_monospaced(c, font) || name_has(name, "Mono") || name_has(name, "Courier") ||
             name_has(name, "Consolas");
    return s;
}

// The line's runs as spans, with the spaces at either end of the line dropped.
std::vector<Span> spans_of(std::vector<Run>& runs, const std::vector<LinkArea>& links) {
    std::vector<Span> out;
    for (Run& run : runs) {
        out.push_back(
            {std::move(run.text), run.style.bold, run.style.italic, run.style.mono, {}, run.style.raised});
        if (run.style.link >= 0) out.back().link = links[static_cast<std::size_t>(run.style.link)].uri;
    }
    while (!out.empty() && out.front().text.find_first_not_of(' ') == std::string::npos)
        out.erase(out.begin());
    while (!out.empty() && out.back().text.find_first_not_of(' ') == std::string::npos) out.pop_back();
    if (out.empty()) return out;
    out.front().text.erase(0, out.front().text.find_first_not_of(' '));
    out.back().text.erase(out.back().text.find_last_not_of(' ') + 1);
    return out;
}

int link_at(const fz_stext_char& ch, const std::vector<const LinkArea*>& near,
            const std::vector<LinkArea>& all) {
    const float x = (ch.quad.ll.x + ch.quad.lr.x) / 2, y = (ch.quad.ul.y + ch.quad.ll.y) / 2;
    for (const LinkArea* l : near)
        if (x >= l->box.x0 && x <= l->box.x1 && y >= l->box.y0 && y <= l->box.y1)
            return static_cast<int>(l - all.data());
    return -1;
}

// The size most characters of a line use, counted without a map: a line has few sizes.
class SizeTally {
public:
    void add(float size) {
        for (auto& [s, n] : counts_)
            if (s == size) return void(++n);
        counts_.emplace_back(size, 1);
    }
    float most() const {
        const auto it = std::max_element(counts_.begin(), counts_.end(),
                                         [](const auto& a, const auto& b) { return a.second < b.second; });
        return it == counts_.end() ? 0 : it->first;
    }

private:
    std::vector<std::pair<float, std::size_t>> counts_;
};

// The characters of a structured-text line in the order MuPDF keeps them.
class ChainIterator {
public:
    explicit ChainIterator(const fz_stext_char* ch = nullptr) : ch_(ch) {}
    const fz_stext_char* operator*() const { return ch_; }
    ChainIterator& operator++() {
        ch_ = ch_->next;
        return *this;
    }
    bool operator==(const ChainIterator&) const = default;

private:
    const fz_stext_char* ch_;
};

// Characters that are no text: bidi controls only steer the display of the others.
bool shows_nothing(const fz_stext_char& ch) {
    return ch.c <= 0 || bidi::control(static_cast<char32_t>(ch.c));
}

// A character set smaller than the line's text and raised above its baseline (a note
// mark, an exponent); `line` is the size and baseline most of the line's text uses.
constexpr float RAISED_SIZE = 0.85f, RAISED_SHIFT = 0.2f;
bool raised(const fz_stext_char& ch, std::pair<float, float> line) {
    return ch.size < RAISED_SIZE * line.first && line.second - ch.origin.y > RAISED_SHIFT * line.first;
}

// The size and the baseline of the line's largest characters, which carry its text.
template <class It>
std::pair<float, float> main_size_and_baseline(It first, It end) {
    std::pair<float, float> out{0, 0};
    for (It it = first; it != end; ++it)
        if ((*it)->c != ' ' && (*it)->size > out.first) out = {(*it)->size, (*it)->origin.y};
    return out;
}

// The characters [first, end) of a structured-text line, read as one line.
template <class It>
TextLine read_line(fz_context* c, It first, It end, const std::vector<LinkArea>& links) {
    TextLine out;
    fz_rect box = fz_empty_rect;
    for (It it = first; it != end; ++it)
        if ((*it)->c != ' ' && !shows_nothing(**it)) box = fz_union_rect(box, fz_rect_from_quad((*it)->quad));
    out.bbox = box_of(box);
    std::vector<const LinkArea*> near;
    for (const LinkArea& l : links)
        if (overlaps(l.box, out.bbox)) near.push_back(&l);
    SizeTally sizes;
    std::vector<Run> runs;
    fz_font* last_font = nullptr;
    Style font{};
    std::size_t visible = 0, bold = 0, mono = 0;
    std::string raw;
    const std::pair<float, float> main = main_size_and_baseline(first, end);
    for (It it = first; it != end; ++it) {
        const fz_stext_char* ch = *it;
        if (shows_nothing(*ch)) continue;
        if (ch->font != last_font) font = font_style(c, last_font = ch->font);
        Style style = font;
        style.link = near.empty() ? -1 : link_at(*ch, near, links);
        style.raised = raised(*ch, main);
        const std::size_t from = raw.size();
        append_utf8(raw, static_cast<char32_t>(ch->c));
        if (ch->c != ' ') {
            ++visible;
            bold += style.bold;
            mono += style.mono;
            sizes.add(ch->size);
        } else if (!runs.empty()) {
            style = runs.back().style;  // spaces never split a run
        }
        if (runs.empty() || !(runs.back().style == style)) runs.push_back({style, {}});
        runs.back().text.append(raw, from, std::string::npos);
    }
    out.text = std::string(trim(raw));
    out.broke_at_space = !raw.empty() && raw.back() == ' ';
    out.bold = visible > 0 && bold == visible;
    out.mono = visible > 0 && mono == visible;
    out.spans = spans_of(runs, links);
    out.size = sizes.most();
    return out;
}

// MuPDF keeps text on one baseline in one line even across table columns; a gap wider
// than this many font sizes ends a line.
constexpr float GAP_SIZES = 1.2f;

// The first character after a wide gap that follows `start`, or `end`.
template <class It>
It wide_gap_after(It start, It end) {
    float right = -1e9f;
    for (It it = start; it != end; ++it) {
        const fz_stext_char* ch = *it;
        if (ch->c == ' ') continue;
        const fz_rect r = fz_rect_from_quad(ch->quad);
        if (it != start && right > -1e9f && r.x0 - right > GAP_SIZES * ch->size) return it;
        right = std::max(right, r.x1);
    }
    return end;
}

// The line's pieces between wide gaps, in the order [first, end) holds the characters.
template <class It>
void read_pieces(fz_context* c, It first, It end, const std::vector<LinkArea>& links,
                 std::vector<TextLine>& out) {
    while (first != end) {
        const It gap = wide_gap_after(first, end);
        TextLine read = read_line(c, first, gap, links);
        if (!read.text.empty()) out.push_back(std::move(read));
        first = gap;
    }
}

bool has_right_to_left(const fz_stext_line& line) {
    for (const fz_stext_char* ch = line.first_char; ch != nullptr; ch = ch->next)
        if (bidi::right_to_left(static_cast<char32_t>(ch->c))) return true;
    return false;
}

using Glyph = std::vector<const fz_stext_char*>;

// The characters of a line grouped by the glyph that drew them: a ligature gives its
// characters one box, or the box to the first and none to the rest.
std::vector<Glyph> glyphs_of(const fz_stext_line& line) {
    std::vector<Glyph> glyphs;
    for (const fz_stext_char* ch = line.first_char; ch != nullptr; ch = ch->next) {
        const bool same =
            !glyphs.empty() && (std::memcmp(&ch->quad, &glyphs.back().front()->quad, sizeof ch->quad) == 0 ||
                                ch->quad.lr.x - ch->quad.ll.x < 0.01f);
        if (!same) glyphs.emplace_back();
        glyphs.back().push_back(ch);
    }
    return glyphs;
}

// Whether the PDF holds the line in reading order already. Engines that write it so
// draw each right-to-left glyph left of the one before, or spread a word's characters
// over one glyph and mark the run with bidi embeddings, which display order never needs.
bool stored_in_reading_order(const std::vector<Glyph>& glyphs) {
    int leftwards = 0, rightwards = 0;
    const fz_stext_char* prev = nullptr;
    for (const Glyph& g : glyphs) {
        if (std::any_of(g.begin(), g.end(),
                        [](const fz_stext_char* ch) { return bidi::control(static_cast<char32_t>(ch->c)); }))
            return true;
        const fz_stext_char* ch = g.front();
        if (!bidi::right_to_left(static_cast<char32_t>(ch->c))) {
            prev = nullptr;
            continue;
        }
        if (prev != nullptr) {
            const float step = ch->quad.ll.x - prev->quad.ll.x;
            leftwards += step < -0.01f;
            rightwards += step > 0.01f;
        }
        prev = ch;
    }
    return leftwards > rightwards;
}

// A line held in reading order: cut at wide gaps like any line (a gap is found from the
// glyphs' places, left to right), each piece keeping the PDF's order, and the pieces
// in the order the PDF reaches them.
void read_stored_order(fz_context* c, const std::vector<Glyph>& glyphs, const std::vector<LinkArea>& links,
                       std::vector<TextLine>& out) {
    std::vector<std::size_t> by_x(glyphs.size());
    for (std::size_t i = 0; i < by_x.size(); ++i) by_x[i] = i;
    std::stable_sort(by_x.begin(), by_x.end(), [&](std::size_t a, std::size_t b) {
        return glyphs[a].front()->quad.ll.x < glyphs[b].front()->quad.ll.x;
    });
    std::vector<std::size_t> piece_of(glyphs.size());
    std::size_t pieces = 1;
    float right = -1e9f;
    for (const std::size_t i : by_x) {
        const fz_stext_char* ch = glyphs[i].front();
        if (ch->c != ' ' && !shows_nothing(*ch)) {
            const fz_rect r = fz_rect_from_quad(ch->quad);
            if (right > -1e9f && r.x0 - right > GAP_SIZES * ch->size) ++pieces;
            right = std::max(right, r.x1);
        }
        piece_of[i] = pieces - 1;
    }
    std::vector<std::vector<const fz_stext_char*>> chars(pieces);
    std::vector<std::size_t> reached;  // pieces in the order the PDF reaches them
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        std::vector<const fz_stext_char*>& piece = chars[piece_of[i]];
        if (piece.empty()) reached.push_back(piece_of[i]);
        piece.insert(piece.end(), glyphs[i].begin(), glyphs[i].end());
    }
    for (const std::size_t p : reached)
        if (TextLine read = read_line(c, chars[p].begin(), chars[p].end(), links); !read.text.empty())
            out.push_back(std::move(read));
}

// Hebrew and Arabic lines drawn in display order, often word by word from right to
// left: the glyphs are sorted left to right, cut at wide gaps like any line, and each
// piece is read in reading order. Lines the PDF holds in reading order keep it.
void read_right_to_left(fz_context* c, const fz_stext_line& line, const std::vector<LinkArea>& links,
                        std::vector<TextLine>& out) {
    std::vector<Glyph> glyphs = glyphs_of(line);
    if (stored_in_reading_order(glyphs)) return read_stored_order(c, glyphs, links, out);
    std::stable_sort(glyphs.begin(), glyphs.end(), [](const Glyph& a, const Glyph& b) {
        return a.front()->quad.ll.x < b.front()->quad.ll.x;
    });
    // Words drawn one by one from the right often come without space characters.
    std::deque<fz_stext_char> spaces;
    std::vector<const fz_stext_char*> leaders;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const fz_stext_char* ch = glyphs[i].front();
        if (const fz_stext_char* prev = i > 0 ? leaders.back() : nullptr;
            prev != nullptr && prev->c != ' ' && ch->c != ' ' &&
            ch->quad.ll.x - prev->quad.lr.x > 0.15f * ch->size) {
            fz_stext_char& space = spaces.emplace_back(*prev);
            space.c = ' ';
            space.quad.ll.x = space.quad.ul.x = prev->quad.lr.x;
            space.quad.lr.x = space.quad.ur.x = ch->quad.ll.x;
            glyphs.insert(glyphs.begin() + static_cast<std::ptrdiff_t>(i), Glyph{&space});
            leaders.push_back(&space);
            continue;  // the same glyph again, now after its space
        }
        leaders.push_back(ch);
    }
    for (auto first = leaders.begin(); first != leaders.end();) {
        const auto gap = wide_gap_after(first, leaders.end());
        std::vector<char32_t> shown;
        for (auto it = first; it != gap; ++it) shown.push_back(static_cast<char32_t>((*it)->c));
        std::vector<const fz_stext_char*> piece;
        for (const std::size_t i : bidi::reading_order(shown)) {
            const Glyph& g = glyphs[static_cast<std::size_t>(first - leaders.begin()) + i];
            piece.insert(piece.end(), g.begin(), g.end());
        }
        if (TextLine read = read_line(c, piece.begin(), piece.end(), links); !read.text.empty())
            out.push_back(std::move(read));
        first = gap;
    }
}

Block read_text_block(fz_context* c, const fz_stext_block& block, const std::vector<LinkArea>& links) {
    Block out;
    out.bbox = box_of(block.bbox);
    for (const fz_stext_line* line = block.u.t.first_line; line != nullptr; line = line->next) {
        if (has_right_to_left(*line))
            read_right_to_left(c, *line, links, out.lines);
        else
            read_pieces(c, ChainIterator(line->first_char), ChainIterator(), links, out.lines);
    }
    return out;
}

// --- images ---

// What a picture shows: its decoded samples and their shape, so that one picture drawn
// again is told from another that only takes the same place.
std::uint64_t pixel_hash(fz_context* c, fz_pixmap* p) {
    const int width = fz_pixmap_width(c, p), height = fz_pixmap_height(c, p);
    const std::string_view samples(
        reinterpret_cast<const char*>(fz_pixmap_samples(c, p)),
        static_cast<std::size_t>(fz_pixmap_stride(c, p)) * static_cast<std::size_t>(height));
    const std::string shape = std::to_string(width) + "x" + std::to_string(height) + "x" +
                              std::to_string(fz_pixmap_components(c, p));
    return std::hash<std::string_view>{}(samples)*31 + std::hash<std::string>{}(shape);
}

// A few kilobytes of a PDF can describe a picture of gigabytes. Above this many pixels
// MuPDF is asked for the picture drawn smaller, which it decodes halving rows and
// columns as they come (never holding the whole bitmap); halving lands between a
// quarter of the limit and the limit.
constexpr double MAX_PICTURE_PIXELS = 100e6;

fz_pixmap* decode_within_limit(fz_context* c, fz_image* image) {
    const double pixels = static_cast<double>(image->w) * image->h;
    if (pixels <= MAX_PICTURE_PIXELS)
        return fz_get_pixmap_from_image(c, image, nullptr, nullptr, nullptr, nullptr);
    const double scale = std::sqrt(MAX_PICTURE_PIXELS / pixels) / 2;
    fz_matrix drawn = fz_scale(static_cast<float>(image->w * scale), static_cast<float>(image->h * scale));
    return fz_get_pixmap_from_image(c, image, nullptr, &drawn, nullptr, nullptr);
}

// Writes the image as PNG from grey or RGB samples (other colour spaces are converted)
// and returns the hash of its decoded pixels. Opaque pictures take the fast encoder;
// others (transparent ones above all) go through MuPDF's writer, which undoes MuPDF's
// premultiplied alpha.
std::uint64_t save_png(fz_context* c, fz_image* image, const fs::path& file) {
    mupdf::Pixmap pix(c, mupdf::guarded(c, [&] { return decode_within_limit(c, image); }));
    const std::uint64_t hash = pixel_hash(c, pix.get());
    fz_colorspace* cs = fz_pixmap_colorspace(c, pix.get());
    if (cs == nullptr || !(fz_colorspace_is_gray(c, cs) || fz_colorspace_is_rgb(c, cs))) {
        pix = mupdf::Pixmap(c, mupdf::guarded(c, [&] {
                                return fz_convert_pixmap(c, pix.get(), fz_device_rgb(c), nullptr, nullptr,
                                                         fz_default_color_params, 1);
                            }));
    }
    fz_pixmap* p = pix.get();
    const int channels = fz_pixmap_components(c, p);
    if (!fz_pixmap_alpha(c, p) && (channels == 1 || channels == 3)) {
        const Raster raster{fz_pixmap_samples(c, p), fz_pixmap_width(c, p), fz_pixmap_height(c, p), channels,
                            fz_pixmap_stride(c, p)};
        write_file_replacing(file, encode_png_fast(raster), LinkPolicy::refuse);
        return hash;
    }
    refuse_link(file);  // MuPDF opens the file itself, following links
    const std::string name = path_to_utf8(file);
    mupdf::guarded(c, [&] { fz_save_pixmap_as_png(c, p, name.c_str()); });
    return hash;
}

// The hash of a written picture's pixels; none when MuPDF could not decode it, and the
// picture is dropped: the page's text is still worth having.
std::optional<std::uint64_t> write_picture(fz_context* c, fz_image* image, const fs::path& file) {
    try {
        return save_png(c, image, file);
    } catch (const PdfReadError&) {
        return std::nullopt;
    }
}

// The same, from an image of `c` made of the samples.
std::optional<std::uint64_t> write_picture(fz_context* c, const mupdf::PictureSamples& samples,
                                           const fs::path& file) {
    try {
        const mupdf::Image image = mupdf::image_from_samples(c, samples);
        return save_png(c, image.get(), file);
    } catch (const PdfReadError&) {
        return std::nullopt;
    }
}

// A picture decoded from the document's own image stays in MuPDF's store as long as the
// image does, and the document keeps its images: the store fills with pictures already
// written, and each new one costs an eviction and fresh memory (a tenth of a page
// thread's time). Decoded from an image of its own made of the same compressed samples,
// which goes once written, it leaves nothing behind.
std::optional<std::uint64_t> write_picture_in_place(fz_context* c, fz_image* image, const fs::path& file) {
    if (const auto samples = mupdf::picture_samples(c, image)) return write_picture(c, *samples, file);
    return write_picture(c, image, file);
}

void set_written(Block& block, const fs::path& file, std::optional<std::uint64_t> hash) {
    if (!hash) return;
    block.image_hash = *hash;
    block.image_target = generic_utf8(file);
}

bool is_decoration(const fz_stext_block& block) {
    const fz_image* image = block.u.i.image;
    return image->w < MIN_IMAGE_PIXELS || image->h < MIN_IMAGE_PIXELS ||
           block.bbox.x1 - block.bbox.x0 < MIN_IMAGE_POINTS ||
           block.bbox.y1 - block.bbox.y0 < MIN_IMAGE_POINTS;
}

// The pictures worth writing, in the order of the page's blocks.
template <class Visit>
void for_each_picture(const fz_stext_page& text, Visit visit) {
    for (const fz_stext_block* b = text.first_block; b != nullptr; b = b->next)
        if (b->type == FZ_STEXT_BLOCK_IMAGE && !is_decoration(*b)) visit(*b);
}

fs::path picture_file(const ReadOptions& options, int page, std::size_t picture) {
    return options.image_folder /
           ("page" + std::to_string(page) + "_image_" + std::to_string(picture + 1) + ".png");
}

// --- pages ---

// A page as MuPDF's interpretation of its content leaves it: the structured text (with
// the pictures), the links and the rules, before its text is read into lines and its
// pictures written. Its objects belong to the context that scanned it.
struct Scan {
    Page page;  // number, size and rules
    std::vector<LinkArea> links;
    mupdf::StextPage text;
};

Scan scan_page(const mupdf::Context& ctx, const mupdf::Document& doc, int index, const ReadOptions& options) {
    fz_context* c = ctx.get();
    const mupdf::Page page = mupdf::load_page(ctx, doc, index);
    fz_rect bounds{};
    mupdf::guarded(c, [&] { bounds = fz_bound_page(c, page.get()); });
    fz_stext_options stext{};
    stext.flags = FZ_STEXT_MEDIABOX_CLIP | (options.write_images ? FZ_STEXT_PRESERVE_IMAGES : 0);
    Scan out{{}, {}, {c, mupdf::guarded(c, [&] { return fz_new_stext_page(c, bounds); })}};
    {
        const mupdf::Device text_dev(
            c, mupdf::guarded(c, [&] { return fz_new_stext_device(c, out.text.get(), &stext); }));
        const mupdf::Device dev = rule_device(c, text_dev.get(), out.page.rules);
        mupdf::guarded(c, [&] {
            fz_run_page(c, page.get(), dev.get(), fz_identity, nullptr);
            fz_close_device(c, dev.get());
        });
    }
    out.page.number = index + 1;
    out.page.width = bounds.x1 - bounds.x0;
    out.page.height = bounds.y1 - bounds.y0;
    out.links = external_links(c, page);
    return out;
}

// The scan's blocks read into its page. `write(block, file)` writes a picture and gives
// the hash of its pixels, none when it cannot be read. Reading the text calls MuPDF
// only for facts of its fonts, which any context may ask.
template <class Write>
Page read_blocks(fz_context* c, Scan& scan, const ReadOptions& options, Write write) {
    Page out = std::move(scan.page);
    std::size_t pictures = 0;
    for (const fz_stext_block* b = scan.text.get()->first_block; b != nullptr; b = b->next) {
        if (b->type == FZ_STEXT_BLOCK_IMAGE) {
            if (is_decoration(*b)) continue;
            Block block;
            block.kind = Block::Kind::image;
            block.bbox = box_of(b->bbox);
            const fs::path file = picture_file(options, out.number, pictures++);
            set_written(block, file, write(*b, file));
            out.blocks.push_back(std::move(block));
        } else if (Block block = read_text_block(c, *b, scan.links); !block.lines.empty()) {
            out.blocks.push_back(std::move(block));
        }
    }
    return out;
}

Page read_page(const mupdf::Context& ctx, const mupdf::Document& doc, int index, const ReadOptions& options) {
    Scan scan = scan_page(ctx, doc, index, options);
    fz_context* c = ctx.get();
    return read_blocks(c, scan, options, [c](const fz_stext_block& block, const fs::path& file) {
        return write_picture_in_place(c, block.u.i.image, file);
    });
}

// MuPDF's interpretation of a page's content takes most of the time of reading it;
// reading the text it leaves into lines and decoding, encoding and writing the pictures
// take the rest. With one page thread, that thread only scans the pages and a second
// one (a second core) finishes them, in the order they came, so that output and failures
// are those of reading each page whole. The scans stay the page thread's: it drops each
// once finished. The finishing thread reads them and writes most pictures from their
// samples in a context of its own: a context sharing the page thread's store would make
// both take its locks on nearly every allocation, a tenth of the page thread's time.
class PageFinisher {
public:
    PageFinisher(const mupdf::Context& base, const ReadOptions& options) : base_(base), options_(options) {}
    ~PageFinisher() {
        {
            const std::lock_guard lock(mutex_);
            closing_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    PageFinisher(const PageFinisher&) = delete;
    PageFinisher& operator=(const PageFinisher&) = delete;

    // Hands over the scan of page `index`; called on the thread whose context `base` is.
    void add(std::size_t index, Scan scan) {
        if (!thread_.joinable()) thread_ = std::jthread([this] { run(); });
        Job job{index, std::move(scan)};
        for_each_picture(*job.scan.text.get(), [&](const fz_stext_block& block) {
            const auto& samples =
                job.pictures.emplace_back(mupdf::picture_samples(base_.get(), block.u.i.image));
            if (!samples && !shared_) shared_.emplace(base_);  // before the thread can need it
        });
        std::unique_lock lock(mutex_);
        // Scans waiting to be finished hold their pages' text and pictures.
        done_.wait(lock, [&] { return jobs_.size() - ran_ < MAX_WAITING; });
        jobs_.push_back(std::move(job));
        lock.unlock();
        wake_.notify_all();
        drop_finished_scans();
    }

    // Puts the page of every scan added into `pages`, in the order they came; rethrows
    // the first failure.
    void settle(std::vector<Page>& pages) {
        std::unique_lock lock(mutex_);
        for (; taken_ < jobs_.size(); ++taken_) {
            Job& job = jobs_[taken_];
            done_.wait(lock, [&] { return job.done; });
            if (job.error) std::rethrow_exception(job.error);
            pages[job.index] = std::move(job.page);
        }
        lock.unlock();
        drop_finished_scans();
    }

private:
    static constexpr std::size_t MAX_WAITING = 32;

    struct Job {
        std::size_t index;
        Scan scan;
        // Each picture's samples; none: decoded from the scan's own image.
        std::vector<std::optional<mupdf::PictureSamples>> pictures{};
        Page page{};
        std::exception_ptr error{};
        bool done = false;
    };

    // The scans are the page thread's to drop, once the finishing thread is done with them.
    void drop_finished_scans() {
        std::vector<mupdf::StextPage> finished;
        {
            const std::lock_guard lock(mutex_);
            for (; dropped_ < ran_; ++dropped_) finished.push_back(std::move(jobs_[dropped_].scan.text));
        }
    }

    // The text is read with the page thread's context, which MuPDF asks nothing of here
    // but facts of fonts; the pictures are written in a context of this thread's own,
    // made with the first of them (making one costs more than a short document).
    Page finish(Job& job) {
        std::size_t next = 0;
        return read_blocks(base_.get(), job.scan, options_,
                           [&](const fz_stext_block& block, const fs::path& file) {
                               const auto& samples = job.pictures[next++];
                               if (!samples) return write_picture(shared_->get(), block.u.i.image, file);
                               if (!own_) own_.emplace();
                               return write_picture(own_->get(), *samples, file);
                           });
    }

    void run() {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [&] { return closing_ || ran_ < jobs_.size(); });
            if (closing_) return;
            Job& job = jobs_[ran_];  // stays in place while the deque grows at its end
            lock.unlock();
            try {
                job.page = finish(job);
            } catch (...) {
                job.error = std::current_exception();
            }
            lock.lock();
            job.done = true;
            ++ran_;
            done_.notify_all();
        }
    }

    const mupdf::Context& base_;
    const ReadOptions& options_;
    std::optional<mupdf::Context> own_;           // shares nothing with `base_`
    std::optional<mupdf::ClonedContext> shared_;  // for pictures not taken as samples
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<Job> jobs_;  // the scans of finished pages are dropped, the rest kept
    std::size_t ran_ = 0, taken_ = 0, dropped_ = 0;
    bool closing_ = false;
    std::jthread thread_;  // last: joined before the rest goes
};

void walk_outline(fz_context* c, fz_document* doc, fz_outline* node, int level,
                  std::vector<OutlineEntry>& out) {
    for (; node != nullptr; node = node->next) {
        if (node->title != nullptr) {
            const int page =
                mupdf::guarded(c, [&] { return fz_page_number_from_location(c, doc, node->page); });
            out.push_back({node->title, level, page + 1});
        }
        walk_outline(c, doc, node->down, level + 1, out);
    }
}

}  // namespace

std::vector<OutlineEntry> read_outline(const mupdf::OpenDocument& pdf) {
    fz_context* c = pdf.ctx().get();
    const mupdf::Document& doc = pdf.doc();
    fz_outline* root = nullptr;
    try {
        root = mupdf::guarded(c, [&] { return fz_load_outline(c, doc.get()); });
    } catch (const PdfReadError&) {
        return {};  // a broken outline only costs the levels it would have given
    }
    std::vector<OutlineEntry> out;
    try {
        walk_outline(c, doc.get(), root, 1, out);
    } catch (const PdfReadError&) {
        out.clear();
    }
    fz_drop_outline(c, root);
    return out;
}

std::vector<Page> read_pages(const mupdf::OpenDocument& pdf, const ReadOptions& options,
                             const WorkOptions& work) {
    std::vector<Page> pages(static_cast<std::size_t>(mupdf::page_count(pdf.ctx(), pdf.doc())));
    // With more page threads than one, every core already has pages to read whole.
    std::optional<PageFinisher> finisher;
    if (work.threads <= 1) finisher.emplace(pdf.ctx(), options);
    const auto read = [&options, &finisher](const mupdf::OpenDocument& d, std::size_t i) {
        try {
            if (!finisher) return read_page(d.ctx(), d.doc(), static_cast<int>(i), options);
            finisher->add(i, scan_page(d.ctx(), d.doc(), static_cast<int>(i), options));
            return Page{};  // until finished
        } catch (const PdfReadError& e) {
            // A damaged page tree or content stream costs that page, not the document.
            Page lost;
            lost.number = static_cast<int>(i) + 1;
            lost.unreadable = e.what();
            return lost;
        }
    };
    try {
        run_ordered(pages.size(), work, reader_per_thread(pdf, read),
                    [&](std::size_t i, Page page) { pages[i] = std::move(page); });
    } catch (...) {
        // A failure finishing an earlier page would have been met first.
        if (finisher) finisher->settle(pages);
        throw;
    }
    if (finisher) finisher->settle(pages);
    return pages;
}

}  // namespace tolvane::pdf_md
