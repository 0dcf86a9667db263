// OpenDocument text: a walk over the body's headings, paragraphs, lists and tables
// (sections and indexes entered in place), each followed by the pictures and charts its
// frames show, or, when that walk finds nothing, every heading and then every
// paragraph; notes become footnotes after the body.
#include <charconv>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/formats/converters.h"
#include "core/formats/office.h"
#include "core/gfm/gfm.h"
#include "core/paths.h"
#include "core/readers/chart.h"
#include "core/readers/opc.h"
#include "core/text.h"

namespace tolvane {

namespace {

using pugi::xml_node;

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

class Notes;

// What the page does not show as text: a picture's description and title, a comment,
// and the text that tracked changes deleted.
bool is_unseen(std::string_view name) {
    return name == "svg:desc" || name == "svg:title" || name == "office:annotation" ||
           name == "text:tracked-changes";
}

// Text as ODF lays it out: characters count only inside paragraphs and headings,
// where runs of spaces, tabs and line ends shrink to one space (text:s, text:tab and
// text:line-break give the kept ones). Paragraphs nested in one element (a list item,
// a cell) go on lines of their own so that their words do not run together. A note
// leaves its reference where it is cited, its text going to `notes`; a list item's
// nested lists are left to their own items when `skip_lists` is set.
class ElementText {
public:
    ElementText(Notes& notes, bool skip_lists) : notes_(notes), skip_lists_(skip_lists) {}
    std::string take() { return std::move(out_); }

    void append(const xml_node& node, bool in_paragraph) {
        for (const xml_node child : node.children()) {
            if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
                if (in_paragraph) append_chars(child.value());
            } else if (child.type() == pugi::node_element) {
                append_element(child, in_paragraph);
            }
        }
    }

private:
    void append_element(const xml_node& child, bool in_paragraph) {
        const std::string_view name = child.name();
        if (name == "text:s") {
            const int count = child.attribute("text:c").as_int(1);
            out_.append(static_cast<std::size_t>(count > 0 ? count : 1), ' ');
        } else if (name == "text:tab") {
            out_ += '\t';
        } else if (name == "text:line-break") {
            out_ += '\n';
        } else if (name == "text:note") {
            out_ += cite(child);
        } else if (is_unseen(name) || (skip_lists_ && name == "text:list")) {
            return;
        } else if (name == "text:p" || name == "text:h") {
            if (!out_.empty() && out_.back() != '\n') out_ += '\n';
            collapsing_ = true;
            append(child, true);
            return;
        } else {
            append(child, in_paragraph);
            return;
        }
        collapsing_ = false;
    }

    void append_chars(std::string_view text) {
        for (const char c : text) {
            const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
            if (!space)
                out_ += c;
            else if (!collapsing_)
                out_ += ' ';
            collapsing_ = space;
        }
    }

    std::string cite(const xml_node& note);

    Notes& notes_;
    const bool skip_lists_;
    std::string out_;
    bool collapsing_ = true;
};

std::string element_text(const xml_node& node, Notes& notes, bool skip_lists = false) {
    ElementText text(notes, skip_lists);
    const std::string_view name = node.name();
    text.append(node, name == "text:p" || name == "text:h");
    return text.take();
}

// Footnotes and endnotes, numbered in the order they are cited. Their text would
// otherwise break into the sentence that cites them.
class Notes {
public:
    std::string cite(const xml_node& note) {
        // The number is taken before the note's text is read, which may cite notes of its own.
        const int number = static_cast<int>(definitions_.size()) + 1;
        definitions_.emplace_back();
        definitions_[number - 1] =
            gfm::footnote_definition(number, trim(element_text(note.child("text:note-body"), *this)));
        return gfm::footnote_ref(number);
    }
    const std::vector<std::string>& definitions() const { return definitions_; }

private:
    std::vector<std::string> definitions_;
};

std::string ElementText::cite(const xml_node& note) { return notes_.cite(note); }

int heading_level(const xml_node& h) {
    const std::string_view raw = h.attribute("text:outline-level").value();
    const std::string_view text = trim(raw);
    if (text.empty()) return 1;
    std::string_view digits = text.front() == '+' ? text.substr(1) : text;
    int level = 0;
    const auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), level);
    if (err != std::errc() || end != digits.data() + digits.size() || digits.empty())
        throw std::invalid_argument("El nivel de esquema de un encabezado no es un número entero: «" +
                                    std::string(raw) + "».");
    return level;
}

