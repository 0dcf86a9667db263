// Every converter of this build; each family lives in its own source file here.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/formats/formats.h"
#include "core/web_engine.h"

namespace tolvane {

#define TOLVANE_CONVERTER(name)                                                                     \
    ConversionResult name(const fs::path& path, const fs::path& md_path, std::string_view ocr_mode, \
                          const ProgressCallback& progress)

TOLVANE_CONVERTER(_convert_csv);
TOLVANE_CONVERTER(_convert_tsv);
TOLVANE_CONVERTER(_convert_json);
TOLVANE_CONVERTER(_convert_rtf);
TOLVANE_CONVERTER(_convert_html_file);
TOLVANE_CONVERTER(_convert_epub);
TOLVANE_CONVERTER(_convert_docx);
TOLVANE_CONVERTER(_convert_pptx);
TOLVANE_CONVERTER(_convert_odt);
TOLVANE_CONVERTER(_convert_xlsx);
TOLVANE_CONVERTER(_convert_eml);
TOLVANE_CONVERTER(_convert_msg);
TOLVANE_CONVERTER(_convert_pdf);
TOLVANE_CONVERTER(_convert_image);

#undef TOLVANE_CONVERTER

// The EPUB converter with its chapters spread over `work.threads` threads, and
// stopping between chapters when asked.
ConversionResult _convert_epub(const fs::path& path, const fs::path& md_path, std::string_view ocr_mode,
                               const ProgressCallback& progress, const WorkOptions& work);

// One HTML text as a Markdown body (trimmed) and its page title (absent without a
// title element). Relative link and image targets are made absolute against
// `base_url` when one is given (web pages).
struct HtmlConversion {
    std::string body;
    std::optional<std::string> title;
};
HtmlConversion _html_to_markdown(std::string_view html, std::string_view base_url = {});

// Web pages: fetches `url` and converts the page; sets its own source fields.
ConversionResult convert_url(const std::string& url, const fs::path& md_path,
                             const ProgressCallback& progress = {}, const WebLimits& limits = {});

}  // namespace tolvane
