// Presentations (PresentationML): slides in presentation order, each slide's shapes in
// reading order as text, pipe tables, charts and extracted pictures; a group's shapes
// take the group's place, in their own reading order; SmartArt diagrams as nested lists;
// the speaker's notes after their slide.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/formats/converters.h"
#include "core/formats/office.h"
#include "core/gfm/gfm.h"
#include "core/paths.h"
#include "core/readers/opc.h"
#include "core/text.h"

namespace tolvane {

namespace {

using pugi::xml_node;

constexpr std::string_view CHART_URI = "http://schemas.openxmlformats.org/drawingml/2006/chart";
constexpr std::string_view DIAGRAM_URI = "http://schemas.openxmlformats.org/drawingml/2006/diagram";

struct Shape {
    xml_node node;
    std::int64_t top = 0;
    std::int64_t left = 0;
};

bool is_shape(std::string_view name) {
    return name == "p:sp" || name == "p:grpSp" || name == "p:graphicFrame" || name == "p:cxnSp" ||
           name == "p:pic" || name == "p:contentPart";
}

std::int64_t emu(const pugi::xml_attribute& attr) {
    return attr ? std::strtoll(attr.value(), nullptr, 10) : 0;
}

// A frame keeps its transform directly, other shapes inside their shape properties.
xml_node shape_offset(const xml_node& shape) {
    if (const xml_node xfrm = shape.child("p:xfrm")) return xfrm.child("a:off");
    const xml_node props = shape.child("p:spPr") ? shape.child("p:spPr") : shape.child("p:grpSpPr");
    return props.child("a:xfrm").child("a:off");
}

xml_node placeholder_of(const xml_node& shape) {
    for (const xml_node child : shape.children()) {
        const std::string_view name = child.name();
        if (name.starts_with("p:nv") && name.ends_with("Pr")) return child.child("p:nvPr").child("p:ph");
    }
    return {};
}

// Masters group placeholders coarsely: every title kind is a title, every content
// kind a body; date, footer and slide number stand for themselves.
std::string master_kind(std::string_view type) {
    if (type == "title" || type == "ctrTitle") return "title";
    if (type == "dt" || type == "ftr" || type == "sldNum" || type == "hdr") return std::string(type);
    return "body";
}

// A placeholder without its own position takes the one its layout gives it, and a
// layout placeholder the one of its master, as the slide is shown.
class Inheritance {
public:
    Inheritance(OptionalParts& parts, const std::string& slide) : parts_(parts) {
        Package& pkg = parts.package();
        if (const Relationship* layout = pkg.find_by_type(slide, "slideLayout")) {
            layout_ = tree_of(layout->part);
            if (const Relationship* master = pkg.find_by_type(layout->part, "slideMaster"))
                master_ = tree_of(master->part);
        }
    }

    xml_node offset(const xml_node& shape) const {
        const xml_node own = shape_offset(shape);
        const xml_node ph = placeholder_of(shape);
        if (own || !ph) return own;
        const std::string_view idx = ph.attribute("idx").as_string("0");
        const std::string_view type = ph.attribute("type").as_string("obj");
        for (const xml_node candidate : layout_.children()) {
            const xml_node other = placeholder_of(candidate);
            if (!other || other.attribute("idx").as_string("0") != idx) continue;
            if (const xml_node found = shape_offset(candidate)) return found;
            return master_offset(master_kind(other.attribute("type").as_string("obj")));
        }
        return master_offset(master_kind(type));
    }

private:
    xml_node tree_of(const std::string& part) {
        const pugi::xml_document* doc = parts_.xml(part);
        return doc ? doc->document_element().child("p:cSld").child("p:spTree") : xml_node();
    }

    xml_node master_offset(const std::string& kind) const {
        for (const xml_node candidate : master_.children()) {
            const xml_node ph = placeholder_of(candidate);
            if (ph && master_kind(ph.attribute("type").as_string("obj")) == kind)
                return shape_offset(candidate);
        }
        return {};
    }

