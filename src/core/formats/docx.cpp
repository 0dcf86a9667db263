// Word documents (WordprocessingML): the blocks of the body in order (also inside
// content controls, text boxes and one-cell layout tables), headings by style name, list
// items by style name or numbering, equations as math, notes as footnotes, pictures into
// the assets folder, charts as tables of their values.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/formats/converters.h"
#include "core/formats/docx_math.h"
#include "core/formats/office.h"
#include "core/gfm/gfm.h"
#include "core/paths.h"
#include "core/readers/opc.h"
#include "core/text.h"

namespace tolvane {

namespace {

using pugi::xml_node;

// Content controls and custom-XML elements wrap blocks, table rows, cells and runs
// alike; what they hold stands in their place, in order.
template <class Visit>
void for_each_unwrapped(const xml_node& container, const Visit& visit) {
    for (const xml_node child : container.children()) {
        const std::string_view name = child.name();
        if (name == "w:sdt")
            for_each_unwrapped(child.child("w:sdtContent"), visit);
        else if (name == "w:customXml")
            for_each_unwrapped(child, visit);
        else
            visit(child);
    }
}

bool on_value(std::string_view v) { return v == "1" || v == "true" || v == "on"; }

// Whether paragraph properties number the paragraph: a w:numId other than 0 does,
// w:numId 0 takes away a number the style gives, and without one the style decides.
std::optional<bool> numbering_of(const xml_node& ppr) {
    const xml_node num = ppr.child("w:numPr").child("w:numId");
    if (!num) return std::nullopt;
    const std::string_view id = num.attribute("w:val").value();
    return !id.empty() && id != "0";
}

struct ParagraphStyle {
    std::string name;
    bool numbered = false;
};

// Paragraph styles by style id, and the style a paragraph without a known style
// takes (the document's default paragraph style).
struct Styles {
    std::map<std::string, ParagraphStyle, std::less<>> by_id;
    ParagraphStyle default_style;
};

// A style numbers its paragraphs when it, or the nearest style it is based on that
// says anything, sets a number. The chain is cut short so that a loop cannot hang.
bool style_numbered(const std::map<std::string, xml_node, std::less<>>& nodes, xml_node style) {
    for (int step = 0; step < 32 && style; ++step) {
        if (const std::optional<bool> own = numbering_of(style.child("w:pPr"))) return *own;
        const auto parent = nodes.find(std::string_view(style.child("w:basedOn").attribute("w:val").value()));
        style = parent == nodes.end() ? xml_node() : parent->second;
    }
    return false;
}

Styles read_styles(OptionalParts& parts, const std::string& main_part) {
    Styles styles;
    const Relationship* rel = parts.package().find_by_type(main_part, "styles");
    const pugi::xml_document* doc = rel ? parts.xml(rel->part) : nullptr;
    if (!doc) return styles;
    std::map<std::string, xml_node, std::less<>> nodes;
    for (const xml_node style : doc->document_element().children("w:style"))
        if (std::string_view(style.attribute("w:type").value()) == "paragraph")
            nodes.emplace(style.attribute("w:styleId").value(), style);
    bool have_default = false;
    for (const xml_node style : doc->document_element().children("w:style")) {
        if (std::string_view(style.attribute("w:type").value()) != "paragraph") continue;
        const ParagraphStyle info{style.child("w:name").attribute("w:val").value(),
                                  style_numbered(nodes, style)};
        styles.by_id.emplace(style.attribute("w:styleId").value(), info);
        if (on_value(style.attribute("w:default").value()) && !have_default && !info.name.empty()) {
            styles.default_style = info;
            have_default = true;
        }
    }
    return styles;
}

// A note reference waits in the text as a mark until every reference is known,
// since endnotes take the numbers after all footnotes. XML does not allow these
// control characters in text, so a well-formed document never holds a mark.
constexpr char MARK_OPEN = '\x01';
constexpr char MARK_CLOSE = '\x02';

std::string note_mark(char kind, std::string_view id) {
    return std::string(1, MARK_OPEN) + kind + std::string(id) + MARK_CLOSE;
}

// Calls visit(kind, id) for each note mark in text, in order, and returns the text
// with every mark replaced by what visit returns.
template <class Visit>
std::string replace_note_marks(std::string_view text, const Visit& visit) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
        const std::size_t open = text.find(MARK_OPEN, pos);
        const std::size_t close = open == std::string_view::npos ? open : text.find(MARK_CLOSE, open);
        if (close == std::string_view::npos || close == open + 1) {
            out += text.substr(pos);
            return out;
        }
        out += text.substr(pos, open - pos);
        out += visit(text[open + 1], text.substr(open + 2, close - open - 2));
        pos = close + 1;
    }
}

