// The command line's own texts (help, usage errors, its summaries) in the language the
// locale asks for, from the catalog the window uses. Conversion messages are the core's.
#pragma once
#include <string>
#include <string_view>

#include "i18n/i18n.h"

namespace tolvane::cli {

// "es" when the first of LC_ALL, LC_MESSAGES and LANG that is set begins with "es";
// "en" otherwise.
std::string locale_language();
// The catalog's text for `key` in the locale's language.
std::string text(std::string_view key, const i18n::NamedValues& values = {});

}  // namespace tolvane::cli
