#include "cli/cli_text.h"

#include "core/platform.h"

namespace tolvane::cli {

std::string locale_language() {
    // The order in which the C library itself looks for the messages' language.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const auto value = platform::env(name);
        if (value && !value->empty()) return i18n::normalize_lang(*value);
    }
    return "en";
}

std::string text(std::string_view key, const i18n::NamedValues& values) {
    static const std::string lang = locale_language();
    return i18n::t(lang, key, values);
}

}  // namespace tolvane::cli
