// The entry of the download engine's shared object.
#include "core/plugins.h"
#include "engines/web/curl_engine.h"

TOLVANE_PLUGIN_EXPORT void* TOLVANE_PLUGIN_ENTRY() {
    static tolvane::CurlEngine engine;
    return static_cast<tolvane::WebEngine*>(&engine);
}
