/*
 * Converts a PDF in two phases: every page is first read into memory as blocks of text lines and
 * pictures, then the whole list is rendered. Reading must finish first, because body size and
 * heading sizes are measured over all pages before the level of any single line can be decided.
 * Text blocks are cut into segments twice by the same code, once to collect heading sizes and once
 * to render, so both passes judge a run of lines by the same rules. Pictures are written to disk
 * during reading; rendering only links to them.
 */
#include "core/readers/pdf_md.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>
#include <string_view>

#include "core/file_io.h"
#include "core/markdown_out.h"
#include "core/paths.h"
#include "core/readers/mupdf.h"
#include "core/readers/png_write.h"
#include "core/text.h"

namespace tolvane::pdf_md {

namespace {

// Text this much larger than the body is a heading candidate.
constexpr float kHeadingRatio = 1.15f;
// Longer runs of large text are display paragraphs, not headings.
constexpr std::size_t kMaxHeadingChars = 200;
// Counted on a finished segment, so a heading that wraps over three lines still qualifies and a
// fourth line makes it a paragraph.
constexpr std::size_t kMaxHeadingLines = 3;

// --- stage 1: page -> blocks ---

Box box_of(const fz_rect& r) { return {r.x0, r.y0, r.x1, r.y1}; }

// Reduces a line to one font size, the one most of its characters use, so a superscript or a
// single large initial does not change how the line is classed.
TextLine read_line(const fz_stext_line& line) {
    TextLine out;
    out.bbox = box_of(line.bbox);
    std::map<float, std::size_t> sizes;
    for (const fz_stext_char* ch = line.first_char; ch != nullptr; ch = ch->next) {
        if (ch->c <= 0) continue;
        append_utf8(out.text, static_cast<char32_t>(ch->c));
        ++sizes[ch->size];
    }
    // The map runs from small to large and max_element returns the first maximum, so a tie goes to
    // the smaller size. A line with no usable characters keeps size 0.
    const auto most = std::max_element(sizes.begin(), sizes.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    if (most != sizes.end()) out.size = most->first;
    return out;
}

Block read_text_block(const fz_stext_block& block) {
    Block out;
    out.bbox = box_of(block.bbox);
    for (const fz_stext_line* line = block.u.t.first_line; line != nullptr; line = line->next) {
        TextLine read = read_line(*line);
        if (!is_blank(read.text)) out.lines.push_back(std::move(read));
    }
    return out;
}

// Writes the image as PNG from grey or RGB samples (other colour spaces are converted).
// Opaque pictures take the fast encoder; others (transparent ones above all) go
// through MuPDF's writer, which undoes MuPDF's premultiplied alpha.
void save_png(const mupdf::Context& ctx, fz_image* image, const fs::path& file) {
    fz_context* c = ctx.get();
    mupdf::Pixmap pix(c, mupdf::guarded(c, [&] {
        return fz_get_pixmap_from_image(c, image, nullptr, nullptr, nullptr, nullptr);
    }));
    fz_colorspace* cs = fz_pixmap_colorspace(c, pix.get());
    // A pixmap without a colour space, such as a bare mask, is converted too, since the PNG path
    // below expects grey or RGB samples.
    if (cs == nullptr || !(fz_colorspace_is_gray(c, cs) || fz_colorspace_is_rgb(c, cs))) {
        // The old pixmap is still the source while the conversion runs; it is replaced only by the
        // finished result. The final argument keeps alpha, so the transparency test below still
        // sees it.
        pix = mupdf::Pixmap(c, mupdf::guarded(c, [&] {
            return fz_convert_pixmap(c, pix.get(), fz_device_rgb(c), nullptr, nullptr,
                                     fz_default_color_params, 1);
        }));
    }
    fz_pixmap* p = pix.get();
    // MuPDF counts alpha among the components, so grey with alpha gives 2 and RGB with alpha gives
    // 4. The alpha test and the channel test together leave plain grey or RGB for the fast
    // encoder.
    const int channels = fz_pixmap_components(c, p);
    if (!fz_pixmap_alpha(c, p) && (channels == 1 || channels == 3)) {
        const Raster raster{fz_pixmap_samples(c, p), fz_pixmap_width(c, p), fz_pixmap_height(c, p),
                            channels, fz_pixmap_stride(c, p)};
        write_file_replacing(file, encode_png_fast(raster));
        return;
    }
    const std::string name = path_to_utf8(file);
    mupdf::guarded(c, [&] { fz_save_pixmap_as_png(c, p, name.c_str()); });
}

Block read_image_block(const mupdf::Context& ctx, const fz_stext_block& block,
                       const fs::path& file) {
    Block out;
    out.kind = Block::Kind::image;
    out.bbox = box_of(block.bbox);
    try {
        save_png(ctx, block.u.i.image, file);
        // Set only once save_png has returned, so a picture that failed keeps an empty target and
        // render_block writes no link. Only MupdfError is absorbed here; other exceptions end the
        // conversion.
        out.image_target = generic_utf8(file);
    } catch (const mupdf::MupdfError&) {
        // A picture MuPDF cannot decode is dropped; the page's text is still worth having.
    }
    return out;
}

Page read_page(const mupdf::Context& ctx, const mupdf::Document& doc, int index,
               const Options& options) {
    fz_context* c = ctx.get();
    const mupdf::Page page = mupdf::load_page(ctx, doc, index);
    fz_stext_options stext{};
    // Without the image flag MuPDF leaves pictures out of the structured text, so the image branch
    // below is not reached and image_folder goes unused.
    stext.flags = FZ_STEXT_MEDIABOX_CLIP | (options.write_images ? FZ_STEXT_PRESERVE_IMAGES : 0);
    const mupdf::StextPage text(c, mupdf::guarded(c, [&] {
        return fz_new_stext_page_from_page(c, page.get(), &stext);
    }));
    Page out;
    out.number = index + 1;
    int images = 0;
    for (const fz_stext_block* b = text.get()->first_block; b != nullptr; b = b->next) {
        if (b->type == FZ_STEXT_BLOCK_IMAGE) {
            // The counter restarts on each page and advances even if the picture then fails, so
            // names may skip a number. The second picture at index 2 becomes "page3_image_2.png".
            const std::string name = "page" + std::to_string(out.number) + "_image_" +
                                     std::to_string(++images) + ".png";
            out.blocks.push_back(read_image_block(ctx, *b, options.image_folder / name));
        } else if (Block block = read_text_block(*b); !block.lines.empty()) {
            out.blocks.push_back(std::move(block));
        }
    }
    return out;
}

// --- segments: the paragraphs, headings and list items within a text block ---

struct Segment {
    enum class Kind { paragraph, bullet, numbered };
    Kind kind = Kind::paragraph;
    std::string number;  // numbered items
    std::vector<std::string> lines;
    float size = 0;
};

// The rest field is a view into the text of a TextLine, so a Marker must not outlive the page
// list. A marker held in pending has an empty rest, which is replaced before it is read.
struct Marker {
    Segment::Kind kind = Segment::Kind::paragraph;
    std::string number;
    std::string_view rest;  // the line after its marker, trimmed
};

bool is_symbol_bullet(char32_t cp) {
    switch (cp) {
        case U'\u2022': case U'\u25CF': case U'\u25CB': case U'\u25AA': case U'\u25A0':
        case U'\u25E6': case U'\u2023': case U'\u2043': case U'\u00B7': case U'\uF0B7':
        case U'\uF0A7': case U'\u27A2': case U'\u2219':
            return true;
        default:
            return false;
    }
}

// A list marker at the start of the line: a bullet glyph, a dash or asterisk followed
// by a space, or a number of up to three digits with "." or ")" followed by a space.
std::optional<Marker> list_marker(std::string_view line) {
    std::size_t i = 0;
    const char32_t first = next_cp(line, i);
    const std::string_view after = line.substr(i);
    std::size_t j = 0;
    // A dash or asterisk needs a space or the line's end after it, so "-5" stays text while a lone
    // "-" is a marker. Bullet glyphs are accepted without a space.
    const bool spaced = after.empty() || is_space_cp(next_cp(after, j));
    if (is_symbol_bullet(first) || ((first == U'-' || first == U'*' || first == U'\u2013') && spaced))
        return Marker{Segment::Kind::bullet, {}, trim(after)};
    std::size_t digits = 0;
    while (digits < line.size() && digits < 4 && line[digits] >= '0' && line[digits] <= '9') ++digits;
    // The scan runs to a fourth digit just to reject it: "2024. Report" counts 4 and is no marker,
    // while "12. Report" counts 2. A number with nothing after it is rejected as well.
    if (digits == 0 || digits > 3 || digits >= line.size()) return std::nullopt;
    if (line[digits] != '.' && line[digits] != ')') return std::nullopt;
    const std::string_view tail = line.substr(digits + 1);
    // Keeps decimals out of lists: in "3.14" the tail is "14", which starts with neither space nor
    // tab.
    if (!tail.empty() && tail.front() != ' ' && tail.front() != '\t') return std::nullopt;
    return Marker{Segment::Kind::numbered, std::string(line.substr(0, digits)), trim(tail)};
}

// The tolerance is a tenth of the larger size: 10 and 11 match (1 against 1.1), 10 and 12 do not
// (2 against 1.2). It is tighter than kHeadingRatio, so a heading line is not merged into body
// text.
bool same_size(float a, float b) { return std::fabs(a - b) <= 0.1f * std::max(a, b); }

// Splits a text block into segments. A marker standing alone on its line (bullets are
// often drawn apart from their text) is carried to the next line through `pending`.
void segment_block(const Block& block, std::optional<Marker>& pending,
                   std::vector<Segment>& out) {
    // Starts false for each block, so a paragraph never runs on into the next block; only a lone
    // marker can cross, through pending.
    bool open = false;
    for (const TextLine& line : block.lines) {
        const std::string_view text = trim(line.text);
        std::optional<Marker> marker = list_marker(text);
        if (marker && marker->rest.empty()) {
            pending = std::move(marker);
            open = false;
            continue;
        }
        // A line with its own marker wins over a pending one, which the reset below then discards.
        if (!marker && pending) {
            marker = std::move(pending);
            marker->rest = text;
        }
        // A moved-from optional still holds a value, so without this reset the following line
        // would be turned into a list item as well.
        pending.reset();
        if (marker) {
            out.push_back({marker->kind, marker->number, {std::string(marker->rest)}, line.size});
        } else if (open && same_size(out.back().size, line.size)) {
            // Continuation lines join list items as well as paragraphs. The size compared is that
            // of the segment's first line, so slow drift down a block cannot add up unnoticed.
            out.back().lines.emplace_back(text);
            continue;
        } else {
            out.push_back({Segment::Kind::paragraph, {}, {std::string(text)}, line.size});
        }
        open = true;
    }
}

// Used for measuring only: pending starts empty for each block, whereas render_block carries it
// from block to block.
std::vector<Segment> segments_of(const Block& block) {
    std::optional<Marker> pending;
    std::vector<Segment> out;
    segment_block(block, pending, out);
    return out;
}

// Lines of one paragraph joined; a word hyphenated across a line end is made whole.
std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        // "exam-" and "ple" give "example", while "Jean-" and "Paul" keep the hyphen and gain a
        // space because the next line starts with a capital. Reading line.front() requires
        // non-empty lines; blank ones are dropped in read_text_block.
        const bool hyphenated = out.size() > 1 && out.back() == '-' &&
                                std::isalpha(static_cast<unsigned char>(out[out.size() - 2])) &&
                                std::islower(static_cast<unsigned char>(line.front()));
        if (hyphenated) {
            out.pop_back();
        } else if (!out.empty()) {
            out += ' ';
        }
        out += line;
    }
    return out;
}

std::size_t code_points(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) next_cp(s, i);
    return n;
}

