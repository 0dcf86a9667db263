// Folder and ZIP batches: every file below a folder, or inside an archive, converted
// into an output tree that mirrors the source tree. One failing file never stops
// the others.
#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <system_error>

#include "core/batch_engine.h"
#include "core/converter.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/paths.h"
#include "core/readers/zip.h"
#include "core/stop.h"
#include "core/temp_folder.h"
#include "core/text.h"

namespace tolvane {

namespace {

// Regular files at any depth, symbolic links to files included. Linked folders are
// not descended and folders that cannot be listed are passed over.
std::vector<fs::path> list_files(const fs::path& folder) {
    std::vector<fs::path> files;
    std::vector<fs::path> pending{folder};
    while (!pending.empty()) {
        const fs::path dir = std::move(pending.back());
        pending.pop_back();
        std::error_code ec;
        fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code entry_ec;
            if (it->is_symlink(entry_ec)) {
                if (it->is_regular_file(entry_ec)) files.push_back(it->path());
            } else if (it->is_directory(entry_ec)) {
                pending.push_back(it->path());
            } else if (it->is_regular_file(entry_ec)) {
                files.push_back(it->path());
            }
        }
    }
    return files;
}

// Whether a listed file lies inside the output folder, or is a link to a file there.
bool in_output(const fs::path& path, const fs::path& resolved_out) {
    return relative_inside(resolve_path(path.parent_path()) / path.filename(), resolved_out) ||
           relative_inside(resolve_path(path), resolved_out);
}

// The files below `folder`, without those inside the output folder.
std::vector<BatchFile> folder_files(const fs::path& folder, const fs::path& out_dir) {
    const fs::path resolved_out = resolve_path(out_dir);
    std::vector<BatchFile> files;
    for (fs::path& path : list_files(folder)) {
        if (in_output(path, resolved_out)) continue;
        fs::path rel = path.lexically_relative(folder);
        files.push_back({std::move(path), std::move(rel)});
    }
    return files;
}

// A listed file as it is found below the resolved root: its folders resolved, its own
// name kept, so that a listed symbolic link keeps its place in the tree.
BatchFile listed_file(const fs::path& file, const fs::path& root, const fs::path& resolved_root) {
    const fs::path absolute = fs::absolute(file).lexically_normal();
    const fs::path located = resolve_path(absolute.parent_path()) / absolute.filename();
    auto rel = relative_inside(located, resolved_root);
    if (!rel || absolute.filename().empty())
        throw std::invalid_argument("«" + display_path(file) + "» no está dentro de la raíz " +
                                    display_path(root) + ".");
    return {located, std::move(*rel)};
}

std::vector<BatchFile> listed_files(const std::vector<fs::path>& list, const fs::path& root,
                                    const fs::path& out_dir) {
    const fs::path resolved_root = resolve_path(root);
    const fs::path resolved_out = resolve_path(out_dir);
    std::vector<BatchFile> files;
    std::set<fs::path> seen;
    for (const fs::path& entry : list) {
        BatchFile file = listed_file(entry, root, resolved_root);
        if (in_output(file.path, resolved_out)) continue;
        if (!seen.insert(file.rel).second) continue;  // listed twice
        files.push_back(std::move(file));
    }
    return files;
}

// Drops a drive ("C:") or UNC ("//server/share") prefix from a name whose
// separators are all "/".
std::string_view without_drive(std::string_view name) {
    const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (name.size() >= 2 && name[1] == ':' && is_letter(name[0])) return name.substr(2);
    if (name.size() > 2 && name.substr(0, 2) == "//" && name[2] != '/') {
        const std::size_t share = name.find('/', 2);
        if (share == std::string_view::npos || (share + 1 < name.size() && name[share + 1] == '/'))
            return name;
        const std::size_t rest = name.find('/', share + 1);
        return rest == std::string_view::npos ? std::string_view() : name.substr(rest);
    }
    return name;
}

std::string safe_component(std::string_view part) {
    std::string out(part);
    for (char& c : out)
        if (std::string_view(":<>|\"?*").find(c) != std::string_view::npos) c = '_';
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
    return out;
}

}  // namespace

