// Office packages (OOXML and OpenDocument): ZIP members, their XML parsed once,
// part relationships, content types and the core document properties.
#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/readers/zip.h"
#include "core/text.h"

namespace tolvane {

// A part the document needs is missing, or an XML part does not parse.
class PackageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One internal relationship of a part; `part` is the resolved member name of the
// target (no leading slash), `target` the reference as the package writes it.
struct Relationship {
    std::string id;
    std::string type;
    std::string target;
    std::string part;
};
using Relationships = std::map<std::string, Relationship, std::less<>>;

struct CoreProperties {
    std::string title;
    std::string creator;
    std::optional<DateTime> created;
};

class Package {
public:
    // Raises ZipInvalidError (from the archive) for a file that is not a ZIP.
    explicit Package(const std::filesystem::path& path);

    // Member names are matched exactly first, then without regard to ASCII case
    // and with percent-escapes decoded, as package part names compare.
    bool has(std::string_view part) const;
    std::optional<std::string> read(std::string_view part) const;
    // Raises PackageError when the part is missing.
    std::string read_required(std::string_view part) const;
    // The part's XML, parsed on first use and kept for the package's lifetime.
    // Raises PackageError when the part is missing or is not well-formed.
    const pugi::xml_document& xml(std::string_view part);

    // Relationships of `part` by id ("" for the package's own); external targets
    // are left out. A part without a relationships member has none.
    const Relationships& relationships(std::string_view part);
    // The first relationship of `part` whose type ends with "/" + type_suffix.
    const Relationship* find_by_type(std::string_view part, std::string_view type_suffix);
    // The main part named by the package's officeDocument relationship; raises
    // PackageError when there is none.
    std::string main_part();
    // From [Content_Types].xml: the part's Override, else the Default of its
    // extension, else empty.
    std::string content_type(std::string_view part);
    // docProps/core.xml (through the package relationship); empty when absent.
    CoreProperties core_properties();

private:
    std::optional<std::string> member_name(std::string_view part) const;

    ZipArchive zip_;
    std::map<std::string, std::string, std::less<>> folded_names_;
    std::map<std::string, std::unique_ptr<pugi::xml_document>, std::less<>> xml_cache_;
    std::map<std::string, Relationships, std::less<>> rels_cache_;
};

// The member name a relationship target names, resolved against its source part:
// "/x" is absolute; "." and ".." segments are folded; a fragment is dropped.
std::string resolve_part_name(std::string_view source_part, std::string_view target);

// W3C date-time (YYYY, YYYY-MM, YYYY-MM-DD, with optional Thh:mm[:ss[.frac]] and
// Z or ±hh:mm); absent when the text is not one.
std::optional<DateTime> parse_w3c_datetime(std::string_view text);

// The parts a document can do without (pictures, charts, diagrams, notes, comments,
// styles): one that is missing or cannot be read costs only itself. A line naming it
// goes to `report` (a conversion's progress) and the reading goes on; only the main
// part is indispensable.
class OptionalParts {
public:
    OptionalParts(Package& pkg, std::function<void(const std::string&)> report)
        : pkg_(pkg), report_(std::move(report)) {}

    // The part's XML; null when it is missing, damaged or nested too deep.
    const pugi::xml_document* xml(const std::string& part);
    // The part's bytes; absent when it is missing or its data cannot be read.
    std::optional<std::string> bytes(const std::string& part);
    // Reports a part left out for a reason of the caller's, ending in a full stop.
    void skip(const std::string& reason) const;

    Package& package() { return pkg_; }

private:
    // What `read` gives, or nothing (reported) when the part is missing or unreadable.
    template <class Read>
    auto attempt(const std::string& part, const Read& read) -> std::optional<decltype(read())>;

    Package& pkg_;
    std::function<void(const std::string&)> report_;
};

// The name of an element without its namespace prefix.
std::string_view local_name(const pugi::xml_node& node);
// The first child element of that local name, whatever prefix the producer chose.
pugi::xml_node child_named(const pugi::xml_node& parent, std::string_view name);

}  // namespace tolvane