bool may_be_heading(const Segment& seg, const std::string& text) {
    return seg.kind == Segment::Kind::paragraph && seg.lines.size() <= kMaxHeadingLines &&
           code_points(text) <= kMaxHeadingChars;
}

// Rounds to steps of 0.5, so 11.96 and 12.1 both become 12. Those multiples are exact in a float,
// which is what lets map keys and level_of compare them by equality.
float half_points(float size) { return std::round(size * 2) / 2; }

// Text that Markdown would otherwise read as a heading, quote or list marker.
std::string escape_paragraph(std::string text) {
    if (!text.empty() && (text.front() == '#' || text.front() == '>' || text.front() == '+'))
        text.insert(0, 1, '\\');
    return text;
}

// --- stage 3: blocks -> Markdown ---

struct Part {
    std::string text;
    Segment::Kind kind = Segment::Kind::paragraph;
};

void render_block(const Block& block, const HeadingScale& scale, std::optional<Marker>& pending,
                  std::vector<Part>& parts) {
    if (block.kind == Block::Kind::image) {
        // A picture breaks the link between a lone marker and later text, even when the picture
        // itself could not be saved.
        pending.reset();
        if (!block.image_target.empty()) parts.push_back({"![](" + block.image_target + ")"});
        return;
    }
    std::vector<Segment> segments;
    segment_block(block, pending, segments);
    for (const Segment& seg : segments) {
        const std::string text = join_lines(seg.lines);
        if (seg.kind == Segment::Kind::bullet) {
            parts.push_back({"- " + text, seg.kind});
        } else if (seg.kind == Segment::Kind::numbered) {
            parts.push_back({seg.number + ". " + text, seg.kind});
        } else if (const int level = scale.level_of(seg.size); level > 0 && may_be_heading(seg, text)) {
            parts.push_back({heading(level, text)});
        } else {
            // Large text too long for a heading also ends here. A leading "+" needs the escape
            // because list_marker does not recognise it.
            parts.push_back({escape_paragraph(text)});
        }
    }
}