void collect(const xml_node& node, std::string_view name, std::vector<xml_node>& out) {
    for (const xml_node child : node.children()) {
        if (child.type() != pugi::node_element) continue;
        if (name == child.name()) out.push_back(child);
        // A note's paragraphs are its footnote's, not the body's.
        if (std::string_view(child.name()) != "text:note" && !is_unseen(child.name()))
            collect(child, name, out);
    }
}

std::vector<xml_node> descendants(const xml_node& node, std::string_view name) {
    std::vector<xml_node> out;
    collect(node, name, out);
    return out;
}

std::vector<std::string> document_wide_parts(const xml_node& root, Notes& notes) {
    std::vector<std::string> parts;
    for (const xml_node& h : descendants(root, "text:h"))
        parts.push_back(heading(heading_level(h), element_text(h, notes)));
    for (const xml_node& p : descendants(root, "text:p")) {
        std::string text(trim(element_text(p, notes)));
        if (!text.empty()) parts.push_back(std::move(text));
    }
    return parts;
}

// Rows may sit in header-rows, rows and row-group elements; they are read in
// document order, so a heading row kept apart by the producer still leads.
void collect_rows(const xml_node& holder, std::vector<std::vector<Cell>>& rows, Notes& notes) {
    for (const xml_node child : holder.children()) {
        const std::string_view name = child.name();
        if (name == "table:table-row") {
            std::vector<Cell> cells;
            for (const xml_node cell : child.children())
                if (contains(cell.name(), "table-cell"))
                    cells.emplace_back(std::string(trim(element_text(cell, notes))));
            if (!cells.empty()) rows.push_back(std::move(cells));
        } else if (name == "table:table-header-rows" || name == "table:table-rows" ||
                   name == "table:table-row-group") {
            collect_rows(child, rows, notes);
        }
    }
}

std::string table_markdown(const xml_node& table, Notes& notes) {
    std::vector<std::vector<Cell>> rows;
    collect_rows(table, rows, notes);
    return _table_with_header_row(std::move(rows));
}

// Sections, and the generated body of an index (a table of contents, an alphabetical
// index), show their paragraphs where they stand, as if they were the body's own; an
// index's source only holds the templates it is rebuilt from.
bool is_transparent(std::string_view name) {
    return name == "text:section" || name == "text:index-body" || name == "text:index-title";
}

bool is_index(std::string_view name) {
    return name == "text:table-of-content" || name == "text:alphabetical-index" ||
           name == "text:illustration-index" || name == "text:table-index" || name == "text:object-index" ||
           name == "text:user-index" || name == "text:bibliography";
}

// A reference into the package without its leading "./"; absent for one outside it
// (an address, an absolute path, a file beside the document).
std::optional<std::string> package_reference(std::string_view href) {
    while (href.starts_with("./")) href.remove_prefix(2);
    while (href.ends_with('/')) href.remove_suffix(1);
    if (href.empty() || href.starts_with('/') || href.starts_with("../") || contains(href, ":"))
        return std::nullopt;
    return std::string(href);
}

// What the frames of the body show: pictures, written into the assets folder (created
// with the first of them, so that a document without pictures leaves no folder), and
// embedded charts, read from the values their objects carry. A missing or damaged part
// costs only its frame.
class Frames {
public:
    Frames(Package& pkg, const fs::path& md_path, const ProgressCallback& progress)
        : optional_(pkg, progress), md_path_(md_path), assets_(assets_dir_for(md_path)) {}

    // The parts of the frames inside `node`, in order; a note's frames and those of
    // unseen text are left out, and a list item's nested lists when `skip_lists` is set.
    std::vector<std::string> parts_in(const xml_node& node, bool skip_lists = false) {
        std::vector<std::string> parts;
        visit(node, skip_lists, parts);
        return parts;
    }

    std::vector<fs::path> take_files() { return std::move(files_); }

private:
    void visit(const xml_node& node, bool skip_lists, std::vector<std::string>& parts) {
        const std::string_view name = node.name();
        if (name == "text:note" || is_unseen(name) || (skip_lists && name == "text:list")) return;
        if (name == "draw:frame") add_frame(node, parts);
        // A frame's text box may hold paragraphs with frames of their own.
        for (const xml_node child : node.children())
            if (child.type() == pugi::node_element) visit(child, skip_lists, parts);
    }

