// Tiny DOCX, PPTX and ODT packages built in test code: the caller gives the inner
// XML that matters, the writer wraps it with the package's fixed parts.
#pragma once
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace tolvane::test {

using Members = std::vector<std::pair<std::string, std::string>>;

// Builds small office packages by joining strings, with no XML library involved. The short helpers
// return fragments such as paragraphs, shapes and relationships; a test joins them and hands them
// to `write_docx`, `write_pptx` or `write_odt`, which add the fixed parts and pass the list of
// members to `write_zip`. Nothing is escaped on the way, so text, names and targets must already
// be valid XML, with `&` written as `&amp;`. Pictures and charts are tied together by id: the
// fragment names an id, a `rel()` element maps it to a target, and the caller supplies that target
// among the extra members.
inline const char* const REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// An XML declaration is valid only at the very start of a document, so the part builders put this
// before their root element.
inline std::string xml_decl() { return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"; }

// One <Relationship>; `type` is the last segment of the relationship type.
inline std::string rel(const std::string& id, const std::string& type, const std::string& target,
                       bool external = false) {
    // The type is appended to the shared prefix, so "slide" becomes REL_NS + "/slide". A
    // relationship type outside that namespace cannot be made here. With `external`, the target is
    // a URI outside the package rather than the path of a member.
    return "<Relationship Id=\"" + id + "\" Type=\"" + REL_NS + "/" + type + "\" Target=\"" + target + "\"" +
           (external ? " TargetMode=\"External\"" : "") + "/>";
}

// An empty argument still gives a well-formed part with no relationships, which `write_pptx`
// relies on for slides without any.
inline std::string rels_part(const std::string& relationships) {
    return xml_decl() +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
           relationships + "</Relationships>";
}

// `main_type` is spliced into an open attribute, so it must carry the part name without its
// leading slash, the closing quote and the start of the ContentType attribute. For example,
// `word/document.xml" ContentType="application/...main+xml` gets its slash and its last quote
// here. Further XML members fall under the plain xml default; besides that, just the rels and png
// extensions have a type.
inline std::string content_types(const std::string& main_type) {
    return xml_decl() +
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" "
           "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Default Extension=\"png\" ContentType=\"image/png\"/>"
           "<Override PartName=\"/" +
           main_type + "\"/></Types>";
}

// `inner` may use the prefixes cp, dc, dcterms and xsi, which are bound on this root element.
inline std::string core_part(const std::string& inner) {
    return xml_decl() +
           "<cp:coreProperties "
           "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">" +
           inner + "</cp:coreProperties>";
}

// --- DOCX ---

inline const char* const DEFAULT_STYLES =
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading2\"><w:name w:val=\"heading 2\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading7\"><w:name w:val=\"heading 7\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Ttulo3\"><w:name w:val=\"Título 3\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"ListParagraph\"><w:name w:val=\"List Paragraph\"/></w:style>"
    "<w:style w:type=\"character\" w:styleId=\"Heading1Char\"><w:name w:val=\"Heading 1 Char\"/></w:style>";

// Equations, alternate content, drawing shapes and VML, for documents that use them.
inline const char* const DOCX_EXTRA_NS =
    " xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\""
    " xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\""
    " xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\""
    " xmlns:v=\"urn:schemas-microsoft-com:vml\"";

// A notes part (word/footnotes.xml or word/endnotes.xml): `root` is w:footnotes or
// w:endnotes, `notes` its w:footnote or w:endnote elements.
inline std::string notes_part(const std::string& root, const std::string& notes) {
    // `root` is used for both the opening and the closing tag, so it must be a bare prefixed name
    // without attributes. Notes can use w and the extra prefixes m, mc, wps and v; r, a, wp and
    // pic are not bound here, so a picture from `w_picture` would not be well-formed inside a
    // note.
    return xml_decl() + "<" + root +
           " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"" + DOCX_EXTRA_NS + ">" +
           notes + "</" + root + ">";
}

// The defaults let a test set just the fields it is about; an empty spec gives a document with an
// empty body.
struct DocxSpec {
    std::string body = {};           // inner XML of w:body
    std::string document_rels = {};  // rel() elements of word/document.xml
    Members parts = {};              // further members, such as word/media/*
    std::string core = {};           // inner XML of the core properties; empty: no core part
    // Setting this replaces the whole default set instead of adding to it. Paragraphs refer to a
    // style by its id, which can differ from its name: "Ttulo3" is the id of the style named
    // "Título 3".
    std::string styles = DEFAULT_STYLES;
};

inline fs::path write_docx(const fs::path& path, const DocxSpec& spec) {
    // These prefixes are bound on the roots of both the document and the styles part. The
    // fragments from `w_p`, `w_r` and `w_picture` declare none themselves, so dropping one here
    // breaks the documents that use it.
    const std::string ns =
        " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
        " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
        " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
        " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
        " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"" +
        std::string(DOCX_EXTRA_NS);
    std::string package_rels = rel("rId1", "officeDocument", "word/document.xml");
    // This relationship is written out by hand because its type lies in the package namespace, not
    // under the REL_NS prefix that `rel()` adds. The condition must stay the same as the one that
    // adds docProps/core.xml below, or the relationship would point to a member that is not there.
    if (!spec.core.empty())
        package_rels +=
            "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/"
            "2006/relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>";
    // The id rIdStyles is taken by the styles part, so `document_rels` must use other ids.
    Members members = {
        {"[Content_Types].xml",
         content_types("word/document.xml\" ContentType=\"application/"
                       "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml")},
        {"_rels/.rels", rels_part(package_rels)},
        {"word/document.xml",
         xml_decl() + "<w:document" + ns + "><w:body>" + spec.body + "</w:body></w:document>"},
        {"word/_rels/document.xml.rels",
         rels_part(rel("rIdStyles", "styles", "styles.xml") + spec.document_rels)},
        {"word/styles.xml", xml_decl() + "<w:styles" + ns + ">" + spec.styles + "</w:styles>"},
    };
    if (!spec.core.empty()) members.emplace_back("docProps/core.xml", core_part(spec.core));
    // Extra parts are appended and do not replace a built one: a part named word/styles.xml would
    // be in the list twice. To change the styles, set `spec.styles`.
    members.insert(members.end(), spec.parts.begin(), spec.parts.end());
    return write_zip(path, members);
}

// `runs` is XML, usually from `w_r`, and `style` is a style id. With no style the properties are
// left out, and the paragraph takes the default one, Normal in the default set.
inline std::string w_p(const std::string& runs, const std::string& style = "") {
    const std::string props = style.empty() ? "" : "<w:pPr><w:pStyle w:val=\"" + style + "\"/></w:pPr>";
    return "<w:p>" + props + runs + "</w:p>";
}
// Without xml:space="preserve", a reader may drop blanks at the ends of the text, which matters
// when a sentence is split over several runs.
inline std::string w_r(const std::string& text) {
    return "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}
// A working picture needs three matching pieces: `w_picture("rId5")` in the body, `rel("rId5",
// "image", "media/a.png")` in `document_rels`, and a member word/media/a.png in `parts`. The
// target is relative to word/, the folder of the document.
inline std::string w_picture(const std::string& rid) {
    return "<w:r><w:drawing><wp:inline><a:graphic><a:graphicData><pic:pic><pic:blipFill>"
           "<a:blip r:embed=\"" +
           rid +
           "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic>"
           "</wp:inline></w:drawing></w:r>";
}

// --- PPTX ---

struct SlideSpec {
    std::string shapes = {};  // children of p:spTree after its group properties
    std::string rels = {};    // rel() elements of the slide part
};

inline fs::path write_pptx(const fs::path& path, const std::vector<SlideSpec>& slides,
                           const Members& parts = {}) {
    const std::string ns =
        " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\""
        " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
        " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    // Both strings grow inside the slide loop, so the presentation part and its relationships can
    // be added only after it.
    std::string ids, pres_rels;
    Members members = {
        {"[Content_Types].xml",
         content_types("ppt/presentation.xml\" ContentType=\"application/"
                       "vnd.openxmlformats-officedocument.presentationml.presentation.main+xml")},
        {"_rels/.rels", rels_part(rel("rId1", "officeDocument", "ppt/presentation.xml"))},
    };
    for (std::size_t i = 0; i < slides.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        // For the first slide, `i` is 0 and `n` is "1", which gives id 256, rIdS1 and
        // slides/slide1.xml. Slide ids start at 256 because PresentationML allows none lower. The
        // order of this list sets the order of the slides, so it follows the vector.
        ids += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"rIdS" + n + "\"/>";
        pres_rels += rel("rIdS" + n, "slide", "slides/slide" + n + ".xml");
        members.emplace_back("ppt/slides/slide" + n + ".xml",
                             xml_decl() + "<p:sld" + ns + "><p:cSld><p:spTree><p:nvGrpSpPr/><p:grpSpPr/>" +
                                 slides[i].shapes + "</p:spTree></p:cSld></p:sld>");
        // The part is written even when the slide has no relationships. Its targets are relative
        // to ppt/slides/, so a picture in ppt/media is reached as ../media/a.png.
        members.emplace_back("ppt/slides/_rels/slide" + n + ".xml.rels", rels_part(slides[i].rels));
    }
    members.emplace_back("ppt/presentation.xml", xml_decl() + "<p:presentation" + ns + "><p:sldIdLst>" + ids +
                                                     "</p:sldIdLst></p:presentation>");
    members.emplace_back("ppt/_rels/presentation.xml.rels", rels_part(pres_rels));
    members.insert(members.end(), parts.begin(), parts.end());
    return write_zip(path, members);
}

// The size is fixed at 100 by 100; tests choose just the position.
inline std::string a_off(long x, long y) {
    return "<a:xfrm><a:off x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
           "\"/><a:ext cx=\"100\" cy=\"100\"/></a:xfrm>";
}
// A text shape; `paragraphs` are a:p elements. A negative y leaves the offset out.
inline std::string p_sp(const std::string& paragraphs, long x, long y) {
    // When `y` is negative, `x` is ignored too, and the shape has no position of its own. A
    // negative `x` with a valid `y` is written as it is.
    return "<p:sp><p:nvSpPr/><p:spPr>" + (y < 0 ? std::string() : a_off(x, y)) +
           "</p:spPr><p:txBody><a:bodyPr/>" + paragraphs + "</p:txBody></p:sp>";
}
// Levels count from 0. The default of -1 writes no level at all, while 0 writes lvl="0"
// explicitly, so a test can tell the two apart.
inline std::string a_p(const std::string& text, int lvl = -1) {
    const std::string props = lvl < 0 ? "" : "<a:pPr lvl=\"" + std::to_string(lvl) + "\"/>";
    return "<a:p>" + props + "<a:r><a:t>" + text + "</a:t></a:r></a:p>";
}
// The position is written in every case; the rule of `p_sp` for a negative y does not apply here.
// `rid` must be related in the `rels` of the same slide.
inline std::string p_pic(const std::string& rid, long x, long y) {
    return "<p:pic><p:nvPicPr/><p:blipFill><a:blip r:embed=\"" + rid + "\"/></p:blipFill><p:spPr>" +
           a_off(x, y) + "</p:spPr></p:pic>";
}
// A table frame; each row is a list of cell texts.
inline std::string p_table(const std::vector<std::vector<std::string>>& rows, long x, long y) {
    std::string trs;
    // Rows may differ in length, since cells are written as given and not padded to a common
    // width.
    for (const auto& row : rows) {
        trs += "<a:tr h=\"1\">";
        for (const auto& cell : row)
            trs +=
                "<a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>" + cell + "</a:t></a:r></a:p></a:txBody></a:tc>";
        trs += "</a:tr>";
    }
    return "<p:graphicFrame><p:nvGraphicFramePr/><p:xfrm><a:off x=\"" + std::to_string(x) + "\" y=\"" +
           std::to_string(y) + "\"/></p:xfrm><a:graphic><a:graphicData><a:tbl>" + trs +
           "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
}

// A group of shapes at (x, y) whose children use the coordinates of its child frame.
inline std::string p_grp(const std::string& shapes, long x, long y) {
    // The child frame starts at 0,0 and has the same size as the group, so children are moved but
    // not scaled. A shape at (10, 20) in a group at (300, 400) ends up at (310, 420) on the slide.
    // Groups can be nested by passing one as `shapes`.
    return "<p:grpSp><p:nvGrpSpPr/><p:grpSpPr><a:xfrm><a:off x=\"" + std::to_string(x) + "\" y=\"" +
           std::to_string(y) +
           "\"/><a:ext cx=\"100\" cy=\"100\"/><a:chOff x=\"0\" y=\"0\"/>"
           "<a:chExt cx=\"100\" cy=\"100\"/></a:xfrm></p:grpSpPr>" +
           shapes + "</p:grpSp>";
}
// A chart frame whose chart part the slide relates by `rid`.
inline std::string p_chart(const std::string& rid, long x, long y) {
    // The c prefix is declared on the element itself because the slide root binds just p, a and r.
    // The chart shows up when the slide's `rels` map `rid` to a member whose content comes from
    // `chart_part`.
    return "<p:graphicFrame><p:nvGraphicFramePr/><p:xfrm><a:off x=\"" + std::to_string(x) + "\" y=\"" +
           std::to_string(y) +
           "\"/></p:xfrm><a:graphic><a:graphicData "
           "uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart "
           "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:id=\"" +
           rid + "\"/></a:graphicData></a:graphic></p:graphicFrame>";
}
// A chart part; `plot` holds the children of c:plotArea, `title` of c:chart before it.
inline std::string chart_part(const std::string& title, const std::string& plot) {
    // `title` is a whole element, not plain text; an empty string gives a chart without a title.
    return xml_decl() +
           "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><c:chart>" +
           title + "<c:plotArea>" + plot + "</c:plotArea></c:chart></c:chartSpace>";
}

// --- ODT ---

// An embedded chart object's content.xml: `plot` holds the children of chart:plot-area,
// `table` those of its table of values.
inline std::string odf_chart_object(const std::string& title, const std::string& plot,
                                    const std::string& table) {
    // The table name is fixed, so cell addresses in `plot` must refer to local-table to reach the
    // values in `table`. The fragments can use the prefixes office, text, table and chart; draw
    // and xlink are not bound here.
    return xml_decl() +
           "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
           " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
           " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
           " xmlns:chart=\"urn:oasis:names:tc:opendocument:xmlns:chart:1.0\"><office:body><office:chart>"
           "<chart:chart>" +
           title + "<chart:plot-area>" + plot + "</chart:plot-area><table:table table:name=\"local-table\">" +
           table + "</table:table></chart:chart></office:chart></office:body></office:document-content>";
}

// `body` is the inner XML of office:text; `parts` are further members (pictures, objects).
inline fs::path write_odt(const fs::path& path, const std::string& body, const Members& parts = {}) {
    // The body can use office, text, table, draw and xlink; a fragment that needs another prefix
    // has to declare it itself.
    const std::string content =
        xml_decl() +
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
        " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
        " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
        " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
        " xmlns:xlink=\"http://www.w3.org/1999/xlink\" office:version=\"1.3\">"
        "<office:body><office:text>" +
        body + "</office:text></office:body></office:document-content>";
    // ODF expects mimetype to be the first member of the package, so it leads this ordered list
    // and the caller's parts are appended after the fixed ones. Its content is the bare type, with
    // no XML declaration or line break.
    Members members{
        {"mimetype", "application/vnd.oasis.opendocument.text"},
        {"META-INF/manifest.xml", xml_decl() + "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:"
                                               "opendocument:xmlns:manifest:1.0\"/>"},
        {"content.xml", content}};
    members.insert(members.end(), parts.begin(), parts.end());
    return write_zip(path, members);
}

}  // namespace tolvane::test