    OptionalParts& parts_;
    xml_node layout_;
    xml_node master_;
};

// Shapes of a slide or a group, by their offsets; a group's children are placed in the
// group's own coordinates, so they are ordered among themselves only.
std::vector<Shape> reading_order(const xml_node& tree, const Inheritance& inherited) {
    std::vector<Shape> shapes;
    for (const xml_node child : tree.children()) {
        if (!is_shape(child.name())) continue;
        const xml_node off = inherited.offset(child);
        shapes.push_back({child, emu(off.attribute("y")), emu(off.attribute("x"))});
    }
    std::stable_sort(shapes.begin(), shapes.end(), [](const Shape& a, const Shape& b) {
        return a.top != b.top ? a.top < b.top : a.left < b.left;
    });
    return shapes;
}

// The texts of a paragraph's runs, and of its fields (slide number, date) too when
// `with_fields`. A line break separates the texts around it, so that it never glues
// two words together.
std::string paragraph_text(const xml_node& p, bool with_fields) {
    std::string text;
    for (const xml_node child : p.children()) {
        const std::string_view name = child.name();
        if (name == "a:r" || (with_fields && name == "a:fld"))
            text += child.child("a:t").text().get();
        else if (name == "a:br")
            text += '\n';
    }
    return text;
}

std::string whole_text(const xml_node& p) { return paragraph_text(p, true); }

std::string cell_text(const xml_node& tc) {
    std::string text;
    bool first = true;
    for (const xml_node p : tc.child("a:txBody").children("a:p")) {
        if (!first) text += '\n';
        text += whole_text(p);
        first = false;
    }
    return text;
}

std::string table_markdown(const xml_node& tbl) {
    std::vector<std::vector<Cell>> rows;
    for (const xml_node tr : tbl.children("a:tr")) {
        std::vector<Cell> cells;
        for (const xml_node tc : tr.children("a:tc")) cells.emplace_back(std::string(trim(cell_text(tc))));
        rows.push_back(std::move(cells));
    }
    return _table_with_header_row(std::move(rows));
}

// The image's extension from its part name, lower case, without the dot.
std::string image_extension(std::string_view part) {
    const std::string_view segment = _last_segment(part);
    const auto dot = segment.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string ext = to_lower(segment.substr(dot + 1));
    return ext == "jpeg" ? "jpg" : ext;
}

class PptxConversion {
public:
    PptxConversion(const fs::path& path, const fs::path& md_path, const ProgressCallback& progress)
        : pkg_(path),
          optional_(pkg_, progress),
          presentation_(pkg_.main_part()),
          md_path_(md_path),
          assets_(assets_dir_for(md_path)) {}

    ConversionResult run() {
        create_assets_dir(md_path_);
        int idx = 0;
        for (const std::string& slide : slide_parts()) add_slide(++idx, slide);
        ConversionResult out;
        out.markdown_body = std::string(trim(join(parts_, "\n\n")));
        out.asset_files = std::move(pictures_);
        return out;
    }

private:
    std::vector<std::string> slide_parts() {
        const Relationships& rels = pkg_.relationships(presentation_);
        const xml_node list = pkg_.xml(presentation_).document_element().child("p:sldIdLst");
        std::vector<std::string> slides;
        for (const xml_node id : list.children("p:sldId")) {
            const std::string rid = id.attribute("r:id").value();
            const auto rel = rels.find(rid);
            if (rel == rels.end())
                throw PackageError("La presentación cita una diapositiva que no contiene («" + rid + "»).");
            slides.push_back(rel->second.part);
        }
        return slides;
    }

    void add_slide(int idx, const std::string& slide) {
        parts_.push_back(heading(2, "Diapositiva " + std::to_string(idx)));
        const xml_node tree = pkg_.xml(slide).document_element().child("p:cSld").child("p:spTree");
        add_shapes(idx, slide, tree, Inheritance(optional_, slide));
        add_notes(slide);
    }

    // The speaker's notes often hold the talk itself; they follow the slide under a
    // heading of their own. The notes page also shows the slide's image, its number, a
    // header and a footer, which are not notes.
    void add_notes(const std::string& slide) {
        const Relationship* rel = pkg_.find_by_type(slide, "notesSlide");
        const pugi::xml_document* notes = rel ? optional_.xml(rel->part) : nullptr;
        if (!notes) return;
        std::vector<std::string> texts;
        const xml_node tree = notes->document_element().child("p:cSld").child("p:spTree");
        for (const xml_node shape : tree.children("p:sp")) {
            const std::string_view type = placeholder_of(shape).attribute("type").value();
            if (type.empty() || type == "body") add_text(shape, texts);
        }
        if (texts.empty()) return;
        parts_.push_back(heading(3, "Notas"));
        for (std::string& text : texts) parts_.push_back(std::move(text));
    }

    void add_shapes(int idx, const std::string& slide, const xml_node& tree, const Inheritance& inherited) {
        for (const Shape& shape : reading_order(tree, inherited)) {
            const std::string_view name = shape.node.name();
            if (name == "p:grpSp") {
                add_shapes(idx, slide, shape.node, inherited);
                continue;
            }
            add_text(shape.node, parts_);
            add_table(shape.node);
            add_chart(slide, shape.node);
            add_diagram(slide, shape.node);
            if (name == "p:pic") add_picture(idx, slide, shape.node);
        }
    }

