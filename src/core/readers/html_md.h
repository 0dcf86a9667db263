// Our HTML-to-GitHub-Flavored-Markdown writer over gumbo's HTML5 parser: ATX
// headings, "-" bullets, fenced code without an info string, pipe tables, links and
// images, with Markdown characters escaped only where they would be misread.
#pragma once
#include <string>
#include <string_view>

namespace tolvane {

// The Markdown of `html`'s body, trimmed. When `page_url` is given, relative link and
// image targets are made absolute against it (or against the page's <base href>).
std::string html_to_gfm(std::string_view html, std::string_view page_url = {});

}  // namespace tolvane