fs::path _safe_member_path(std::string_view name) {
    std::string unified(name);
    std::replace(unified.begin(), unified.end(), '\\', '/');
    std::string_view rest = without_drive(unified);
    fs::path out;
    while (!rest.empty()) {
        const std::size_t cut = std::min(rest.find('/'), rest.size());
        const std::string_view part = rest.substr(0, cut);
        rest.remove_prefix(std::min(cut + 1, rest.size()));
        if (part.empty() || part == "." || part == "..") continue;
        const std::string safe = safe_component(part);
        if (!safe.empty()) out /= path_from_utf8(safe);
    }
    return out;
}

namespace {

// Members that could not be extracted, by their place below the extraction folder; a
// later member of the same name that extracts takes the place back.
using UnreadMembers = std::map<fs::path, std::string>;

void extract_member(const ZipArchive& archive, std::size_t index, const fs::path& root,
                    UnreadMembers& unread) {
    const std::string name = archive.decoded_name(index);
    const bool is_folder = !name.empty() && name.back() == '/';
    const fs::path rel = _safe_member_path(name);
    if (rel.empty()) {
        if (is_folder) return;
        throw std::runtime_error("El ZIP contiene un archivo sin nombre válido: «" + name + "»");
    }
    const fs::path target = root / rel;
    if (is_folder) {
        // A folder that cannot be made fails only the members that would go in it.
        try {
            create_own_folders(root, target);
        } catch (const FileSystemError&) {
        }
        return;
    }
    // Without its password a member is one failed file of the batch, not a failed batch.
    if (archive.encrypted(index)) {
        std::error_code ec;
        fs::remove(target, ec);  // an earlier member of the same name is replaced
        unread[rel] = PasswordProtectedError(file_name_utf8(rel)).what();
        return;
    }
    // A member the file system cannot hold (a name too long, a file where a folder must
    // go) is one failed file of the batch; the archive's own failures end it.
    try {
        create_own_folders(root, target.parent_path());
        archive.extract(index, target);
    } catch (const FileSystemError& e) {
        unread[rel] = e.what();
        return;
    }
    unread.erase(rel);
}

// Extracts the archive below `root`; returns the members left unread as failed files.
std::vector<BatchFile> extract_zip(const fs::path& zip_path, const fs::path& root) {
    UnreadMembers unread;
    try {
        const ZipArchive archive(zip_path);
        for (std::size_t i = 0; i < archive.size(); ++i) {
            stop_point();
            extract_member(archive, i, root, unread);
        }
    } catch (const ZipInvalidError&) {
        throw UnsupportedFormatError("ZIP inválido o dañado: " + file_name_utf8(zip_path));
    }
    std::vector<BatchFile> failed;
    for (auto& [rel, message] : unread) failed.push_back({root / rel, rel, std::move(message)});
    return failed;
}

}  // namespace

std::vector<fs::path> convert_folder(const fs::path& folder, const fs::path& out_dir,
                                     std::string_view ocr_mode, const ProgressCallback& progress,
                                     const BatchOptions& options) {
    create_folders(out_dir);
    return _run_batch(folder_files(folder, out_dir), out_dir, folder, ocr_mode, progress, options);
}

std::vector<fs::path> convert_zip(const fs::path& zip_path, const fs::path& out_dir,
                                  std::string_view ocr_mode, const ProgressCallback& progress,
                                  const BatchOptions& options) {
    _report(progress, "Extrayendo ZIP…");
    const TempFolder temp("tolvane_zip_");
    std::vector<BatchFile> unread = extract_zip(zip_path, temp.path());
    create_folders(out_dir);
    std::vector<BatchFile> files = folder_files(temp.path(), out_dir);
    files.insert(files.end(), std::make_move_iterator(unread.begin()), std::make_move_iterator(unread.end()));
    return _run_batch(std::move(files), out_dir, zip_path, ocr_mode, progress, options);
}

std::vector<fs::path> convert_file_list(const std::vector<fs::path>& files, const fs::path& root,
                                        const fs::path& out_dir, std::string_view ocr_mode,
                                        const ProgressCallback& progress, const BatchOptions& options) {
    std::vector<BatchFile> listed = listed_files(files, root, out_dir);
    create_folders(out_dir);
    return _run_batch(std::move(listed), out_dir, resolve_path(root), ocr_mode, progress, options);
}

}  // namespace tolvane