// Parts of all pages arrive in one list, so a list that continues on the next page stays together.
std::string join_parts(const std::vector<Part>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            // Items of one list stay together; anything else is a block of its own.
            const Segment::Kind kind = parts[i].kind;
            out += kind != Segment::Kind::paragraph && kind == parts[i - 1].kind ? "\n" : "\n\n";
        }
        out += parts[i].text;
    }
    return out;
}

}  // namespace

int HeadingScale::level_of(float size) const {
    const auto it = std::find(sizes.begin(), sizes.end(), half_points(size));
    if (it == sizes.end()) return 0;
    // The rank in the descending list is the level: with sizes 24, 18 and 14, size 18 sits at
    // index 1 and gets level 2. Everything from the sixth size down shares level 6.
    return std::min<int>(6, static_cast<int>(it - sizes.begin()) + 1);
}

float body_font_size(const std::vector<Page>& pages) {
    std::map<float, std::size_t> chars;
    for (const Page& page : pages)
        for (const Block& block : page.blocks)
            for (const TextLine& line : block.lines) chars[half_points(line.size)] += line.text.size();
    const auto most = std::max_element(chars.begin(), chars.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    // A document without text yields 0, which heading_scale answers with an empty scale, so
    // nothing becomes a heading.
    return most == chars.end() ? 0.0f : most->first;
}

HeadingScale heading_scale(const std::vector<Page>& pages, float body_size) {
    HeadingScale scale;
    if (body_size <= 0) return scale;
    for (const Page& page : pages)
        for (const Block& block : page.blocks)
            for (const Segment& seg : segments_of(block))
                if (seg.size >= body_size * kHeadingRatio && may_be_heading(seg, join_lines(seg.lines)))
                    scale.sizes.push_back(half_points(seg.size));
    // Descending order makes the position a level, and it also puts equal sizes side by side,
    // which std::unique needs to remove repeats.
    std::sort(scale.sizes.begin(), scale.sizes.end(), std::greater<>());
    scale.sizes.erase(std::unique(scale.sizes.begin(), scale.sizes.end()), scale.sizes.end());
    return scale;
}

std::string render_markdown(const std::vector<Page>& pages) {
    const HeadingScale scale = heading_scale(pages, body_font_size(pages));
    std::vector<Part> parts;
    for (const Page& page : pages) {
        // Fresh for each page, so a marker left alone at the foot of a page is not attached to the
        // next page's text.
        std::optional<Marker> pending;
        for (const Block& block : page.blocks) render_block(block, scale, pending, parts);
    }
    return join_parts(parts);
}

std::string pdf_file_to_markdown(const fs::path& pdf, const Options& options) {
    // Checked before the PDF is opened, so a rejected call writes no files. The format is ignored
    // when no images are wanted, and "PNG" in capitals passes.
    if (options.write_images && to_lower(options.image_format) != "png")
        throw ImageOptionsRejected("Solo se pueden extraer imágenes en formato PNG.");
    // Declared before the document so that it is destroyed after it; the MuPDF handles need their
    // context until they are released.
    const mupdf::Context ctx;
    const mupdf::Document doc = mupdf::open_document(ctx, pdf);
    const int count = mupdf::page_count(ctx, doc);
    std::vector<Page> pages;
    pages.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) pages.push_back(read_page(ctx, doc, i, options));
    return render_markdown(pages);
}

}  // namespace tolvane::pdf_md
