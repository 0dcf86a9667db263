// Web addresses over libcurl's URL parser: resolving a reference against a base.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// `reference` made absolute against the absolute URL `base` (RFC 3986); absent when
// either cannot be parsed. Spaces and other unsafe bytes come out percent-encoded.
std::optional<std::string> resolve_url(std::string_view base, std::string_view reference);

}  // namespace tolvane
