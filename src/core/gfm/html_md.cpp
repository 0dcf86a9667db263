/*
 * Converts an HTML page to GitHub-flavoured Markdown by way of a gumbo parse tree. html_to_gfm
 * bounds the markup with a cheap scan, parses it into memory owned by an arena, works out the base
 * address for links and hands the root to Writer. Writer switches between two modes: block
 * rendering appends Block values that join_blocks puts together, and inline rendering feeds an
 * InlineRun that settles spaces, breaks and markers. Counters in Writer carry context, such as
 * being inside a link or a cell, down the recursion. Nodes and attribute views point into the
 * tree, so the arena must outlive the Writer.
 */
#include "core/gfm/html_md.h"

#include <gumbo.h>
#ifdef __linux__
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/gfm/gfm.h"
#include "core/gfm/html_foreign.h"
#include "core/markdown_out.h"
#include "core/text.h"
#include "core/web_engine.h"

namespace tolvane {

namespace {

// Deeper markup is written as its plain text, so that hostile nesting cannot exhaust
// the stack of a worker thread.
constexpr int MAX_DEPTH = 200;
// These are HTML's own upper limits for the two attributes; table_row clamps to them.
constexpr long MAX_COLSPAN = 1000;
constexpr long MAX_ROWSPAN = 65534;
// Spans widen a table only this far: past it every cell takes one column, and a table's
// spans fill at most MAX_SPANNED_CELLS empty cells in all, so that a few bytes of markup
// cannot describe millions of them.
constexpr std::size_t MAX_SPANNED_COLUMNS = 1000;
constexpr std::size_t MAX_SPANNED_CELLS = 1000000;
// The HTML standard's "* * *" never reads as a setext underline, unlike "---".
constexpr std::string_view THEMATIC_BREAK = "* * *";
// A backslash before the line end is a GFM hard break. emit relies on the last character being a
// newline, and inline_text searches for the whole string.
constexpr std::string_view HARD_BREAK = "\\\n";

// A no-break space is not among these, so it survives as content.
bool is_html_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Cuts U+0020 alone and returns a view into the argument, whose text has to stay alive.
std::string_view trim_spaces(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// --- element classes -------------------------------------------------------------

bool is_dropped(GumboTag tag) {
    // Where is_skipped is asked, the whole subtree of such an element is left out, so adding a tag
    // here hides everything below it.
    switch (tag) {
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_HEAD:
        case GUMBO_TAG_TEMPLATE:
        case GUMBO_TAG_NOSCRIPT:
        case GUMBO_TAG_TITLE:
        case GUMBO_TAG_META:
        case GUMBO_TAG_LINK:
        case GUMBO_TAG_BASE:
        case GUMBO_TAG_IFRAME:
        case GUMBO_TAG_OBJECT:
        case GUMBO_TAG_EMBED:
        case GUMBO_TAG_CANVAS:
        case GUMBO_TAG_INPUT:
        case GUMBO_TAG_DATALIST:
        case GUMBO_TAG_PARAM:
        case GUMBO_TAG_SOURCE:
        case GUMBO_TAG_TRACK:
        case GUMBO_TAG_MAP:
        case GUMBO_TAG_AREA: return true;
        default: return false;
    }
}

bool is_pre(GumboTag tag) {
    return tag == GUMBO_TAG_PRE || tag == GUMBO_TAG_LISTING || tag == GUMBO_TAG_XMP ||
           tag == GUMBO_TAG_PLAINTEXT;
}

// 0 stands for no heading, so callers use the result as a condition too.
int heading_level(GumboTag tag) {
    switch (tag) {
        case GUMBO_TAG_H1: return 1;
        case GUMBO_TAG_H2: return 2;
        case GUMBO_TAG_H3: return 3;
        case GUMBO_TAG_H4: return 4;
        case GUMBO_TAG_H5: return 5;
        case GUMBO_TAG_H6: return 6;
        default: return 0;
    }
}

bool is_block(GumboTag tag) {
    // Three decisions rest on this list: which ancestors find_block_holders marks, what starts a
    // block of its own, and where render_flattened breaks the line. Table parts belong to it so
    // that their text stays apart when a table is flattened into a line.
    if (is_pre(tag) || heading_level(tag)) return true;
    switch (tag) {
        case GUMBO_TAG_HTML:
        case GUMBO_TAG_BODY:
        case GUMBO_TAG_P:
        case GUMBO_TAG_DIV:
        case GUMBO_TAG_UL:
        case GUMBO_TAG_OL:
        case GUMBO_TAG_LI:
        case GUMBO_TAG_DL:
        case GUMBO_TAG_DT:
        case GUMBO_TAG_DD:
        case GUMBO_TAG_BLOCKQUOTE:
        case GUMBO_TAG_TABLE:
        case GUMBO_TAG_CAPTION:
        case GUMBO_TAG_THEAD:
        case GUMBO_TAG_TBODY:
        case GUMBO_TAG_TFOOT:
        case GUMBO_TAG_TR:
        case GUMBO_TAG_TD:
        case GUMBO_TAG_TH:
        case GUMBO_TAG_HR:
        case GUMBO_TAG_ADDRESS:
        case GUMBO_TAG_ARTICLE:
        case GUMBO_TAG_ASIDE:
        case GUMBO_TAG_CENTER:
        case GUMBO_TAG_DETAILS:
        case GUMBO_TAG_SUMMARY:
        case GUMBO_TAG_FIELDSET:
        case GUMBO_TAG_LEGEND:
        case GUMBO_TAG_FIGURE:
        case GUMBO_TAG_FIGCAPTION:
        case GUMBO_TAG_FOOTER:
        case GUMBO_TAG_FORM:
        case GUMBO_TAG_HEADER:
        case GUMBO_TAG_HGROUP:
        case GUMBO_TAG_MAIN:
        case GUMBO_TAG_MENU:
        case GUMBO_TAG_NAV:
        case GUMBO_TAG_SECTION:
        case GUMBO_TAG_FRAMESET:
        case GUMBO_TAG_NOFRAMES: return true;
        default: return false;
    }
}

const GumboVector& children_of(const GumboNode* n) { return n->v.element.children; }
const GumboNode* child_at(const GumboVector& v, unsigned i) {
    return static_cast<const GumboNode*>(v.data[i]);
}
bool is_element(const GumboNode* n) {
    // Templates carry a tag and children like elements; is_skipped is what keeps them out of the
    // output.
    return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE;
}
bool is_text(const GumboNode* n) {
    return n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA;
}
GumboTag tag_of(const GumboNode* n) { return n->v.element.tag; }

std::optional<std::string_view> attr(const GumboNode* n, const char* name) {
    // An attribute without a value gives an empty view and not nullopt, so a bare hidden still
    // counts in is_skipped.
    const GumboAttribute* a = gumbo_get_attribute(&n->v.element.attributes, name);
    if (!a) return std::nullopt;
    return std::string_view(a->value);
}

// Not rendered: dropped elements, template contents and anything marked hidden.
bool is_skipped(const GumboNode* n) {
    if (n->type == GUMBO_NODE_TEMPLATE) return true;
    return n->type == GUMBO_NODE_ELEMENT && (is_dropped(tag_of(n)) || attr(n, "hidden"));
}

long int_attr(const GumboNode* n, const char* name, long fallback) {
    const auto value = attr(n, name);
    if (!value) return fallback;
    const std::string_view text = trim_spaces(*value);
    long parsed = 0;
    // Trailing characters are ignored, so "3px" gives 3. "+3", "abc" and a number too large for
    // long give the fallback, while "-5" is returned as it is and left to the caller to clamp.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    return ec == std::errc() && end != text.data() ? parsed : fallback;
}

// The text below `root` as the page shows it in preformatted form: <br> is a line end.
std::string text_content(const GumboNode* root) {
    std::string out;
    // An explicit stack replaces recursion, because render_inline falls back on this function
    // where the tree is too deep to recurse into.
    std::vector<const GumboNode*> stack{root};
    while (!stack.empty()) {
        const GumboNode* n = stack.back();
        stack.pop_back();
        if (is_text(n)) {
            out += n->v.text.text;
        } else if (is_element(n) && !is_skipped(n)) {
            if (tag_of(n) == GUMBO_TAG_BR) out += '\n';
            const GumboVector& kids = children_of(n);
            // Pushed last to first, so that the first child is popped first and the text keeps
            // document order.
            for (unsigned i = kids.length; i > 0; --i) stack.push_back(child_at(kids, i - 1));
        }
    }
    return out;
}

std::string collapse_html_space(std::string_view s) {
    std::string out;
    // White space is remembered and written ahead of the next character, so none is left at either
    // end.
    bool space = false;
    for (const char c : s) {
        if (is_html_space(c)) {
            space = true;
            continue;
        }
        if (space && !out.empty()) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// --- links ---------------------------------------------------------------------

std::string link_title(const GumboNode* n) { return collapse_ws(attr(n, "title").value_or("")); }

// --- inline run ----------------------------------------------------------------------

// One paragraph's inline Markdown. White space is collapsed as HTML renders it, and
// an element's opening marker is only written once its first content arrives, so
// that empty elements vanish and spaces stay outside the markers.
class InlineRun {
public:
    // A snapshot taken by open: the length of pending_open_ before the marker, and the number of
    // emits so far.
    struct Mark {
        std::size_t pending = 0;
        std::size_t emitted = 0;
    };

    void text(std::string_view raw) {
        const std::string escaped = gfm::escape(raw);
        const std::string_view rest = escaped;
        std::size_t i = 0;
        bool first = true;
        while (i < rest.size()) {
            if (is_html_space(rest[i])) {
                // Space at the end of a text stays pending for the next piece: bold "b " followed
                // by "c" closes the marker right after b and puts the space outside it.
                pending_space_ = true;
                ++i;
                continue;
            }
            std::size_t end = i;
            while (end < rest.size() && !is_html_space(rest[end])) ++end;
            // The first word settles all that was pending through emit; after it nothing but a
            // space can be pending, so later words are appended directly.
            if (first) {
                emit(rest.substr(i, end - i));
                first = false;
            } else {
                // What emit would do for a later word: the collapsed space, then the word.
                out_ += ' ';
                out_ += rest.substr(i, end - i);
                pending_space_ = false;
            }
            i = end;
        }
    }
    void space() { pending_space_ = true; }
    // Takes finished Markdown and does not escape it. The order matters: breaks, space, opening
    // markers, content. Given "a ", an opened marker and " b", the two spaces become one in front
    // of the marker. At the start of a paragraph, breaks and space are thrown away.
    void emit(std::string_view md) {
        if (!out_.empty()) {
            for (; pending_breaks_ > 0; --pending_breaks_) out_ += HARD_BREAK;
            if (pending_space_ && out_.back() != '\n') out_ += ' ';
        }
        pending_breaks_ = 0;
        pending_space_ = false;
        out_ += pending_open_;
        pending_open_.clear();
        out_ += md;
        // Counts calls, not words; close just needs to know whether anything came since open.
        ++emitted_;
    }
    // Breaks wait for the next content, so none ends a paragraph or a link text.
    void hard_break() {
        // These add up, so two br elements in a row give two breaks.
        ++pending_breaks_;
        pending_space_ = false;
    }
    // A line break that a nested block forces; never doubled.
    void block_break() {
        // max keeps the breaks already waiting and ensures at least one, so a div that ends right
        // before another begins gives a single line end.
        pending_breaks_ = std::max(pending_breaks_, 1);
        pending_space_ = false;
    }
    Mark open(std::string_view marker) {
        Mark mark{pending_open_.size(), emitted_};
        pending_open_ += marker;
        return mark;
    }
    void close(const Mark& mark, std::string_view closer) {
        // Content since open means the marker is already in out_ and needs its closer. Otherwise
        // it still waits and is cut off by going back to the old length, which is why marks must
        // be closed in the reverse order of opening.
        if (emitted_ > mark.emitted)
            out_ += closer;
        else
            pending_open_.resize(std::min(mark.pending, pending_open_.size()));
    }
    std::string take() {
        // The reset clears pending markers, breaks and spaces too, so the run can serve the next
        // paragraph.
        std::string out = std::move(out_);
        *this = InlineRun();
        return out;
    }
    // Looks at written text alone: a run that holds nothing but pending spaces or breaks counts as
    // empty.
    bool empty() const { return out_.empty(); }

private:
    std::string out_;
    std::string pending_open_;
    bool pending_space_ = false;
    int pending_breaks_ = 0;
    std::size_t emitted_ = 0;
};

// --- blocks --------------------------------------------------------------------------

struct Block {
    std::string md;
    char list = 0;            // '-' or '.' for lists
    bool interrupts = false;  // a list that may follow a paragraph line directly
};

std::string join_blocks(const std::vector<Block>& blocks, bool tight_sublists) {
    // Sized once: a page's Markdown grown by doubling would be copied several times over.
    std::size_t size = 0;
    // 12 is the most that goes between two blocks: two line ends, the eight characters of the
    // separating comment and two more line ends.
    for (const Block& b : blocks) size += b.md.size() + 12;
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i) {
            const Block& prev = blocks[i - 1];
            const Block& cur = blocks[i];
            // Inside an item a sublist follows the text directly, which keeps the outer list
            // tight. A list that may not interrupt a paragraph needs the blank line, or its first
            // line would be read as more of that paragraph.
            const bool tight = tight_sublists && cur.interrupts && !prev.list;
            out += tight ? "\n" : "\n\n";
            // Two lists of one kind in a row would merge into one.
            if (prev.list && prev.list == cur.list) out += "<!-- -->\n\n";
        }
        out += blocks[i].md;
    }
    return out;
}

std::string escape_heading_end(std::string text) {
    // A run of # after a space at the end of a heading would be read as its closing sequence and
    // disappear, so "Part #" becomes "Part \#". "C#" has no space before the run and stays as it
    // is.
    const std::size_t run_start = text.find_last_not_of('#');
    if (run_start == std::string::npos || run_start + 1 == text.size()) return text;
    if (text[run_start] == ' ') text.insert(run_start + 1, "\\");
    return text;
}

// Holds the state of one document's conversion. The counters go up on the way into an element and
// down on the way out, so they are back at zero once the tree has been walked.
class Writer {
public:
    explicit Writer(std::string base) : base_(std::move(base)) {}

    std::string document(const GumboNode* root) {
        // Has to run before rendering, as lays_out_as_block and render_inline look up the set it
        // fills.
        find_block_holders(root);
        std::vector<Block> blocks;
        render_blocks(root, blocks, 0);
        std::string md = join_blocks(blocks, false);
        // The view points into md itself, so offsets come from pointer differences. The tail is
        // cut first, because cutting the front would move the text the view refers to.
        const std::string_view kept = trim(md);
        md.erase(static_cast<std::size_t>(kept.data() - md.data()) + kept.size());
        md.erase(0, static_cast<std::size_t>(kept.data() - md.data()));
        return md;
    }

private:
    std::string base_;
    std::unordered_set<const GumboNode*> block_holders_;
    // Nesting depths. Above zero, the first four mean that this kind of marker is already open and
    // must not be written again; flatten_ means a heading or cell, whose text has to stay on one
    // line.
    int strong_ = 0, em_ = 0, strike_ = 0, link_ = 0, flatten_ = 0;
    // While the cells of a table that nests tables are read, those tables stay out of
    // the cells' text: they are written after the rows, as tables of their own.
    bool outside_nested_tables_ = false;

    // Inline elements that hold block elements are laid out as block containers.
    void find_block_holders(const GumboNode* root) {
        std::vector<const GumboNode*> stack{root};
        while (!stack.empty()) {
            const GumboNode* n = stack.back();
            stack.pop_back();
            if (!is_element(n) || is_skipped(n)) continue;
            // The climb stops at the first ancestor already in the set, since that one's own
            // ancestors went in with it. A node is thus inserted once, and the pass stays linear
            // on deep trees.
            if (is_block(tag_of(n)))
                for (const GumboNode* p = n->parent; p && block_holders_.insert(p).second; p = p->parent) {
                }
            const GumboVector& kids = children_of(n);
            for (unsigned i = 0; i < kids.length; ++i) stack.push_back(child_at(kids, i));
        }
    }

    bool lays_out_as_block(const GumboNode* n) const {
        if (is_block(tag_of(n))) return true;
        if (tag_of(n) == GUMBO_TAG_MATH) return gfm::is_display_math(n);
        // A link around blocks stays inline so that one pair of brackets can enclose them. Another
        // holder goes through render_block as a plain container, so bold around a paragraph writes
        // no markers.
        return tag_of(n) != GUMBO_TAG_A && block_holders_.count(n);
    }

    void render_blocks(const GumboNode* parent, std::vector<Block>& out, int depth) {
        // Gathers neighbouring text and inline elements into one paragraph until a block
        // interrupts it.
        InlineRun run;
        const GumboVector& kids = children_of(parent);
        for (unsigned i = 0; i < kids.length; ++i) {
            const GumboNode* n = child_at(kids, i);
            if (is_text(n)) {
                run.text(n->v.text.text);
            } else if (is_element(n) && !is_skipped(n)) {
                // At the limit no further block is opened; render_inline then gets a depth past
                // MAX_DEPTH and writes the text alone.
                if (depth < MAX_DEPTH && lays_out_as_block(n)) {
                    flush_paragraph(run, out);
                    render_block(n, out, depth + 1);
                } else {
                    render_inline(n, run, depth + 1);
                }
            }
        }
        flush_paragraph(run, out);
    }

    static void flush_paragraph(InlineRun& run, std::vector<Block>& out) {
        // A pending space or break may stay behind in an empty run; emit discards it when the next
        // paragraph starts.
        if (run.empty()) return;
        const std::string text = run.take();
        std::string md;
        md.reserve(text.size() + 1);
        // Lines are escaped one by one, because after a hard break a line may begin with what
        // Markdown reads as a list or heading marker. Text without a newline gets a single pass,
        // and end + 1 then exceeds the size.
        for (std::size_t start = 0; start <= text.size();) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            if (start) md += '\n';
            md += gfm::escape_line_start(trim_spaces(std::string_view(text).substr(start, end - start)));
            start = end + 1;
        }
        if (!is_blank(md)) out.push_back({std::move(md)});
    }

    void render_block(const GumboNode* n, std::vector<Block>& out, int depth) {
        const GumboTag tag = tag_of(n);
        if (const int level = heading_level(tag)) return render_heading(n, level, out, depth);
        if (is_pre(tag)) return render_pre(n, out);
        switch (tag) {
            case GUMBO_TAG_UL:
            case GUMBO_TAG_OL: return render_list(n, out, depth);
            case GUMBO_TAG_BLOCKQUOTE: return render_quote(n, out, depth);
            case GUMBO_TAG_TABLE: return render_table(n, out, depth);
            case GUMBO_TAG_HR: out.push_back({std::string(THEMATIC_BREAK)}); return;
            case GUMBO_TAG_MATH:
                if (std::string md = gfm::math_display(gfm::mathml_formula(n)); !md.empty())
                    out.push_back({std::move(md)});
                return;
            // An element without a notation of its own, such as div or section, passes its
            // children's blocks straight up to out.
            default: render_blocks(n, out, depth);
        }
    }

    std::string inline_text(const GumboNode* n, int depth, bool flatten) {
        // A separate run keeps the pending state of the surrounding text out of a cell or heading.
        // While flatten_ is raised, br elements and block edges turn into spaces.
        InlineRun run;
        flatten_ += flatten;
        render_inline_children(n, run, depth);
        flatten_ -= flatten;
        return replace_all(run.take(), HARD_BREAK, " ");
    }

    void render_heading(const GumboNode* n, int level, std::vector<Block>& out, int depth) {
        // escape_heading_end looks at the very last characters, so it has to come after the white
        // space is collapsed.
        std::string md = heading(level, escape_heading_end(collapse_ws(inline_text(n, depth, true))));
        if (!md.empty()) out.push_back({std::move(md)});
    }

    static void render_pre(const GumboNode* n, std::vector<Block>& out) {
        // The code is not escaped, since a fence shows its content literally. Line ends are cut at
        // the end alone; indentation and blank lines at the start stay.
        std::string code = text_content(n);
        while (!code.empty() && code.back() == '\n') code.pop_back();
        if (!is_blank(code)) out.push_back({gfm::code_fence(code)});
    }

    void render_quote(const GumboNode* n, std::vector<Block>& out, int depth) {
        std::vector<Block> inner;
        render_blocks(n, inner, depth);
        // A quote without content leaves no lone marker behind.
        if (inner.empty()) return;
        out.push_back({gfm::prefix_lines(join_blocks(inner, false), "> ", "> ", ">")});
    }

    void render_list(const GumboNode* n, std::vector<Block>& out, int depth) {
        const bool ordered = tag_of(n) == GUMBO_TAG_OL;
        // CommonMark allows no sign and at most nine digits in a list number, so start="-3" gives
        // 0.
        long number = ordered ? std::clamp(int_attr(n, "start", 1), 0L, 999999999L) : 0;
        // Taken before number starts counting up. CommonMark lets a numbered list interrupt a
        // paragraph only when it starts at 1.
        const bool interrupts = !ordered || number == 1;
        std::vector<std::vector<Block>> items;
        const GumboVector& kids = children_of(n);
        for (unsigned i = 0; i < kids.length; ++i) {
            const GumboNode* k = child_at(kids, i);
            const bool li = is_element(k) && tag_of(k) == GUMBO_TAG_LI;
            if (!li && !carries_content(k)) continue;
            // Stray content ahead of the first li opens an item to live in; later stray content
            // joins the latest item.
            if (li || items.empty()) items.emplace_back();
            if (li)
                render_blocks(k, items.back(), depth);
            else
                render_stray_list_child(k, items.back(), depth);
        }
        std::vector<std::string> lines;
        bool loose = false;
        for (const auto& item : items) {
            // An item without content still takes its number, so the items after it keep theirs.
            const std::string marker = ordered ? std::to_string(number++) + ". " : "- ";
            const std::string body = join_blocks(item, true);
            // A blank line inside one item makes the whole list loose, as looseness in Markdown
            // belongs to the list and not to single items.
            loose = loose || body.find("\n\n") != std::string::npos;
            // The lines after the first are indented by the marker's width, which ties them to the
            // item: "10. " gives four spaces.
            lines.push_back(gfm::prefix_lines(body, marker, std::string(marker.size(), ' '), ""));
        }
        if (lines.empty()) return;
        out.push_back({join(lines, loose ? "\n\n" : "\n"), ordered ? '.' : '-', interrupts});
    }

    static bool carries_content(const GumboNode* k) {
        if (is_text(k)) return !is_blank(k->v.text.text);
        return is_element(k) && !is_skipped(k);
    }

    // Text or elements placed directly in a list belong to the item before them.
    void render_stray_list_child(const GumboNode* k, std::vector<Block>& item, int depth) {
        // A stray text or inline node gets a run of its own and so becomes a separate block of the
        // item.
        if (is_text(k)) {
            InlineRun run;
            run.text(k->v.text.text);
            flush_paragraph(run, item);
        } else if (lays_out_as_block(k)) {
            render_block(k, item, depth);
        } else {
            InlineRun run;
            render_inline(k, run, depth);
            flush_paragraph(run, item);
        }
    }

    // --- tables ---

    static void table_rows(const GumboNode* n, std::vector<const GumboNode*>& head,
                           std::vector<const GumboNode*>& body, std::vector<const GumboNode*>& foot) {
        const GumboVector& kids = children_of(n);
        for (unsigned i = 0; i < kids.length; ++i) {
            const GumboNode* k = child_at(kids, i);
            if (!is_element(k)) continue;
            const GumboTag tag = tag_of(k);
            if (tag == GUMBO_TAG_TR) body.push_back(k);
            if (tag != GUMBO_TAG_THEAD && tag != GUMBO_TAG_TBODY && tag != GUMBO_TAG_TFOOT) continue;
            // Rows are sorted by section, so a tfoot written ahead of the tbody still comes last.
            // Looking at direct children alone keeps the rows of nested tables out.
            auto& target = tag == GUMBO_TAG_THEAD ? head : tag == GUMBO_TAG_TFOOT ? foot : body;
            const GumboVector& rows = children_of(k);
            for (unsigned r = 0; r < rows.length; ++r) {
                const GumboNode* row = child_at(rows, r);
                if (is_element(row) && tag_of(row) == GUMBO_TAG_TR) target.push_back(row);
            }
        }
    }

    static std::vector<const GumboNode*> row_cells(const GumboNode* row) {
        std::vector<const GumboNode*> cells;
        const GumboVector& kids = children_of(row);
        for (unsigned i = 0; i < kids.length; ++i) {
            const GumboNode* c = child_at(kids, i);
            if (is_element(c) && (tag_of(c) == GUMBO_TAG_TD || tag_of(c) == GUMBO_TAG_TH)) cells.push_back(c);
        }
        return cells;
    }

    // A table of a single cell arranges a page rather than data.
    static bool is_layout_table(const std::vector<const GumboNode*>& rows) {
        std::size_t cells = 0;
        for (const GumboNode* row : rows) cells += row_cells(row).size();
        return cells == 1;
    }

    // The tables a cell holds that no other table inside it holds, in order.
    static std::vector<const GumboNode*> nested_tables(const GumboNode* cell) {
        std::vector<const GumboNode*> found;
        std::vector<const GumboNode*> stack{cell};
        while (!stack.empty()) {
            const GumboNode* n = stack.back();
            stack.pop_back();
            if (!is_element(n) || is_skipped(n)) continue;
            if (n != cell && tag_of(n) == GUMBO_TAG_TABLE) {
                found.push_back(n);
                // Tables further down are left to the render_table call for this one; descending
                // here would write them twice.
                continue;
            }
            const GumboVector& kids = children_of(n);
            for (unsigned i = kids.length; i > 0; --i) stack.push_back(child_at(kids, i - 1));
        }
        return found;
    }

    static bool nests_tables(const std::vector<const GumboNode*>& rows) {
        for (const GumboNode* row : rows)
            for (const GumboNode* cell : row_cells(row))
                if (!nested_tables(cell).empty()) return true;
        return false;
    }

    static void add_table_block(std::vector<std::vector<Cell>>& grid, std::vector<Block>& out) {
        if (grid.empty()) return;
        std::size_t width = 0;
        for (const auto& line : grid) width = std::max(width, line.size());
        // GFM needs a header row, so the first row becomes it. It is widened to the longest row
        // because GFM drops cells beyond the header's columns.
        std::vector<Cell> header = grid.front();
        header.resize(width, std::string());
        grid.erase(grid.begin());
        out.push_back({gfm_table(header, grid)});
        // Left empty so that the caller can gather the rows after the nested tables in the same
        // vector.
        grid.clear();
    }

    // A table whose cells hold tables keeps its own rows: the cells' text makes the rows,
    // and the tables a row's cells hold follow that row's block, in order, each written
    // as a table of its own.
    void render_frame_table(const std::vector<const GumboNode*>& rows, std::vector<Block>& out, int depth) {
        std::vector<std::vector<Cell>> grid;
        // Shared by all rows although the table is cut into several blocks, so a rowspan still
        // holds its column after a nested table.
        std::vector<long> carry;
        std::size_t spare = MAX_SPANNED_CELLS;
        for (const GumboNode* row : rows) {
            // The flag has to be down again before render_table below, or a table met inline
            // there, such as one within a link, would be left out.
            outside_nested_tables_ = true;
            std::vector<Cell> line = table_row(row, carry, spare, depth);
            outside_nested_tables_ = false;
            bool any_text = false;
            for (const Cell& c : line) any_text = any_text || !is_blank(*c);
            // Rows without text are dropped, but only after table_row has brought carry up to
            // date.
            if (any_text) grid.push_back(std::move(line));
            std::vector<const GumboNode*> tables;
            for (const GumboNode* cell : row_cells(row))
                for (const GumboNode* table : nested_tables(cell)) tables.push_back(table);
            if (tables.empty()) continue;
            // The rows gathered so far go out first, so that the inner tables follow the row that
            // holds them.
            add_table_block(grid, out);
            for (const GumboNode* table : tables) render_table(table, out, depth + 1);
        }
        add_table_block(grid, out);
    }

    // `spare`: the empty cells the table's spans may still fill.
    std::vector<Cell> table_row(const GumboNode* row, std::vector<long>& carry, std::size_t& spare,
                                int depth) {
        // carry holds, per column, how many coming rows a rowspan from above still covers. With A
        // spanning two rows beside B, the first row leaves carry at 1, 0. The next row pads column
        // 0, brings its count to 0 and puts its cell C in column 1.
        std::vector<Cell> line;
        std::size_t col = 0;
        const auto pad = [&] {
            // Past either limit no cell is written, yet the callers still advance col, so spans go
            // on being counted.
            if (line.size() >= MAX_SPANNED_COLUMNS || spare == 0) return;
            line.emplace_back(std::string());
            --spare;
        };
        const auto skip_spanned = [&] {
            while (col < carry.size() && carry[col] > 0) {
                pad();
                --carry[col++];
            }
        };
        for (const GumboNode* cell : row_cells(row)) {
            // Runs before each cell, since a span from above may lie between two cells of this
            // row.
            skip_spanned();
            // Keeps the span within the column limit: at column 998 a colspan of 10 is cut to 2,
            // and from column 1000 on a cell takes one.
            const long room = col < MAX_SPANNED_COLUMNS ? static_cast<long>(MAX_SPANNED_COLUMNS - col) : 1L;
            const long colspan = std::clamp(int_attr(cell, "colspan", 1), 1L, std::min(MAX_COLSPAN, room));
            const long rowspan = std::clamp(int_attr(cell, "rowspan", 1), 1L, MAX_ROWSPAN);
            // GFM has no spans, so the text goes into the first column and the others are padded
            // empty.
            line.emplace_back(inline_text(cell, depth, true));
            for (long k = 1; k < colspan; ++k) pad();
            if (carry.size() < col + colspan) carry.resize(col + colspan, 0);
            // rowspan includes the current row, hence one less for the rows to come.
            for (long k = 0; k < colspan; ++k) carry[col + k] = rowspan - 1;
            col += colspan;
        }
        skip_spanned();
        // Columns after a gap count down although no cell is written for them; otherwise a short
        // row would make their spans last one row too long.
        for (; col < carry.size(); ++col)
            if (carry[col] > 0) --carry[col];
        return line;
    }

    void render_table(const GumboNode* n, std::vector<Block>& out, int depth) {
        std::vector<const GumboNode*> head, body, foot;
        table_rows(n, head, body, foot);
        std::vector<const GumboNode*> rows = head;
        rows.insert(rows.end(), body.begin(), body.end());
        rows.insert(rows.end(), foot.begin(), foot.end());
        // Tested ahead of the caption, because render_blocks walks all the table's children and
        // writes the caption itself.
        if (is_layout_table(rows)) return render_blocks(n, out, depth);
        render_caption(n, out, depth);
        // At the depth limit nested tables are no longer split off and stay in the cells' text.
        if (depth < MAX_DEPTH && nests_tables(rows)) return render_frame_table(rows, out, depth);
        std::vector<std::vector<Cell>> grid;
        std::vector<long> carry;
        std::size_t spare = MAX_SPANNED_CELLS;
        std::size_t width = 0;
        bool any_text = false;
        for (const GumboNode* row : rows) {
            grid.push_back(table_row(row, carry, spare, depth));
            width = std::max(width, grid.back().size());
            for (const Cell& c : grid.back()) any_text = any_text || !is_blank(*c);
        }
        // Text in some cell also means there is at least one row, which grid.front() below needs.
        if (!any_text) return;
        std::vector<Cell> header = grid.front();
        header.resize(width, std::string());
        grid.erase(grid.begin());
        out.push_back({gfm_table(header, grid)});
    }

    void render_caption(const GumboNode* table, std::vector<Block>& out, int depth) {
        const GumboVector& kids = children_of(table);
        for (unsigned i = 0; i < kids.length; ++i) {
            const GumboNode* k = child_at(kids, i);
            // A GFM table has no caption, so it comes out as ordinary blocks ahead of the table.
            if (is_element(k) && tag_of(k) == GUMBO_TAG_CAPTION) render_blocks(k, out, depth);
        }
    }

    // --- inline elements ---

    void render_inline_children(const GumboNode* n, InlineRun& run, int depth) {
        const GumboVector& kids = children_of(n);
        for (unsigned i = 0; i < kids.length; ++i) {
            const GumboNode* k = child_at(kids, i);
            if (is_text(k))
                run.text(k->v.text.text);
            else if (is_element(k) && !is_skipped(k))
                render_inline(k, run, depth + 1);
        }
    }

    void wrap(const GumboNode* n, InlineRun& run, int depth, int& nesting, std::string_view marker) {
        // strong inside b writes no markers of its own, as doubled asterisks would change their
        // meaning. The empty Mark it gets is not used, because close runs only once nesting is
        // back at zero.
        const auto mark = nesting ? InlineRun::Mark{} : run.open(marker);
        ++nesting;
        render_inline_children(n, run, depth);
        --nesting;
        if (!nesting) run.close(mark, marker);
    }

    void render_inline(const GumboNode* n, InlineRun& run, int depth) {
        // Formatting ends here; text_content does not recurse, so the remaining levels cost no
        // stack.
        if (depth >= MAX_DEPTH) return run.text(text_content(n));
        const GumboTag tag = tag_of(n);
        if (tag == GUMBO_TAG_TABLE && outside_nested_tables_) return;
        // Comes before the switch, so an inline element that holds blocks writes no markers here
        // either, except a link, which render_flattened hands on.
        if (is_block(tag) || block_holders_.count(n)) return render_flattened(n, run, depth);
        switch (tag) {
            case GUMBO_TAG_STRONG:
            case GUMBO_TAG_B: return wrap(n, run, depth, strong_, "**");
            case GUMBO_TAG_EM:
            case GUMBO_TAG_I:
            case GUMBO_TAG_VAR:
            case GUMBO_TAG_DFN: return wrap(n, run, depth, em_, "*");
            case GUMBO_TAG_DEL:
            case GUMBO_TAG_S:
            case GUMBO_TAG_STRIKE: return wrap(n, run, depth, strike_, "~~");
            case GUMBO_TAG_CODE:
            case GUMBO_TAG_KBD:
            case GUMBO_TAG_SAMP:
            case GUMBO_TAG_TT: return render_code(n, run);
            case GUMBO_TAG_SUP: return raise(n, run, depth, "<sup>", "</sup>");
            case GUMBO_TAG_SUB: return raise(n, run, depth, "<sub>", "</sub>");
            case GUMBO_TAG_A: return render_link(n, run, depth);
            case GUMBO_TAG_IMG: return render_image(n, run);
            case GUMBO_TAG_BR: return flatten_ ? run.space() : run.hard_break();
            case GUMBO_TAG_MATH: return render_math(n, run);
            // Drawings and form fields keep what they show, as text of the line.
            case GUMBO_TAG_SVG: return spaced_text(run, gfm::svg_text(n));
            case GUMBO_TAG_SELECT: return spaced_text(run, gfm::selected_options(n));
            case GUMBO_TAG_TEXTAREA: return spaced_text(run, text_content(n));
            case GUMBO_TAG_Q:
                // Emitted at once and not kept pending like other markers, so an empty q still
                // shows its two quotes.
                run.emit("\"");
                render_inline_children(n, run, depth);
                return run.emit("\"");
            default: return render_inline_children(n, run, depth);
        }
    }

    // Raised and lowered text (x², CO₂) stays inline HTML, which GFM renders; as plain
    // text it would read as another number.
    void raise(const GumboNode* n, InlineRun& run, int depth, std::string_view open, std::string_view close) {
        // No nesting counter here: a superscript inside a superscript is a level of its own and
        // needs both pairs of tags.
        const auto mark = run.open(open);
        render_inline_children(n, run, depth);
        run.close(mark, close);
    }

    static void spaced_text(InlineRun& run, const std::string& text) {
        if (is_blank(text)) return;
        // The spaces on both sides merge with any already pending, so none is doubled.
        run.space();
        run.text(text);
        run.space();
    }

    // A display formula met inside a line (a link, a cell) stays within that line.
    void render_math(const GumboNode* n, InlineRun& run) const {
        const std::string formula = gfm::mathml_formula(n);
        if (formula.empty()) return;
        // A heading or cell cannot give the formula a line of its own, so it is written as an
        // inline one there.
        if (!gfm::is_display_math(n) || flatten_) return run.emit(gfm::math_inline(formula));
        run.block_break();
        run.emit(gfm::math_display(formula));
        run.block_break();
    }

    // Blocks inside an inline context (a link around a card, a cell) become lines.
    void render_flattened(const GumboNode* n, InlineRun& run, int depth) {
        // A node gets here as a block or as the holder of one. A mere holder adds no line end,
        // since the blocks inside it do.
        const bool block = is_block(tag_of(n));
        if (block) flatten_ ? run.space() : run.block_break();
        if (tag_of(n) == GUMBO_TAG_A)
            render_link(n, run, depth);
        else
            render_inline_children(n, run, depth);
        if (block) flatten_ ? run.space() : run.block_break();
    }

    static void render_code(const GumboNode* n, InlineRun& run) {
        const std::string code = text_content(n);
        // Spaces at the edges of the code move outside the span. White space alone leaves a
        // pending space and no span, and front() and back() are reached only when there is text.
        const std::string collapsed = collapse_html_space(code);
        if (collapsed.empty()) {
            if (!code.empty()) run.space();
            return;
        }
        if (is_html_space(code.front())) run.space();
        run.emit(gfm::code_span(collapsed));
        if (is_html_space(code.back())) run.space();
    }

    std::optional<std::string> target(const GumboNode* n, const char* name) const {
        const auto value = attr(n, name);
        if (!value) return std::nullopt;
        const std::string url(trim(*value));
        if (url.empty()) return std::nullopt;
        // Without a base address the target stays as written, and so does one that cannot be
        // resolved.
        if (base_.empty()) return url;
        return web_engine().resolve_url(base_, url).value_or(url);
    }

    void render_link(const GumboNode* n, InlineRun& run, int depth) {
        auto href = target(n, "href");
        // Such a link keeps its text and loses its target.
        if (href && starts_with_ci_ascii(*href, "javascript:")) href.reset();
        // Markdown links cannot nest, so an inner one gives just its content.
        if (!href || link_) return render_inline_children(n, run, depth);
        const auto mark = run.open("[");
        ++link_;
        render_inline_children(n, run, depth);
        --link_;
        // The closer carries target and title. If the children emitted nothing, close drops the
        // opening bracket and the link leaves no trace.
        run.close(mark, gfm::link_end(*href, link_title(n)));
    }

    void render_image(const GumboNode* n, InlineRun& run) const {
        const auto src = target(n, "src");
        // Without a source the alternative text is not written either.
        if (!src) return;
        const std::string alt = gfm::escape(collapse_ws(attr(n, "alt").value_or("")));
        run.emit(gfm::image(*src, alt, link_title(n)));
    }
};

// A page must not point its relative links into the files of whoever reads it.
bool is_file_url(std::string_view url) { return to_lower(url.substr(0, 5)) == "file:"; }

// The page's <base href>, made absolute against the page address; a file: base is ignored.
std::string effective_base(const GumboNode* root, std::string_view page_url) {
    // Searched in document order: the first base element with an href decides, even if it cannot
    // be resolved, and later ones are ignored.
    std::vector<const GumboNode*> stack{root};
    while (!stack.empty()) {
        const GumboNode* n = stack.back();
        stack.pop_back();
        if (!is_element(n)) continue;
        if (tag_of(n) == GUMBO_TAG_BASE) {
            if (const auto href = attr(n, "href")) {
                const auto base = web_engine().resolve_url(page_url, trim(*href));
                return base && !is_file_url(*base) ? *base : std::string(page_url);
            }
        }
        const GumboVector& kids = children_of(n);
        for (unsigned i = kids.length; i > 0; --i) stack.push_back(child_at(kids, i - 1));
    }
    return std::string(page_url);
}

// --- markup bounds ----------------------------------------------------------------

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Elements that never hold others (void) or whose end tag the parser supplies itself:
// counting them would report depth that the tree does not have.
bool opens_no_level(std::string_view name) {
    static const std::unordered_set<std::string_view> names = {
        "area",    "base",  "br",     "col",    "embed",    "hr",    "img",   "input", "link",
        "meta",    "param", "source", "track",  "wbr",      "p",     "li",    "dt",    "dd",
        "tr",      "td",    "th",     "option", "optgroup", "tbody", "thead", "tfoot", "colgroup",
        "caption", "rb",    "rt",     "rp",     "rtc",      "html",  "head",  "body"};
    return names.count(name) > 0;
}

bool is_raw_text(std::string_view name) {
    // The parser reads what these elements hold as text, so a tag inside one is no element to
    // count.
    return name == "script" || name == "style" || name == "textarea" || name == "title" || name == "xmp" ||
           name == "iframe" || name == "noembed" || name == "noframes";
}

// A linear over-estimate of the element tree's depth and a count of its elements, good
// enough to refuse markup that the parser would take minutes or gigabytes over; an end
// tag closes up to its open match.
class MarkupBounds {
public:
    explicit MarkupBounds(std::string_view html) : html_(html) {}

