// Word documents (WordprocessingML): paragraphs and tables of the body in order,
// headings and list items by style name, embedded pictures into the assets folder.
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/formats/converters.h"
#include "core/formats/office.h"
#include "core/file_io.h"
#include "core/paths.h"
#include "core/readers/opc.h"
#include "core/text.h"

namespace tolvane {

namespace {

using pugi::xml_node;

// Paragraph style names by style id, and the name a paragraph without a known
// style takes (the document's default paragraph style).
struct StyleNames {
    std::map<std::string, std::string, std::less<>> by_id;
    std::string default_name;
};

bool on_value(std::string_view v) { return v == "1" || v == "true" || v == "on"; }

StyleNames read_style_names(Package& pkg, const std::string& main_part) {
    StyleNames styles;
    const Relationship* rel = pkg.find_by_type(main_part, "styles");
    if (!rel || !pkg.has(rel->part)) return styles;
    for (const xml_node style : pkg.xml(rel->part).document_element().children("w:style")) {
        if (std::string_view(style.attribute("w:type").value()) != "paragraph") continue;
        const std::string name = style.child("w:name").attribute("w:val").value();
        styles.by_id.emplace(style.attribute("w:styleId").value(), name);
        if (on_value(style.attribute("w:default").value()) && styles.default_name.empty())
            styles.default_name = name;
    }
    return styles;
}

// Runs a paragraph shows: its own and those inside hyperlinks, simple fields, smart
// tags and tracked insertions; tracked deletions are not shown.
void collect_runs(const xml_node& container, std::vector<xml_node>& runs) {
    for (const xml_node child : container.children()) {
        const std::string_view name = child.name();
        if (name == "w:r") runs.push_back(child);
        else if (name == "w:hyperlink" || name == "w:fldSimple" || name == "w:smartTag" ||
                 name == "w:ins")
            collect_runs(child, runs);
    }
}

std::vector<xml_node> paragraph_runs(const xml_node& p) {
    std::vector<xml_node> runs;
    collect_runs(p, runs);
    return runs;
}

void append_run_text(const xml_node& run, std::string& out) {
    for (const xml_node child : run.children()) {
        const std::string_view name = child.name();
        if (name == "w:t") out += child.text().get();
        else if (name == "w:tab") out += '\t';
        else if (name == "w:br" || name == "w:cr") out += '\n';
    }
}

std::string paragraph_text(const std::vector<xml_node>& runs) {
    std::string text;
    for (const xml_node& run : runs) append_run_text(run, text);
    return text;
}

std::string cell_text(const xml_node& tc) {
    std::string text;
    bool first = true;
    for (const xml_node p : tc.children("w:p")) {
        if (!first) text += '\n';
        text += paragraph_text(paragraph_runs(p));
        first = false;
    }
    return text;
}

int grid_count(const xml_node& holder, const char* name) {
    const char* v = holder.child(name).attribute("w:val").value();
    const int n = std::atoi(v);
    return n > 0 ? n : 0;
}

// One row as grid-aligned cells: skipped leading grid columns and the extra columns
// of a horizontal span are empty, as are continuations of a vertical merge.
std::vector<Cell> row_cells(const xml_node& tr) {
    std::vector<Cell> cells(static_cast<std::size_t>(grid_count(tr.child("w:trPr"), "w:gridBefore")),
                            std::string());
    for (const xml_node tc : tr.children("w:tc")) {
        const xml_node props = tc.child("w:tcPr");
        const xml_node vmerge = props.child("w:vMerge");
        const bool continued =
            vmerge && std::string_view(vmerge.attribute("w:val").value()) != "restart";
        cells.emplace_back(continued ? std::string() : std::string(trim(cell_text(tc))));
        for (int extra = grid_count(props, "w:gridSpan"); extra > 1; --extra)
            cells.emplace_back(std::string());
    }
    return cells;
}

std::string table_markdown(const xml_node& tbl) {
    std::vector<std::vector<Cell>> rows;
    for (const xml_node tr : tbl.children("w:tr")) rows.push_back(row_cells(tr));
    return _table_with_header_row(std::move(rows));
}

// The extension of the reference's last segment, dot included; a backslash also
// ends a segment so that no reference can reach outside the assets folder.
std::string reference_extension(std::string_view target) {
    const std::string_view segment = _last_segment(target);
    const auto dot = segment.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return ".png";
    return std::string(segment.substr(dot));
}

void find_blips(const xml_node& node, std::vector<xml_node>& blips) {
    for (const xml_node child : node.children()) {
        if (std::string_view(child.name()) == "a:blip") blips.push_back(child);
        find_blips(child, blips);
    }
}

// The state of one conversion, shared by its inner operations.
class DocxConversion {
public:
    DocxConversion(const fs::path& path, const fs::path& md_path)
        : pkg_(path), main_part_(pkg_.main_part()), md_path_(md_path),
          assets_(assets_dir_for(md_path)) {}

