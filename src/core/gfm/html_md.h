// Our HTML-to-GitHub-Flavored-Markdown writer over gumbo's HTML5 parser: ATX
// headings, "-" bullets, fenced code without an info string, pipe tables, links and
// images, with Markdown characters escaped only where they would be misread.
#pragma once
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tolvane {

// The HTML parser's time grows with the square of the nesting depth; real pages stay
// far below this many open elements.
inline constexpr std::size_t HTML_MAX_NESTING = 10000;

// Markup nested deeper than HTML_MAX_NESTING, counted before parsing.
class HtmlNestingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The Markdown of `html`'s body, trimmed. When `page_url` is given, relative link and
// image targets are made absolute against it (or against the page's <base href>).
// Raises HtmlNestingError for markup nested past HTML_MAX_NESTING.
std::string html_to_gfm(std::string_view html, std::string_view page_url = {});

}  // namespace tolvane