    void check() {
        while ((at_ = html_.find('<', at_)) != std::string_view::npos) {
            // Moves on by at least one character per round, so the scan ends whatever follows. A
            // less-than sign before a space or digit counts as nothing.
            ++at_;
            if (html_.substr(at_, 3) == "!--")
                skip_past("-->");
            else if (at_ < html_.size() && html_[at_] == '/')
                end_tag();
            else if (at_ < html_.size() && is_ascii_alpha(html_[at_]))
                start_tag();
        }
    }

private:
    // What the counter knows of one tag name; looked up once per tag.
    struct Name {
        bool raw_text = false;
        bool opens_level = false;
        std::size_t open = 0;  // elements of this name on the stack
    };

    void read_tag_name() {
        name_.clear();
        // Lower case makes DIV and div one entry; at_ ends on the first character that is no
        // letter, digit or hyphen.
        while (at_ < html_.size() && (is_ascii_alnum(html_[at_]) || html_[at_] == '-'))
            name_ += static_cast<char>(std::tolower(static_cast<unsigned char>(html_[at_++])));
    }

    Name& known_name() {
        // The two list lookups run once per distinct name, as later tags find the entry in place.
        const auto [it, added] = names_.try_emplace(name_);
        if (added) {
            it->second.raw_text = is_raw_text(name_);
            it->second.opens_level = !opens_no_level(name_);
        }
        return it->second;
    }

