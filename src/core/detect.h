// Content-based type detection: signatures, ZIP container members and text
// heuristics first, the file-name extension only when the content says nothing.
#pragma once
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/errors.h"

namespace tolvane {

namespace fs = std::filesystem;

struct DetectedType {
    std::string kind;
    std::string label;
    std::string mime;
    std::string confidence;  // "content" or "extension"

    auto operator<=>(const DetectedType&) const = default;
};

extern const std::set<std::string> SUPPORTED_KINDS;

bool is_url(std::string_view value);
DetectedType detect_path(const fs::path& path);
DetectedType detect_file(const fs::path& path);
std::optional<DetectedType> _detect_bytes(std::string_view data,
                                          const std::optional<fs::path>& path = std::nullopt);
DetectedType _detect_zip_container(const fs::path& path);
std::string _as_text(std::string_view data);
bool _mostly_text(std::string_view data);
bool _looks_like_eml(std::string_view text);
bool _looks_like_tsv(std::string_view text);
bool _looks_like_csv(std::string_view text);
// The delimiter a comma-separated file is read with, judged on the lines that
// detection samples: the comma when they split on commas, else ';', '|' or tab when
// they split alike on one of those (as spreadsheets write CSV where the comma is the
// decimal mark), else the comma.
char _csv_delimiter(std::string_view text);

}  // namespace tolvane
