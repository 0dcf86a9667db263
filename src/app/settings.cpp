// Reading and writing settings.json.
#include "app/settings.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <exception>

#include "core/file_io.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/text.h"
#include "i18n/i18n.h"

namespace tolvane {

namespace {

namespace fs = std::filesystem;

// The last "language" member wins, as with most JSON readers; absent or not a
// string gives the default.
std::string language_member(const rapidjson::Value& root) {
    std::string lang = i18n::DEFAULT_LANG;
    for (const auto& m : root.GetObject()) {
        if (std::string_view(m.name.GetString(), m.name.GetStringLength()) != "language") continue;
        lang = m.value.IsString() ? std::string(m.value.GetString(), m.value.GetStringLength())
                                  : std::string(i18n::DEFAULT_LANG);
    }
    return lang;
}

std::string read_language(const fs::path& path) {
    if (!fs::is_regular_file(path)) return i18n::DEFAULT_LANG;
    const std::string bytes = read_file_bytes(path);
    // RapidJSON would skip a byte-order mark, but a file that starts with one is not
    // JSON text, and is treated like any other unreadable file.
    if (bytes.starts_with("\xEF\xBB\xBF")) return i18n::DEFAULT_LANG;
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseValidateEncodingFlag>(bytes.data(), bytes.size());
    if (doc.HasParseError() || !doc.IsObject()) return i18n::DEFAULT_LANG;
    return i18n::normalize_lang(language_member(doc));
}

std::string settings_json(const std::string& code) {
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 2);
    writer.StartObject();
    writer.Key("language");
    writer.String(code);
    writer.EndObject();
    return replace_all(buffer.GetString(), "\n", "\r\n");
}

}  // namespace

fs::path settings_location() {
    const auto base = platform::env("LOCALAPPDATA");
    const fs::path root = base && !base->empty() ? path_from_utf8(*base) : platform::home_folder();
    return root / "tolvane" / "settings.json";
}

fs::path _settings_path() {
    fs::path path = settings_location();
    fs::create_directories(path.parent_path());
    return path;
}

std::string load_language() {
    try {
        return read_language(_settings_path());
    } catch (const std::exception&) {
        return i18n::DEFAULT_LANG;
    }
}

void save_language(std::string_view lang) {
    write_file_replacing(_settings_path(), settings_json(i18n::normalize_lang(lang)));
}

}  // namespace tolvane