    void skip_past(std::string_view marker) {
        const std::size_t end = html_.find(marker, at_);
        // Without the marker the rest of the markup is consumed, which ends check().
        at_ = end == std::string_view::npos ? html_.size() : end + marker.size();
    }

    void start_tag() {
        // Counted before the name is known, so void and raw text elements are included: they take
        // up nodes in the tree too.
        if (++elements_ > HTML_MAX_ELEMENTS)
            throw HtmlLimitError(
                "El HTML tiene más de 1,5 millones de elementos; no se convierte para no "
                "agotar la memoria.");
        read_tag_name();
        skip_past(">");
        Name& name = known_name();
        if (name.raw_text) return skip_past("</" + name_);
        if (!name.opens_level) return;
        ++name.open;
        open_.push_back(&name);
        if (open_.size() > HTML_MAX_NESTING)
            throw HtmlLimitError("El HTML anida más de " + std::to_string(HTML_MAX_NESTING) +
                                 " elementos; no se convierte para no agotar la memoria ni el tiempo.");
    }

    void end_tag() {
        ++at_;
        read_tag_name();
        skip_past(">");
        const auto it = names_.find(name_);
        // An end tag without an open match closes nothing. The count tells this without a search
        // of the stack, which would make many stray end tags quadratic.
        if (it == names_.end() || it->second.open == 0) return;
        while (!open_.empty()) {
            // What lies above the match closes with it: after div, b and i, the end of div empties
            // the stack. An entry is popped once, so the scan stays linear.
            Name* top = open_.back();
            open_.pop_back();
            --top->open;
            if (top == &it->second) break;
        }
    }