void append_run_text(const xml_node& run, std::string& out);

// Ruby text (furigana) reads as its base with the reading in parentheses: 東京 (とうきょう).
void append_ruby(const xml_node& ruby, std::string& out) {
    std::string reading;
    for (const xml_node run : ruby.child("w:rubyBase").children("w:r")) append_run_text(run, out);
    for (const xml_node run : ruby.child("w:rt").children("w:r")) append_run_text(run, reading);
    if (!is_blank(reading)) out += " (" + reading + ")";
}

void append_run_text(const xml_node& run, std::string& out) {
    for (const xml_node child : run.children()) {
        const std::string_view name = child.name();
        if (name == "w:ruby")
            append_ruby(child, out);
        else if (name == "w:t")
            out += child.text().get();
        else if (name == "w:tab")
            out += '\t';
        else if (name == "w:br" || name == "w:cr")
            out += '\n';
        else if (name == "w:footnoteReference")
            out += note_mark('f', child.attribute("w:id").value());
        else if (name == "w:endnoteReference")
            out += note_mark('e', child.attribute("w:id").value());
    }
}

// Elements whose runs a paragraph shows as its own: hyperlinks, simple fields,
// smart tags, bidirectional spans, tracked insertions and moves to this place.
// Tracked deletions and the old place of a move are not shown.
bool shows_its_runs(std::string_view name) {
    return name == "w:hyperlink" || name == "w:fldSimple" || name == "w:smartTag" || name == "w:ins" ||
           name == "w:moveTo" || name == "w:dir" || name == "w:bdo";
}

// Display equations stand apart from the text around them, one paragraph each.
std::string display_math(const xml_node& math_paragraph) {
    std::vector<std::string> formulas;
    for (const xml_node math : math_paragraph.children("m:oMath")) {
        std::string formula = gfm::math_display(omml_latex(math));
        if (!formula.empty()) formulas.push_back(std::move(formula));
    }
    return formulas.empty() ? "" : "\n\n" + join(formulas, "\n\n") + "\n\n";
}

// What a paragraph shows, in order: its text, with equations as math spans and note
// references as marks, and its runs, which hold its pictures and text boxes.
struct ParagraphContent {
    std::string text;
    std::vector<xml_node> runs;
};

void collect_content(const xml_node& container, ParagraphContent& out) {
    for_each_unwrapped(container, [&out](const xml_node& child) {
        const std::string_view name = child.name();
        if (name == "w:r") {
            out.runs.push_back(child);
            append_run_text(child, out.text);
        } else if (name == "m:oMath") {
            out.text += gfm::math_inline(omml_latex(child));
        } else if (name == "m:oMathPara") {
            out.text += display_math(child);
        } else if (shows_its_runs(name)) {
            collect_content(child, out);
        }
    });
}

ParagraphContent paragraph_content(const xml_node& p) {
    ParagraphContent content;
    collect_content(p, content);
    return content;
}

// Elements named `name` inside a run, as the run shows them: the fallback of an
// alternate-content choice repeats the choice, and a text box's own paragraphs are
// read as blocks of their own.
void find_shown(const xml_node& node, std::string_view name, std::vector<xml_node>& found) {
    for (const xml_node child : node.children()) {
        const std::string_view child_name = child.name();
        if (child_name == name)
            found.push_back(child);
        else if (child_name != "mc:Fallback" && child_name != "w:txbxContent")
            find_shown(child, name, found);
    }
}

// Every element named `name` that the runs show, in order.
std::vector<xml_node> shown_in(const std::vector<xml_node>& runs, std::string_view name) {
    std::vector<xml_node> found;
    for (const xml_node& run : runs) find_shown(run, name, found);
    return found;
}

std::vector<xml_node> text_boxes(const std::vector<xml_node>& runs) {
    return shown_in(runs, "w:txbxContent");
}

void add_cell_lines(const xml_node& container, std::vector<std::string>& lines);

