/*
 * Finds an engine's shared object in an ordered list of folders, loads it, calls its entry
 * function and remembers the pointer that it answers. load_plugin holds one mutex over a map from
 * name to engine and hands a name that has no engine yet to open_entry, which walks
 * plugin_folders. Failures found on the way leave as runtime errors whose Spanish text begins with
 * the feature.
 */
#include "core/plugins.h"

#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "core/paths.h"
#include "core/platform.h"

namespace tolvane {

namespace {

using Entry = void* (*)();

// Loaded engines by name; a failed load is tried again on the next use, so that a
// file put in place later is found.
std::mutex plugins_mutex;
std::map<std::string, void*, std::less<>>& loaded() {
    // Never destroyed, so a lookup made while static objects are torn down at exit still finds the
    // map.
    static auto* engines = new std::map<std::string, void*, std::less<>>();
    return *engines;
}

std::string folder_list(const std::vector<std::filesystem::path>& folders) {
    std::string list;
    for (const auto& folder : folders) list += (list.empty() ? "" : ", ") + display_path(folder);
    return list;
}

[[noreturn]] void fail(const PluginInfo& plugin, const std::string& why) {
    throw std::runtime_error(std::string(plugin.feature) + " no está disponible en esta instalación: " + why);
}

void* open_entry(const PluginInfo& plugin) {
    const std::string file = plugin_file_name(plugin);
    const auto folders = plugin_folders();
    std::error_code ec;
    for (const auto& folder : folders) {
        const std::filesystem::path path = folder / path_from_utf8(file);
        // With `ec` passed, a missing folder is skipped instead of throwing. The first folder that
        // holds the file decides: if loading fails there, later folders are not tried.
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        std::string error;
        void* library = platform::open_library(path, error);
        if (library == nullptr) fail(plugin, "no se pudo cargar " + display_path(path) + " (" + error + ").");
        const auto entry =
            reinterpret_cast<Entry>(platform::library_function(library, TOLVANE_PLUGIN_ENTRY_NAME));
        if (entry == nullptr) fail(plugin, display_path(path) + " no es un componente de esta versión.");
        return entry();
    }
    fail(plugin, "falta el componente " + file + " (buscado en " + folder_list(folders) + ").");
}

bool within(const std::filesystem::path& folder, const std::filesystem::path& tree) {
    // Seen from "/b", "/b/bin" is "bin" and "/b" itself is ".", both inside; "/usr" is "../usr",
    // outside. The result is empty when no relative path exists.
    const std::filesystem::path relative = folder.lexically_relative(tree);
    return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

std::vector<std::filesystem::path> plugin_folders() {
    std::vector<std::filesystem::path> folders;
    const std::filesystem::path own = platform::own_code_folder();
    const auto add = [&folders](std::filesystem::path folder) {
        // Normalised first, so that two spellings of one folder compare equal; a duplicate keeps
        // its earlier place.
        folder = folder.lexically_normal();
        for (const auto& known : folders)
            if (known == folder) return;
        folders.push_back(std::move(folder));
    };
    const std::filesystem::path build = path_from_utf8(TOLVANE_PLUGIN_BUILD_DIR);
    if (!own.empty()) {
        add(own);
        add(own / path_from_utf8(TOLVANE_PLUGIN_DIR_FROM_PROGRAM));
        // Only a program of the build tree (a test, the module in its python folder)
        // takes the engines built there; an installed copy keeps to its own.
        if (within(own, build)) add(build);
    }
    add(path_from_utf8(TOLVANE_PLUGIN_INSTALL_DIR));
    return folders;
}

std::string plugin_file_name(const PluginInfo& plugin) {
    return std::string(TOLVANE_PLUGIN_PREFIX) + plugin.name + TOLVANE_PLUGIN_SUFFIX;
}

void* load_plugin(const PluginInfo& plugin) {
    const std::lock_guard lock(plugins_mutex);
    // This puts a null slot in the map before loading. If open_entry throws, the slot stays null
    // and the next call tries again, which is why plugin_loaded tests the pointer too.
    void*& engine = loaded()[plugin.name];
    if (engine == nullptr) engine = open_entry(plugin);
    return engine;
}

bool plugin_loaded(const PluginInfo& plugin) {
    const std::lock_guard lock(plugins_mutex);
    const auto it = loaded().find(plugin.name);
    return it != loaded().end() && it->second != nullptr;
}

}  // namespace tolvane