    std::string_view html_;
    std::size_t at_ = 0;
    std::size_t elements_ = 0;
    std::string name_;
    std::unordered_map<std::string, Name> names_;  // nodes stay put, so open_ may point at them
    std::vector<Name*> open_;
};

// --- parse tree ownership ----------------------------------------------------------

// Everything gumbo allocates for one parse comes from large chunks released together:
// gumbo's own destroy recurses once per level and overflows the stack on deeply nested
// markup, and a bump pointer costs far less than malloc for its many small nodes.
// Blocks gumbo frees are not reused; its temporaries add up to about ten times the
// page's size, which the parse tree nearly reaches anyway.
class GumboArena {
public:
    // `text_size` is the markup's size: a large page's tree takes tens of megabytes,
    // which come in huge pages where the system lends them (one fault per 2 MiB instead
    // of one per 4 KiB); a small document keeps small chunks.
    explicit GumboArena(std::size_t text_size) : huge_(text_size >= HUGE_FROM) {}
    // A copy would free the same chunks twice, and the options given to gumbo hold this object's
    // address.
    GumboArena(const GumboArena&) = delete;
    GumboArena& operator=(const GumboArena&) = delete;
    ~GumboArena() {
        for (void* p : chunks_) std::free(p);
    }

    void install(GumboOptions& options) {
        // The arena must stay alive and in place for the parse and for as long as the tree is
        // read.
        options.allocator = &GumboArena::allocate;
        options.deallocator = &GumboArena::deallocate;
        options.userdata = this;
    }

private:
    static constexpr std::size_t CHUNK = std::size_t{1} << 20;
    static constexpr std::size_t HUGE_CHUNK = std::size_t{2} << 20;
    static constexpr std::size_t HUGE_FROM = std::size_t{512} << 10;
    static constexpr std::size_t ALIGN = alignof(std::max_align_t);

