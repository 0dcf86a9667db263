/*
 * Converts paths to and from UTF-8, resolves them and compares them component by component. User
 * text goes through resolve_user_path, which expands the tilde and hands over to resolve_path. The
 * comparisons work on the components as given and never touch the disk, so both sides should be
 * resolved first.
 */
#include "core/paths.h"

#include <system_error>

#include "core/platform.h"
#include "core/text.h"

namespace tolvane {

fs::path path_from_utf8(std::string_view s) {
    // The char8_t string makes fs::path read the bytes as UTF-8; plain char would use the native
    // narrow encoding on Windows.
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(s.data()), s.size()));
}

std::string path_to_utf8(const fs::path& p) {
    const std::u8string u = p.u8string();
    return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

std::string display_path(const fs::path& p) {
    fs::path copy = p;
    return path_to_utf8(copy.make_preferred());
}

std::string file_name_utf8(const fs::path& p) { return path_to_utf8(p.filename()); }

std::string generic_utf8(const fs::path& p) {
    const std::u8string u = p.generic_u8string();
    return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

fs::path resolve_path(const fs::path& p) {
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    if (ec) abs = p;
    fs::path out = fs::weakly_canonical(abs, ec);
    // If links cannot be resolved, the path is still cleaned of "." and ".." by text alone.
    if (ec) out = abs.lexically_normal();
    // A trailing separator leaves an empty last component; drop it.
    if (!out.has_filename() && out.has_relative_path()) out = out.parent_path();
    return out;
}

fs::path resolve_user_path(std::string_view text) {
    if (text.empty()) return resolve_path(fs::current_path());
    // Only a bare "~" or one followed by a separator means home; "~ana/x" stays an ordinary
    // relative path.
    if (text[0] == '~' && (text.size() == 1 || text[1] == '/' || text[1] == '\\')) {
        fs::path p = platform::home_folder();
        const std::string_view rest = text.substr(1);
        // Extra separators are skipped because appending an absolute path with /= would replace
        // the home folder.
        const std::size_t skip = rest.find_first_not_of("/\\");
        if (skip != std::string_view::npos) p /= path_from_utf8(rest.substr(skip));
        return resolve_path(p);
    }
    return resolve_path(path_from_utf8(text));
}

namespace {

bool same_component(const fs::path& a, const fs::path& b) {
    return to_lower(path_to_utf8(a)) == to_lower(path_to_utf8(b));
}

}  // namespace

bool same_path(const fs::path& a, const fs::path& b) {
    auto ia = a.begin(), ib = b.begin();
    for (; ia != a.end() && ib != b.end(); ++ia, ++ib)
        if (!same_component(*ia, *ib)) return false;
    return ia == a.end() && ib == b.end();
}

std::optional<fs::path> relative_inside(const fs::path& p, const fs::path& folder) {
    auto ip = p.begin();
    for (auto iff = folder.begin(); iff != folder.end(); ++iff, ++ip) {
        if (iff->empty()) continue;  // trailing separator
        if (ip == p.end() || !same_component(*ip, *iff)) return std::nullopt;
    }
    fs::path rel;
    for (; ip != p.end(); ++ip) rel /= *ip;
    // Equal paths leave nothing over, so a folder does not count as inside itself.
    if (rel.empty()) return std::nullopt;
    return rel;
}

}  // namespace tolvane
