// Every converter of this build, one family per source file in this folder.
#pragma once
#include "core/formats/formats.h"

namespace tolvane {

// Web pages: fetches `url` and converts the page; sets its own source fields.
ConversionResult convert_url(const std::string& url, const fs::path& md_path,
                             const ProgressCallback& progress = {});

}  // namespace tolvane
