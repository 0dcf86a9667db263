/*
 * Reads documents that are zip packages of XML parts tied together by relationship files. A lookup
 * strips leading slashes and matches the name as spelled, then folded; parsed XML and
 * relationships are cached, so later calls get the same objects. The main part and the core
 * properties are found through the package's own relationships. OptionalParts wraps the same reads
 * for parts a document can do without, turning most failures into a report and an empty result.
 */
#include "core/readers/opc.h"

#include <cctype>
#include <vector>

#include "core/errors.h"
#include "core/readers/xml_depth.h"
#include "core/text.h"

namespace tolvane {

namespace {

// Text nodes made only of white space are kept; pugixml drops them by default, and with them
// spaces between runs of text.
constexpr unsigned XML_OPTIONS = pugi::parse_default | pugi::parse_ws_pcdata;

// Part names compare case-insensitively (ASCII) after percent-decoding.
std::string fold_name(std::string_view name) {
    std::string out = percent_decode(name);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view strip_slash(std::string_view part) {
    while (!part.empty() && part.front() == '/') part.remove_prefix(1);
    return part;
}

// word/document.xml gives word/_rels/document.xml.rels. The empty name, meaning the package
// itself, gives _rels/.rels.
std::string rels_name_for(std::string_view part) {
    part = strip_slash(part);
    const auto slash = part.rfind('/');
    const std::string_view dir = slash == std::string_view::npos ? "" : part.substr(0, slash + 1);
    const std::string_view file = slash == std::string_view::npos ? part : part.substr(slash + 1);
    return std::string(dir) + "_rels/" + std::string(file) + ".rels";
}

// Reads exactly `n` digits at s[i] and advances i; -1 when they are not there.
int read_digits(std::string_view s, std::size_t& i, std::size_t n) {
    // On failure i stays where it was, as it moves only after all the digits have been read.
    if (i + n > s.size()) return -1;
    int v = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const char c = s[i + k];
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    i += n;
    return v;
}

// Steps over c only when it is there, so it serves both for required separators and for testing
// optional ones.
bool expect(std::string_view s, std::size_t& i, char c) {
    if (i >= s.size() || s[i] != c) return false;
    ++i;
    return true;
}

// The fraction digits after a point, as microseconds (extra digits are cut).
bool read_fraction(std::string_view s, std::size_t& i, int& micros) {
    const std::size_t start = i;
    int scale = 100000;
    micros = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        micros += (s[i] - '0') * scale;
        // .25 adds 200000 and 50000. After six digits the scale is 0, so further ones are consumed
        // but add nothing.
        scale /= 10;
        ++i;
    }
    return i > start;
}

bool read_offset(std::string_view s, std::size_t& i, std::optional<int>& offset) {
    // A time without a zone is accepted, with the offset left unset rather than taken as UTC.
    if (i == s.size()) return true;
    if (s[i] == 'Z' || s[i] == 'z') {
        offset = 0;
        return ++i == s.size();
    }
    if (s[i] != '+' && s[i] != '-') return false;
    const int sign = s[i++] == '-' ? -1 : 1;
    const int hh = read_digits(s, i, 2);
    if (hh < 0 || !expect(s, i, ':')) return false;
    const int mm = read_digits(s, i, 2);
    if (mm < 0 || hh > 23 || mm > 59) return false;
    // Minutes east of UTC: -05:30 gives -330, the sign covering hours and minutes alike.
    offset = sign * (hh * 60 + mm);
    return i == s.size();
}

bool read_time(std::string_view s, std::size_t& i, DateTime& dt) {
    dt.hour = read_digits(s, i, 2);
    if (dt.hour < 0 || !expect(s, i, ':')) return false;
    dt.minute = read_digits(s, i, 2);
    if (dt.minute < 0) return false;
    if (expect(s, i, ':')) {
        dt.second = read_digits(s, i, 2);
        if (dt.second < 0) return false;
        if (expect(s, i, '.') && !read_fraction(s, i, dt.microsecond)) return false;
    }
    // Ranges are checked once everything is read. A leap second written as 60 is refused.
    return dt.hour <= 23 && dt.minute <= 59 && dt.second <= 59 && read_offset(s, i, dt.utc_offset_minutes);
}

bool valid_date(const DateTime& dt) {
    static constexpr int DAYS[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month has to be checked before it indexes DAYS.
    if (dt.year < 1 || dt.month < 1 || dt.month > 12 || dt.day < 1) return false;
    const bool leap = (dt.year % 4 == 0 && dt.year % 100 != 0) || dt.year % 400 == 0;
    // The table holds 29 for February and common years cut it to 28: 1900 is common, 2000 is leap.
    const int days = dt.month == 2 && !leap ? 28 : DAYS[dt.month - 1];
    return dt.day <= days;
}

}  // namespace

// Drops the namespace prefix, so cp:title and title are alike whichever prefix the producer chose.
// The view points into the node's own name.
std::string_view local_name(const pugi::xml_node& node) {
    const std::string_view name = node.name();
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node child_named(const pugi::xml_node& parent, std::string_view name) {
    for (const pugi::xml_node child : parent.children())
        if (local_name(child) == name) return child;
    // An empty node, which tests as false and gives empty values when read.
    return {};
}

// From word/document.xml, ../media/a.png starts with the segment word, drops it and ends as
// media/a.png. A target with a leading slash ignores the source's folder, and a fragment after #
// is cut.
std::string resolve_part_name(std::string_view source_part, std::string_view target) {
    target = target.substr(0, target.find('#'));
    std::vector<std::string_view> segments;
    auto push_path = [&segments](std::string_view path) {
        while (!path.empty()) {
            const auto slash = path.find('/');
            const std::string_view seg = path.substr(0, slash);
            if (seg == "..") {
                // Going up from the root stays at the root.
                if (!segments.empty()) segments.pop_back();
            } else if (!seg.empty() && seg != ".") {
                segments.push_back(seg);
            }
            if (slash == std::string_view::npos) break;
            path.remove_prefix(slash + 1);
        }
    };
    if (target.empty() || target.front() != '/') {
        source_part = strip_slash(source_part);
        const auto slash = source_part.rfind('/');
        if (slash != std::string_view::npos) push_path(source_part.substr(0, slash));
    }
    push_path(target);
    std::string out;
    for (const auto seg : segments) {
        if (!out.empty()) out += '/';
        out += seg;
    }
    return out;
}

// Accepts a date cut short after the year or the month. Fields not given keep the defaults of
// DateTime, and valid_date checks those as well.
std::optional<DateTime> parse_w3c_datetime(std::string_view text) {
    const std::string_view s = trim(text);
    DateTime dt;
    std::size_t i = 0;
    dt.year = read_digits(s, i, 4);
    if (dt.year < 0) return std::nullopt;
    if (expect(s, i, '-')) {
        dt.month = read_digits(s, i, 2);
        if (dt.month < 0) return std::nullopt;
        if (expect(s, i, '-')) {
            dt.day = read_digits(s, i, 2);
            if (dt.day < 0) return std::nullopt;
            if ((expect(s, i, 'T') || expect(s, i, 't')) && !read_time(s, i, dt)) return std::nullopt;
        }
    }
    // Trailing text makes the whole value invalid, not just the tail.
    if (i != s.size() || !valid_date(dt)) return std::nullopt;
    return dt;
}

Package::Package(const std::filesystem::path& path) : zip_(path) {
    for (const auto& name : zip_.names()) {
        // Filed under both the spelling in the zip and the folded one; either leads to the real
        // member name, which is what reading the zip needs.
        folded_names_.emplace(name, name);
        folded_names_.emplace(fold_name(name), name);
    }
}

std::optional<std::string> Package::member_name(std::string_view part) const {
    part = strip_slash(part);
    auto it = folded_names_.find(part);
    if (it == folded_names_.end()) it = folded_names_.find(fold_name(part));
    if (it == folded_names_.end()) return std::nullopt;
    return it->second;
}

bool Package::has(std::string_view part) const { return member_name(part).has_value(); }

std::optional<std::string> Package::read(std::string_view part) const {
    const auto name = member_name(part);
    if (!name) return std::nullopt;
    return zip_.read(*name);
}

std::string Package::read_required(std::string_view part) const {
    auto data = read(part);
    if (!data)
        throw PackageError("El documento está incompleto: falta la parte «" + std::string(strip_slash(part)) +
                           "».");
    return std::move(*data);
}

const pugi::xml_document& Package::xml(std::string_view part) {
    // The cache key is not folded, so two spellings of one part are parsed and kept separately.
    const std::string key(strip_slash(part));
    if (auto it = xml_cache_.find(key); it != xml_cache_.end()) return *it->second;
    const std::string data = read_required(key);
    auto doc = std::make_unique<pugi::xml_document>();
    const pugi::xml_parse_result parsed = doc->load_buffer(data.data(), data.size(), XML_OPTIONS);
    if (!parsed)
        throw PackageError("El XML de la parte «" + key + "» está dañado: " + parsed.description() +
                           " (posición " + std::to_string(parsed.offset) + ").");
    // Runs before the document enters the cache, so one that is refused by an exception is not
    // kept.
    check_xml_depth(*doc, "la parte «" + key + "» de «" + zip_.file_name() + "»");
    return *xml_cache_.emplace(key, std::move(doc)).first->second;
}

const Relationships& Package::relationships(std::string_view part) {
    const std::string key(strip_slash(part));
    if (auto it = rels_cache_.find(key); it != rels_cache_.end()) return it->second;
    Relationships rels;
    const std::string rels_part = rels_name_for(key);
    // A part without a relationships file is normal: it gets an empty set, which is cached too.
    if (has(rels_part)) {
        for (const auto& node : xml(rels_part).document_element().children()) {
            if (local_name(node) != "Relationship") continue;
            // External targets lie outside the package, so they have no part name to resolve.
            if (std::string_view(node.attribute("TargetMode").value()) == "External") continue;
            Relationship rel{node.attribute("Id").value(),
                             node.attribute("Type").value(),
                             node.attribute("Target").value(),
                             {}};
            // Targets are relative to the part that owns the relationships, not to the .rels file.
            rel.part = resolve_part_name(key, rel.target);
            rels.emplace(rel.id, std::move(rel));
        }
    }
    return rels_cache_.emplace(key, std::move(rels)).first->second;
}

const Relationship* Package::find_by_type(std::string_view part, std::string_view type_suffix) {
    // Only the last segment of the type URI is compared, because the transitional and strict forms
    // of the standard use different prefixes. The slash stops a match in the middle of a word.
    const std::string tail = "/" + std::string(type_suffix);
    for (const auto& [id, rel] : relationships(part))
        if (rel.type.ends_with(tail)) return &rel;
    return nullptr;
}

std::string Package::main_part() {
    const Relationship* rel = find_by_type("", "officeDocument");
    if (!rel) throw PackageError("El paquete no indica su documento principal (_rels/.rels).");
    return rel->part;
}

std::string Package::content_type(std::string_view part) {
    const std::string name = fold_name(strip_slash(part));
    const auto dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    std::string by_default;
    for (const auto& node : xml("[Content_Types].xml").document_element().children()) {
        const std::string_view kind = local_name(node);
        // An Override for the part wins wherever it stands, as it returns at once, while a Default
        // is only remembered until the loop ends.
        if (kind == "Override" && fold_name(strip_slash(node.attribute("PartName").value())) == name)
            return node.attribute("ContentType").value();
        if (kind == "Default" && by_default.empty() && fold_name(node.attribute("Extension").value()) == ext)
            by_default = node.attribute("ContentType").value();
    }
    return by_default;
}

CoreProperties Package::core_properties() {
    CoreProperties props;
    const Relationship* rel = find_by_type("", "core-properties");
    // Packages that do not declare the relationship may still have the file at its usual place.
    // Without either, the properties come back as constructed.
    const std::string part = rel ? rel->part : "docProps/core.xml";
    if (!has(part)) return props;
    for (const auto& node : xml(part).document_element().children()) {
        const std::string_view name = local_name(node);
        if (name == "title")
            props.title = node.text().get();
        else if (name == "creator")
            props.creator = node.text().get();
        else if (name == "created")
            props.created = parse_w3c_datetime(node.text().get());
    }
    return props;
}

// Runs read for a part that may be missing: a missing part or a runtime_error is reported and
// gives no value. Other exceptions pass through.
template <class Read>
auto OptionalParts::attempt(const std::string& part, const Read& read) -> std::optional<decltype(read())> {
    if (!pkg_.has(part)) {
        skip("Falta la parte «" + part + "» en el documento; se sigue sin ella.");
        return std::nullopt;
    }
    // A bound passed or a password missing concerns the whole package, not one part.
    try {
        return read();
    } catch (const ZipBombError&) {
        // The first handler that matches wins, so both rethrows must stay above the general one.
        throw;
    } catch (const PasswordProtectedError&) {
        throw;
    } catch (const std::runtime_error& e) {
        skip(std::string(e.what()) + " Se sigue sin esa parte.");
        return std::nullopt;
    }
}

const pugi::xml_document* OptionalParts::xml(const std::string& part) {
    // Null when the part was skipped; otherwise the document belongs to the package's cache and
    // must not be freed.
    return attempt(part, [&] { return &pkg_.xml(part); }).value_or(nullptr);
}

std::optional<std::string> OptionalParts::bytes(const std::string& part) {
    return attempt(part, [&] { return pkg_.read_required(part); });
}

void OptionalParts::skip(const std::string& reason) const {
    // The callback is optional; without one, parts are skipped silently.
    if (report_) report_(reason);
}

}  // namespace tolvane
