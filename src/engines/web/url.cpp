// Web addresses over libcurl's URL parser: resolving a reference against a base.
#include <curl/curl.h>
#include <memory>

#include "engines/web/curl_engine.h"

namespace tolvane {

namespace {

struct UrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlStrFree {
    void operator()(char* s) const { curl_free(s); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlFree>;

constexpr unsigned URL_FLAGS = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;

bool set_url(CURLU* url, std::string_view text) {
    // Encoded here because the parser would write a space in a query as "+".
    std::string encoded;
    for (const char c : text) encoded += c == ' ' ? std::string("%20") : std::string(1, c);
    return curl_url_set(url, CURLUPART_URL, encoded.c_str(), URL_FLAGS) == CURLUE_OK;
}

std::optional<std::string> get_url(CURLU* url) {
    char* raw = nullptr;
    if (curl_url_get(url, CURLUPART_URL, &raw, 0) != CURLUE_OK) return std::nullopt;
    const std::unique_ptr<char, CurlStrFree> owned(raw);
    return std::string(raw);
}

}  // namespace

std::optional<std::string> CurlEngine::resolve_url(std::string_view base, std::string_view reference) {
    const UrlHandle url(curl_url());
    if (!url || !set_url(url.get(), base)) return std::nullopt;
    // libcurl drops the base's last path segment for a fragment-only reference.
    if (!reference.empty() && reference.front() == '#') {
        auto whole = get_url(url.get());
        if (!whole) return std::nullopt;
        return whole->substr(0, whole->find('#')) + std::string(reference);
    }
    // A URL already in the handle makes the next one relative to it.
    if (!set_url(url.get(), reference)) return std::nullopt;
    return get_url(url.get());
}

}  // namespace tolvane