    // An object's frame shows the object (its image is a stand-in drawn by the producer);
    // further images of a frame are alternatives to its first.
    void add_frame(const xml_node& frame, std::vector<std::string>& parts) {
        if (const xml_node object = frame.child("draw:object")) {
            for (std::string& part : chart(object.attribute("xlink:href").value()))
                parts.push_back(std::move(part));
        } else if (!frame.child("draw:object-ole")) {
            if (std::optional<std::string> link =
                    picture(frame.child("draw:image").attribute("xlink:href").value()))
                parts.push_back(*std::move(link));
        }
    }

    // An embedded object is a chart when its own content holds one; other objects
    // (formulas, drawings) give nothing.
    std::vector<std::string> chart(std::string_view href) {
        const std::optional<std::string> object = package_reference(href);
        if (!object) return {};
        const pugi::xml_document* content = optional_.xml(*object + "/content.xml");
        if (!content) return {};
        const xml_node chart =
            content->document_element().child("office:body").child("office:chart").child("chart:chart");
        return chart ? _chart_parts(read_odf_chart(chart)) : std::vector<std::string>();
    }

    std::optional<std::string> picture(std::string_view href) {
        const std::optional<std::string> part = package_reference(href);
        if (!part) return std::nullopt;
        const std::optional<std::string> bytes = optional_.bytes(*part);
        if (!bytes) return std::nullopt;
        if (files_.empty()) create_folders(assets_);
        const fs::path file =
            assets_ / path_from_utf8("image_" + _counter_text(static_cast<int>(files_.size()) + 1) +
                                     _reference_extension(*part));
        return _write_picture(file, *bytes, md_path_, files_);
    }

    OptionalParts optional_;
    fs::path md_path_;
    fs::path assets_;
    std::vector<fs::path> files_;
};

void add_parts(std::vector<std::string>& parts, std::vector<std::string> more) {
    for (std::string& part : more) parts.push_back(std::move(part));
}

void walk_child(const xml_node& child, std::vector<std::string>& parts, Notes& notes, Frames& frames) {
    const std::string_view name = child.name();
    if (child.type() != pugi::node_element) return;
    if (is_transparent(name)) {
        for (const xml_node grandchild : child.children()) walk_child(grandchild, parts, notes, frames);
    } else if (is_index(name)) {
        walk_child(child.child("text:index-body"), parts, notes, frames);
    } else if (name.ends_with(":h")) {
        parts.push_back(heading(heading_level(child), element_text(child, notes)));
        add_parts(parts, frames.parts_in(child));
    } else if (name.ends_with(":p")) {
        std::string text(trim(element_text(child, notes)));
        if (!text.empty()) parts.push_back(std::move(text));
        add_parts(parts, frames.parts_in(child));
    } else if (name.ends_with(":list")) {
        // Every item once, nested ones after their parent's own text.
        for (const xml_node& item : descendants(child, "text:list-item")) {
            const std::string text(trim(element_text(item, notes, true)));
            if (!text.empty()) parts.push_back(gfm::list_item(text));
            add_parts(parts, frames.parts_in(item, true));
        }
    } else if (contains(name, "table")) {
        std::string table = table_markdown(child, notes);
        if (!table.empty()) parts.push_back(std::move(table));
        add_parts(parts, frames.parts_in(child));
    } else {
        // Frames anchored to the page stand among the body's blocks.
        add_parts(parts, frames.parts_in(child));
    }
}

}  // namespace

ConversionResult _convert_odt(const fs::path& path, const fs::path& md_path, std::string_view,
                              const ProgressCallback& progress) {
    _report(progress, "Convirtiendo ODT…");
    Package pkg(path);
    const xml_node root = pkg.xml("content.xml").document_element();
    Notes wide_notes, walked_notes;
    std::vector<std::string> wide = document_wide_parts(root, wide_notes);
    std::vector<std::string> walked;
    Frames frames(pkg, md_path, progress);
    const xml_node body = root.child("office:body").child("office:text");
    for (const xml_node child : body.children()) walk_child(child, walked, walked_notes, frames);
    const bool walk = !walked.empty();
    std::vector<std::string>& parts = walk ? walked : wide;
    for (const std::string& note : (walk ? walked_notes : wide_notes).definitions()) parts.push_back(note);
    ConversionResult result;
    result.markdown_body = std::string(trim(join(parts, "\n\n")));
    result.title = split_ext(file_name_utf8(path)).stem;
    result.asset_files = frames.take_files();
    return result;
}

}  // namespace tolvane