    static void* allocate(void* self, size_t size) { return static_cast<GumboArena*>(self)->take(size); }
    static void deallocate(void*, void*) {}

    void* take(std::size_t size) {
        // Rounds up to a multiple of ALIGN, a power of two: with 16, a size of 1 takes 16 bytes
        // and 17 takes 32. Size 0 takes one unit and so gets an address of its own.
        size = (std::max<std::size_t>(size, 1) + ALIGN - 1) & ~(ALIGN - 1);
        if (size > CHUNK / 4) return own(std::malloc(size));  // big buffers do not waste a chunk's tail
        // The tail of the old chunk is given up. Requests above 256 KiB do not come this far, so
        // less than that is lost each time.
        if (left_ < size) {
            const std::size_t chunk = huge_ ? HUGE_CHUNK : CHUNK;
            next_ = static_cast<char*>(own(huge_ ? huge_chunk() : std::malloc(chunk)));
            // After a failed allocation left_ is 0, so the next request tries for a new chunk and
            // does not touch the null pointer.
            left_ = next_ ? chunk : 0;
            if (!next_) return nullptr;
        }
        void* p = next_;
        next_ += size;
        left_ -= size;
        return p;
    }

    static void* huge_chunk() {
        // A huge page can back the chunk only if it starts on a 2 MiB boundary, hence the
        // alignment.
        void* p = std::aligned_alloc(HUGE_CHUNK, HUGE_CHUNK);
#ifdef MADV_HUGEPAGE
        // A mere hint: if it fails the memory is still usable, so the result is not looked at.
        if (p) madvise(p, HUGE_CHUNK, MADV_HUGEPAGE);
#endif
        return p;
    }

    void* own(void* p) {
        if (p) chunks_.push_back(p);
        return p;
    }

    bool huge_;
    std::vector<void*> chunks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
};

}  // namespace

std::string html_to_gfm(std::string_view html, std::string_view page_url) {
    // Throws HtmlLimitError ahead of the parse, since the parser's time and memory are what the
    // limits protect.
    MarkupBounds(html).check();
    // Frees the whole tree when the function returns, so gumbo's own destroy is not called. The
    // result is a separate string and does not depend on it.
    GumboArena arena(html.size());
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;  // the error list is never read; recording it costs time
    arena.install(options);
    const GumboOutput* parsed = gumbo_parse_with_options(&options, html.data(), html.size());
    if (!parsed) return {};
    // Without a page address the page's base element is not looked at either, and targets stay as
    // written.
    const std::string base = page_url.empty() ? std::string() : effective_base(parsed->root, page_url);
    return Writer(base).document(parsed->root);
}

}  // namespace tolvane
