// The download engine's shared object: web pages and their addresses through libcurl.
#pragma once
#include "core/web_engine.h"

namespace tolvane {

class CurlEngine : public WebEngine {
public:
    WebResponse fetch(const std::string& url, const WebLimits& limits, const StopFlag* stop) override;
    std::optional<std::string> resolve_url(std::string_view base, std::string_view reference) override;
};

}  // namespace tolvane
