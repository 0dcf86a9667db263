/*
 * Opens an EPUB and works out its reading order once, at construction. The constructor finds the
 * package document through the container file and hands it to load_package, which gathers titles
 * and creators and then builds the document list from the manifest and spine. Later calls only
 * return those stored lists or fetch a member's bytes from the archive, which stays open as long
 * as the book.
 */
#include "core/readers/epub.h"

#include <map>
#include <pugixml.hpp>
#include <set>
#include <stdexcept>

#include "core/readers/opc.h"
#include "core/text.h"

namespace tolvane {

namespace {

// Both a missing member and malformed XML throw, with the member's name in the message.
// load_buffer copies the bytes, so the document stays valid after they are freed.
void parse_member(const ZipArchive& zip, const std::string& name, pugi::xml_document& doc) {
    const auto bytes = zip.read(name);
    if (!bytes) throw std::runtime_error("Al EPUB le falta " + name + ".");
    const pugi::xml_parse_result parsed = doc.load_buffer(bytes->data(), bytes->size());
    if (!parsed)
        throw std::runtime_error("El EPUB tiene un " + name + " ilegible: " + parsed.description() + ".");
}

// A manifest href, relative to the package document's folder, as a member name.
std::string member_path(std::string_view opf_dir, std::string_view href) {
    // The fragment is cut before percent-decoding, so an encoded %23 survives as a real "#" in the
    // member name. With the folder "OEBPS/", the href "../text/a%20b.xhtml#p2" becomes "text/a
    // b.xhtml".
    href = href.substr(0, href.find('#'));
    std::vector<std::string> parts;
    const std::string joined = std::string(opf_dir) + percent_decode(href);
    std::size_t start = 0;
    while (start <= joined.size()) {
        const std::size_t end = std::min(joined.find('/', start), joined.size());
        const std::string part = joined.substr(start, end - start);
        if (part == "..") {
            // A ".." that would climb above the archive's root is ignored.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return join(parts, "/");
}

bool is_document_type(std::string_view media_type) {
    return media_type == "application/xhtml+xml" || media_type == "text/html";
}

// Compares whole space-separated words, so "nav" is found in "scripted nav" but not inside a
// longer word.
bool has_word(std::string_view list, std::string_view word) {
    for (std::size_t start = 0; start < list.size();) {
        const std::size_t end = std::min(list.find(' ', start), list.size());
        if (list.substr(start, end - start) == word) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

EpubBook::EpubBook(const std::filesystem::path& path) : zip_(path) {
    pugi::xml_document container;
    parse_member(zip_, "META-INF/container.xml", container);
    const pugi::xml_node rootfiles = child_named(child_named(container, "container"), "rootfiles");
    for (pugi::xml_node rootfile : rootfiles.children()) {
        if (local_name(rootfile) != "rootfile") continue;
        const std::string full_path = rootfile.attribute("full-path").value();
        if (full_path.empty()) continue;
        // The first rootfile with a path is the one used; later ones are not looked at, even if
        // loading this one throws.
        load_package(full_path);
        return;
    }
    throw std::runtime_error("El EPUB no indica su documento de paquete en META-INF/container.xml.");
}

void EpubBook::load_package(const std::string& opf_path) {
    pugi::xml_document opf;
    parse_member(zip_, opf_path, opf);
    const pugi::xml_node package = child_named(opf, "package");
    const std::size_t slash = opf_path.rfind('/');
    // The slash is kept so that an href can be appended directly; a package document at the
    // archive's root gives an empty folder.
    const std::string dir = slash == std::string::npos ? "" : opf_path.substr(0, slash + 1);

    collect_metadata(child_named(package, "metadata"), 0);

    std::vector<EpubItem> manifest;
    // Runs parallel to the manifest: both grow together, after the media type filter, so one index
    // serves both.
    std::vector<bool> is_nav;
    for (pugi::xml_node item : child_named(package, "manifest").children()) {
        if (local_name(item) != "item") continue;
        const std::string media_type = item.attribute("media-type").value();
        if (!is_document_type(media_type)) continue;
        const std::string href = item.attribute("href").value();
        manifest.push_back({item.attribute("id").value(), member_path(dir, href), media_type, href});
        is_nav.push_back(has_word(item.attribute("properties").value(), "nav"));
    }

    std::map<std::string, std::size_t, std::less<>> by_id;
    // emplace keeps the first item when an id is repeated. The map holds indexes, which also
    // identify items in the taken set.
    for (std::size_t i = 0; i < manifest.size(); ++i) by_id.emplace(manifest[i].id, i);
    std::set<std::size_t> taken;
    for (pugi::xml_node ref : child_named(package, "spine").children()) {
        if (local_name(ref) != "itemref") continue;
        const auto found = by_id.find(std::string_view(ref.attribute("idref").value()));
        // A spine entry whose id is unknown or not a document is skipped, and a repeated one is
        // added only at its first place.
        if (found != by_id.end() && taken.insert(found->second).second)
            documents_.push_back(manifest[found->second]);
    }
    // Documents the spine leaves out are still appended, so their text is not lost.
    for (std::size_t i = 0; i < manifest.size(); ++i)
        if (!taken.count(i) && !is_nav[i]) documents_.push_back(manifest[i]);
}

// Older books nest the entries one level deeper (dc-metadata), so all depths count.
void EpubBook::collect_metadata(pugi::xml_node parent, int depth) {
    // Bounds the recursion: entries are read at depths 0 to 3, and anything nested deeper is
    // ignored.
    if (depth > 3) return;
    for (pugi::xml_node n : parent.children()) {
        const std::string_view name = local_name(n);
        if (name == "title")
            titles_.push_back(collapse_ws(n.text().get()));
        else if (name == "creator")
            creators_.push_back(collapse_ws(n.text().get()));
        else
            collect_metadata(n, depth + 1);
    }
}

// Returns a reference into the book, so it must not outlive it; an unknown name gives the member
// list that stays empty.
const std::vector<std::string>& EpubBook::metadata(std::string_view name) const {
    if (name == "title") return titles_;
    if (name == "creator") return creators_;
    return none_;
}

std::optional<std::string> EpubBook::read(const EpubItem& item) const { return zip_.read(item.path); }

}  // namespace tolvane
