// Every text the desktop window and the command line show, in English and Spanish:
// identity constants, language codes, catalog lookup with fallback and placeholder
// filling, and the composed long texts of the Help dialogs. Pure functions over
// constant data.
#pragma once
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane::i18n {

inline constexpr const char* APP_NAME = "tolvane";
inline constexpr const char* APP_AUTHOR_BRAND = "Brenvik Technology";
inline constexpr const char* APP_AUTHOR_NAME = "Dastrel";
inline constexpr const char* APP_VERSION = "2.3.1";
inline constexpr const char* PAYPAL_URL = "https://www.paypal.com/donate";
// Where the source of this build is published, as the AGPL asks of every copy.
inline constexpr const char* SOURCE_URL = TOLVANE_SOURCE_URL;
inline constexpr const char* DEFAULT_LANG = "en";
// The pattern of the "All" filters. Windows dialogs read "*.*" as every file, while
// Qt elsewhere matches it literally and would hide names without a dot.
#ifdef _WIN32
inline constexpr const char* ALL_FILES_PATTERN = "*.*";
#else
inline constexpr const char* ALL_FILES_PATTERN = "*";
#endif

struct LangOption {
    std::string_view code;
    std::string_view label;
};
// Order matters: the list shows it as is, and the first entry is the fallback.
inline constexpr std::array<LangOption, 2> LANG_OPTIONS{{{"en", "English"}, {"es", "Espa\u00f1ol"}}};

// Language code -> (key -> template).
using Catalog = std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>>;
// Built on first use: a run that shows no text does not pay for the catalog.
const Catalog& _strings();

// Placeholder name -> value, already in its display form.
using NamedValues = std::vector<std::pair<std::string, std::string>>;

// "es" for codes that, trimmed and lower-cased, begin with "es"; "en" otherwise.
std::string normalize_lang(std::optional<std::string_view> code);

// The key's template in `lang`, else in English, else the key itself. With named
// values, every placeholder is filled; one left without a value throws
// std::invalid_argument, since that is a mistake of the caller.
std::string t(std::string_view lang, std::string_view key, const NamedValues& values = {});

// (label, space-separated glob patterns) for the open-file dialog, in display order.
std::vector<std::pair<std::string, std::string>> file_types(std::string_view lang);

std::string welcome_text(std::string_view lang);
std::string credits_text(std::string_view lang);
std::string about_text(std::string_view lang);

}  // namespace tolvane::i18n