    ConversionResult run(const fs::path& path) {
        create_folders(assets_);
        const Relationships& rels = pkg_.relationships(main_part_);
        const StyleNames styles = read_style_names(pkg_, main_part_);
        for (const xml_node& block : iter_block_items()) {
            if (std::string_view(block.name()) == "w:tbl") add(table_markdown(block));
            else add_paragraph(block, rels, styles);
        }
        return result(path);
    }

private:
    std::vector<xml_node> iter_block_items() {
        std::vector<xml_node> blocks;
        const xml_node body = pkg_.xml(main_part_).document_element().child("w:body");
        for (const xml_node child : body.children()) {
            const std::string_view name = child.name();
            if (name == "w:p" || name == "w:tbl") blocks.push_back(child);
        }
        return blocks;
    }

    void add_paragraph(const xml_node& p, const Relationships& rels, const StyleNames& styles) {
        const std::vector<xml_node> runs = paragraph_runs(p);
        const std::string text(trim(paragraph_text(runs)));
        const std::vector<std::string> links = extract_images_from_paragraph(runs, rels);
        const std::string style = style_name(p, styles);
        const std::optional<int> level = style_level(style);
        if (level && !text.empty()) add(heading(*level, text));
        else if (to_lower(style).find("list") != std::string::npos && !text.empty())
            add("- " + text);
        else if (!text.empty()) add(text);
        for (const std::string& link : links) add(link);
    }

    static std::string style_name(const xml_node& p, const StyleNames& styles) {
        const xml_node ref = p.child("w:pPr").child("w:pStyle");
        if (ref) {
            const auto it = styles.by_id.find(std::string_view(ref.attribute("w:val").value()));
            if (it != styles.by_id.end()) return it->second;
        }
        return styles.default_name;
    }

    std::vector<std::string> extract_images_from_paragraph(const std::vector<xml_node>& runs,
                                                           const Relationships& rels) {
        std::vector<std::string> links;
        for (const xml_node& run : runs) {
            std::vector<xml_node> blips;
            find_blips(run, blips);
            for (const xml_node& blip : blips) {
                const auto rel = rels.find(std::string_view(blip.attribute("r:embed").value()));
                if (rel == rels.end()) continue;
                ++counter_;
                const fs::path file = assets_ / path_from_utf8(
                    "image_" + _counter_text(counter_) + reference_extension(rel->second.target));
                links.push_back(_write_picture(file, pkg_.read_required(rel->second.part),
                                               md_path_, images_));
            }
        }
        return links;
    }

    void add(std::string part) { parts_.push_back(std::move(part)); }

    ConversionResult result(const fs::path& path) {
        const CoreProperties props = pkg_.core_properties();
        ConversionResult out;
        out.markdown_body = std::string(trim(join(parts_, "\n\n")));
        out.title = props.title.empty() ? split_ext(file_name_utf8(path)).stem : props.title;
        if (!props.creator.empty()) out.author = props.creator;
        if (props.created) out.date = format_datetime(*props.created, 'T');
        out.asset_files = std::move(images_);
        return out;
    }

    Package pkg_;
    std::string main_part_;
    fs::path md_path_;
    fs::path assets_;
    int counter_ = 0;
    std::vector<fs::path> images_;
    std::vector<std::string> parts_;
};

}  // namespace

std::optional<int> style_level(std::string_view style_name) {
    const std::string name = to_lower(style_name);
    for (int n = 1; n <= 6; ++n) {
        const std::string digit = std::to_string(n);
        if (name.find("heading " + digit) != std::string::npos ||
            name.find("título " + digit) != std::string::npos ||
            name.rfind("heading" + digit, 0) == 0)
            return n;
    }
    return std::nullopt;
}

ConversionResult _convert_docx(const fs::path& path, const fs::path& md_path, std::string_view,
                               const ProgressCallback& progress) {
    _report(progress, "Convirtiendo DOCX…");
    DocxConversion conversion(path, md_path);
    return conversion.run(path);
}

}  // namespace tolvane