// A paragraph inside a cell: its text, then the lines of its text boxes.
void add_paragraph_lines(const xml_node& p, std::vector<std::string>& lines) {
    const ParagraphContent content = paragraph_content(p);
    lines.push_back(content.text);
    for (const xml_node& box : text_boxes(content.runs)) add_cell_lines(box, lines);
}

// A cell's lines: one per paragraph, and a nested table gives its cells' texts.
void add_cell_lines(const xml_node& container, std::vector<std::string>& lines) {
    for_each_unwrapped(container, [&lines](const xml_node& block) {
        const std::string_view name = block.name();
        if (name == "w:p") {
            add_paragraph_lines(block, lines);
        } else if (name == "w:tbl") {
            for_each_unwrapped(block, [&lines](const xml_node& tr) {
                if (std::string_view(tr.name()) != "w:tr") return;
                for_each_unwrapped(tr, [&lines](const xml_node& tc) {
                    if (std::string_view(tc.name()) == "w:tc") add_cell_lines(tc, lines);
                });
            });
        }
    });
}

std::string cell_text(const xml_node& tc) {
    std::vector<std::string> lines;
    add_cell_lines(tc, lines);
    return join(lines, "\n");
}

// Word's grid has at most 63 columns; skipped and spanned columns fill a row only up to
// this width, so that a huge gridSpan or gridBefore cannot describe millions of cells.
constexpr std::size_t MAX_GRID_COLUMNS = 1000;

int grid_count(const xml_node& holder, const char* name) {
    const long n = std::strtol(holder.child(name).attribute("w:val").value(), nullptr, 10);
    return n > 0 ? static_cast<int>(std::min<long>(n, MAX_GRID_COLUMNS)) : 0;
}

// Empty cells for skipped or spanned grid columns, while the row has room for them.
void pad_grid(std::vector<Cell>& cells, int count) {
    for (; count > 0 && cells.size() < MAX_GRID_COLUMNS; --count) cells.emplace_back(std::string());
}

// One row as grid-aligned cells: skipped leading grid columns and the extra columns
// of a horizontal span are empty, as are continuations of a vertical merge.
std::vector<Cell> row_cells(const xml_node& tr) {
    std::vector<Cell> cells;
    pad_grid(cells, grid_count(tr.child("w:trPr"), "w:gridBefore"));
    for_each_unwrapped(tr, [&cells](const xml_node& tc) {
        if (std::string_view(tc.name()) != "w:tc") return;
        const xml_node props = tc.child("w:tcPr");
        const xml_node vmerge = props.child("w:vMerge");
        const bool continued = vmerge && std::string_view(vmerge.attribute("w:val").value()) != "restart";
        cells.emplace_back(continued ? std::string() : std::string(trim(cell_text(tc))));
        pad_grid(cells, grid_count(props, "w:gridSpan") - 1);
    });
    return cells;
}

// The only cell of a table of one row and one cell: such a table frames what it holds
// (a table, a block of paragraphs) for the page's layout, and holds no data. Null for
// any other table.
xml_node layout_frame(const xml_node& tbl) {
    std::size_t rows = 0, cells = 0;
    xml_node only;
    for_each_unwrapped(tbl, [&](const xml_node& tr) {
        if (std::string_view(tr.name()) != "w:tr") return;
        ++rows;
        for_each_unwrapped(tr, [&](const xml_node& tc) {
            if (std::string_view(tc.name()) != "w:tc") return;
            ++cells;
            only = tc;
        });
    });
    return rows == 1 && cells == 1 ? only : xml_node();
}

std::string table_markdown(const xml_node& tbl) {
    std::vector<std::vector<Cell>> rows;
    for_each_unwrapped(tbl, [&rows](const xml_node& tr) {
        if (std::string_view(tr.name()) == "w:tr") rows.push_back(row_cells(tr));
    });
    return _table_with_header_row(std::move(rows));
}

// A note's definition: its blocks after the label, every further line indented so
// that it stays inside the note.
std::string note_definition(int number, const std::vector<std::string>& blocks) {
    return gfm::footnote_definition(number, join(blocks, "\n\n"));
}

// The notes of one kind (footnotes or endnotes): their part and the notes by id.
// The separators Word keeps among them are never referenced and are left out.
struct Notes {
    char kind;  // the letter of its marks
    std::string part;
    std::map<std::string, xml_node, std::less<>> by_id;
};