    static void add_text(const xml_node& shape, std::vector<std::string>& out) {
        for (const xml_node p : shape.child("p:txBody").children("a:p")) {
            // A paragraph of fields alone, such as the slide number, still has its text.
            std::string text(trim(paragraph_text(p, false)));
            if (text.empty()) text = std::string(trim(whole_text(p)));
            if (text.empty()) continue;
            const int level = std::atoi(p.child("a:pPr").attribute("lvl").value());
            out.push_back(level <= 0 ? std::move(text) : gfm::list_item(text, level));
        }
    }

    void add_table(const xml_node& shape) {
        const xml_node tbl = shape.child("a:graphic").child("a:graphicData").child("a:tbl");
        if (!tbl) return;
        std::string table = table_markdown(tbl);
        if (!table.empty()) parts_.push_back(std::move(table));
    }

    // A chart whose part is missing has nothing to show; the rest of the slide stays.
    void add_chart(const std::string& slide, const xml_node& frame) {
        const xml_node data = frame.child("a:graphic").child("a:graphicData");
        if (std::string_view(data.attribute("uri").value()) != CHART_URI) return;
        for (std::string& part : _chart_of(optional_, slide, data.first_child().attribute("r:id").value()))
            parts_.push_back(std::move(part));
    }

    // A SmartArt diagram's boxes, as a list nested the way the diagram nests them.
    void add_diagram(const std::string& slide, const xml_node& frame) {
        const xml_node data = frame.child("a:graphic").child("a:graphicData");
        if (std::string_view(data.attribute("uri").value()) != DIAGRAM_URI) return;
        std::string list = _diagram_list(optional_, slide, data.first_child().attribute("r:dm").value());
        if (!list.empty()) parts_.push_back(std::move(list));
    }

    void add_picture(int idx, const std::string& slide, const xml_node& pic) {
        const xml_node blip = pic.child("p:blipFill").child("a:blip");
        const std::string rid = blip.attribute("r:embed").value();
        const Relationships& rels = pkg_.relationships(slide);
        const auto rel = rels.find(rid);
        // A picture linked to a file outside the presentation has nothing in it to
        // write; it is left out, as Word documents leave theirs.
        if (rel == rels.end() && (rid.empty() || blip.attribute("r:link"))) return;
        if (rel == rels.end())
            return optional_.skip("La imagen de la diapositiva " + std::to_string(idx) +
                                  " no está incluida en la presentación; se sigue sin ella.");
        const std::string* bytes = picture_bytes(rel->second.part);
        if (!bytes) return;
        std::string ext = image_extension(rel->second.part);
        if (ext.empty()) ext = "png";
        ++counter_;
        const fs::path file = assets_ / path_from_utf8("slide" + std::to_string(idx) + "_image_" +
                                                       _counter_text(counter_) + "." + ext);
        parts_.push_back(_write_picture(file, *bytes, md_path_, pictures_));
    }

    // Decks repeat a picture on many slides (a logo, a background): it is inflated once.
    // Past a bound the bytes are read again instead, so large photographs do not pile
    // up in memory. Null when the part is missing or unreadable.
    const std::string* picture_bytes(const std::string& part) {
        if (const auto it = picture_cache_.find(part); it != picture_cache_.end()) return &it->second;
        std::optional<std::string> bytes = optional_.bytes(part);
        if (!bytes) return nullptr;
        if (cached_bytes_ + bytes->size() > PICTURE_CACHE_BYTES) return &(uncached_ = std::move(*bytes));
        cached_bytes_ += bytes->size();
        return &picture_cache_.emplace(part, std::move(*bytes)).first->second;
    }

    static constexpr std::size_t PICTURE_CACHE_BYTES = std::size_t{32} << 20;

    Package pkg_;
    OptionalParts optional_;
    std::string presentation_;
    fs::path md_path_;
    fs::path assets_;
    int counter_ = 0;
    std::vector<fs::path> pictures_;
    std::vector<std::string> parts_;
    std::map<std::string, std::string, std::less<>> picture_cache_;
    std::size_t cached_bytes_ = 0;
    std::string uncached_;
};

}  // namespace

ConversionResult _convert_pptx(const fs::path& path, const fs::path& md_path, std::string_view,
                               const ProgressCallback& progress) {
    _report(progress, "Convirtiendo PPTX…");
    PptxConversion conversion(path, md_path, progress);
    ConversionResult result = conversion.run();
    result.title = split_ext(file_name_utf8(path)).stem;
    return result;
}

}  // namespace tolvane
