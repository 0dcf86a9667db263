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

// The parser's tree takes about 400 bytes an element whatever the markup says, so the
// count of elements, not the page's size, decides its memory: this many keep a
// conversion under a gigabyte, and real pages (a whole standard on one page) hold a
// fraction of it.
inline constexpr std::size_t HTML_MAX_ELEMENTS = 1'500'000;

// Markup nested deeper than HTML_MAX_NESTING or holding more than HTML_MAX_ELEMENTS
// elements, counted before parsing.
class HtmlLimitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The Markdown of `html`'s body, trimmed. When `page_url` is given, relative link and
// image targets are made absolute against it (or against the page's <base href>).
// Raises HtmlLimitError for markup past HTML_MAX_NESTING or HTML_MAX_ELEMENTS.
std::string html_to_gfm(std::string_view html, std::string_view page_url = {});

}  // namespace tolvane