Notes read_notes(OptionalParts& parts, const std::string& main_part, char kind, const char* type,
                 const char* element) {
    Notes notes{kind, {}, {}};
    const Relationship* rel = parts.package().find_by_type(main_part, type);
    const pugi::xml_document* doc = rel ? parts.xml(rel->part) : nullptr;
    if (!doc) return notes;
    notes.part = rel->part;
    for (const xml_node note : doc->document_element().children(element)) {
        const std::string_view type_name = note.attribute("w:type").value();
        if (type_name.empty() || type_name == "normal")
            notes.by_id.emplace(note.attribute("w:id").value(), note);
    }
    return notes;
}

// Note numbers by mark key (kind letter and id), given in the order of the calls to
// `number`, and the notes to define in that order.
struct NoteNumbers {
    std::map<std::string, int, std::less<>> by_key;
    std::vector<std::pair<const Notes*, xml_node>> defined;

    // Numbers the notes of `notes` that `parts` reference, in order of first reference;
    // a reference to a note the document does not hold gets no number.
    void number(const std::vector<std::string>& parts, const Notes& notes) {
        for (const std::string& text : parts)
            replace_note_marks(text, [&](char kind, std::string_view id) {
                const auto note = notes.by_id.find(id);
                const std::string key = std::string(1, kind) + std::string(id);
                if (kind == notes.kind && note != notes.by_id.end() && !by_key.contains(key)) {
                    by_key.emplace(key, static_cast<int>(by_key.size()) + 1);
                    defined.emplace_back(&notes, note->second);
                }
                return std::string();
            });
    }

    std::string label(char kind, std::string_view id) const {
        const auto it = by_key.find(std::string(1, kind) + std::string(id));
        return it == by_key.end() ? std::string() : gfm::footnote_ref(it->second);
    }
};

// The state of one conversion, shared by its inner operations.
class DocxConversion {
public:
    DocxConversion(const fs::path& path, const fs::path& md_path, const ProgressCallback& progress)
        : pkg_(path),
          optional_(pkg_, progress),
          main_part_(pkg_.main_part()),
          md_path_(md_path),
          assets_(assets_dir_for(md_path)) {}

    ConversionResult run(const fs::path& path) {
        create_assets_dir(md_path_);
        styles_ = read_styles(optional_, main_part_);
        std::vector<std::string> parts;
        add_blocks(pkg_.xml(main_part_).document_element().child("w:body"), main_part_, parts);
        return result(path, with_notes(std::move(parts)));
    }

private:
    // The blocks of a body, note, text box or content control, in order: paragraphs
    // and tables, with what content controls hold in their place.
    void add_blocks(const xml_node& container, const std::string& part, std::vector<std::string>& parts) {
        for_each_unwrapped(container, [&](const xml_node& block) {
            const std::string_view name = block.name();
            if (name == "w:tbl") {
                if (const xml_node frame = layout_frame(block))
                    add_blocks(frame, part, parts);
                else
                    add(parts, table_markdown(block));
            } else if (name == "w:p") {
                add_paragraph(block, part, parts);
            }
        });
    }

    // The paragraph's text (a heading, a list item or plain), its pictures, its charts
    // (as the slides write them), its diagrams, then the paragraphs of the text boxes it
    // anchors.
    void add_paragraph(const xml_node& p, const std::string& part, std::vector<std::string>& parts) {
        const ParagraphContent content = paragraph_content(p);
        const std::vector<std::string> links = extract_images_from_paragraph(content.runs, part);
        add(parts, paragraph_markdown(p, trim(content.text)));
        for (const std::string& link : links) add(parts, link);
        for (const xml_node& chart : shown_in(content.runs, "c:chart"))
            for (std::string& chart_part : _chart_of(optional_, part, chart.attribute("r:id").value()))
                add(parts, std::move(chart_part));
        for (std::string& list : diagram_lists(content.runs, part)) add(parts, std::move(list));
        for (const xml_node& box : text_boxes(content.runs)) add_blocks(box, part, parts);
    }

    // Numbered paragraphs read as list items whatever their style is called, so that
    // every list item of a document reads alike.
    std::string paragraph_markdown(const xml_node& p, std::string_view text) const {
        if (text.empty()) return {};
        const ParagraphStyle& style = style_of(p);
        if (const std::optional<int> level = style_level(style.name)) return heading(*level, text);
        const bool numbered = numbering_of(p.child("w:pPr")).value_or(style.numbered);
        if (numbered || to_lower(style.name).find("list") != std::string::npos) return gfm::list_item(text);
        return std::string(text);
    }

