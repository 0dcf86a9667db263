// Web pages fetched over HTTP(S): the interface of the download engine (libcurl, in a
// shared object of its own), which also resolves the links of the pages it fetched.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/stop.h"

namespace tolvane {

// How much a web page may cost to fetch. A page is read into memory whole, so its size
// (counted after the transfer's own compression is undone) is held to a limit while it
// arrives; a server that trickles or never ends is cut off.
struct WebLimits {
    std::uint64_t max_bytes = std::uint64_t{100} << 20;
    // A transfer slower than low_speed_bytes per second for low_speed_seconds ends.
    long low_speed_bytes = 1024;
    long low_speed_seconds = 30;
    long total_seconds = 300;
};

struct WebResponse {
    std::string body;
    std::string content_type;
    std::string final_url;  // after redirects: the address relative links belong to
    // The page neither calls itself HTML nor shows "<html" near its top; its transfer
    // was cut short there.
    bool not_html = false;
};

class WebEngine {
public:
    virtual ~WebEngine() = default;
    // The page at `url` (http or https only, redirects included), within `limits`; fails
    // with a message naming the address. A set `stop` ends it with ConversionStopped.
    virtual WebResponse fetch(const std::string& url, const WebLimits& limits, const StopFlag* stop) = 0;
    // `reference` made absolute against the absolute URL `base` (RFC 3986); absent when
    // either cannot be parsed. Spaces and other unsafe bytes come out percent-encoded.
    virtual std::optional<std::string> resolve_url(std::string_view base, std::string_view reference) = 0;
};

// The engine the conversions use, loaded with its shared object on the first call.
WebEngine& web_engine();

}  // namespace tolvane