    const ParagraphStyle& style_of(const xml_node& p) const {
        const xml_node ref = p.child("w:pPr").child("w:pStyle");
        if (ref) {
            const auto it = styles_.by_id.find(std::string_view(ref.attribute("w:val").value()));
            if (it != styles_.by_id.end()) return it->second;
        }
        return styles_.default_style;
    }

    // The SmartArt diagrams the runs draw, each as a nested list.
    std::vector<std::string> diagram_lists(const std::vector<xml_node>& runs, const std::string& part) {
        std::vector<std::string> lists;
        for (const xml_node& ids : shown_in(runs, "dgm:relIds"))
            if (std::string list = _diagram_list(optional_, part, ids.attribute("r:dm").value());
                !list.empty())
                lists.push_back(std::move(list));
        return lists;
    }

    std::vector<std::string> extract_images_from_paragraph(const std::vector<xml_node>& runs,
                                                           const std::string& part) {
        const Relationships& rels = pkg_.relationships(part);
        std::vector<std::string> links;
        for (const xml_node& blip : shown_in(runs, "a:blip")) {
            const auto rel = rels.find(std::string_view(blip.attribute("r:embed").value()));
            if (rel == rels.end()) continue;
            const std::optional<std::string> bytes = optional_.bytes(rel->second.part);
            if (!bytes) continue;
            ++counter_;
            const fs::path file = assets_ / path_from_utf8("image_" + _counter_text(counter_) +
                                                           _reference_extension(rel->second.target));
            links.push_back(_write_picture(file, *bytes, md_path_, images_));
        }
        return links;
    }

    // Footnotes take the numbers 1, 2, … in order of first reference, endnotes the
    // numbers after them; the definitions follow the body in that order.
    std::vector<std::string> with_notes(std::vector<std::string> parts) {
        const Notes footnotes = read_notes(optional_, main_part_, 'f', "footnotes", "w:footnote");
        const Notes endnotes = read_notes(optional_, main_part_, 'e', "endnotes", "w:endnote");
        NoteNumbers numbers;
        numbers.number(parts, footnotes);
        numbers.number(parts, endnotes);
        int number = 0;
        for (const auto& [notes, note] : numbers.defined) {
            std::vector<std::string> blocks;
            add_blocks(note, notes->part, blocks);
            parts.push_back(note_definition(++number, blocks));
        }
        for (std::string& text : parts)
            text = replace_note_marks(
                text, [&numbers](char kind, std::string_view id) { return numbers.label(kind, id); });
        return parts;
    }

    static void add(std::vector<std::string>& parts, std::string part) {
        if (!part.empty()) parts.push_back(std::move(part));
    }

    ConversionResult result(const fs::path& path, const std::vector<std::string>& parts) {
        const CoreProperties props = pkg_.core_properties();
        ConversionResult out;
        out.markdown_body = std::string(trim(join(parts, "\n\n")));
        out.title = props.title.empty() ? split_ext(file_name_utf8(path)).stem : props.title;
        if (!props.creator.empty()) out.author = props.creator;
        if (props.created) out.date = format_datetime(*props.created, 'T');
        out.asset_files = std::move(images_);
        return out;
    }

    Package pkg_;
    OptionalParts optional_;
    std::string main_part_;
    fs::path md_path_;
    fs::path assets_;
    Styles styles_;
    int counter_ = 0;
    std::vector<fs::path> images_;
};

}  // namespace

std::optional<int> style_level(std::string_view style_name) {
    const std::string name = to_lower(style_name);
    for (int n = 1; n <= 6; ++n) {
        const std::string digit = std::to_string(n);
        if (name.find("heading " + digit) != std::string::npos ||
            name.find("título " + digit) != std::string::npos || name.starts_with("heading" + digit))
            return n;
    }
    return std::nullopt;
}

ConversionResult _convert_docx(const fs::path& path, const fs::path& md_path, std::string_view,
                               const ProgressCallback& progress) {
    _report(progress, "Convirtiendo DOCX…");
    DocxConversion conversion(path, md_path, progress);
    return conversion.run(path);
}

}  // namespace tolvane
