// The GitHub-Flavored Markdown building blocks every writer shares: escaping by the
// place a text lands in, line-start escaping, code spans and fences that outrun the
// backticks inside, line prefixes for quotes and list items, links, images, footnotes and
// math spans. Headings and pipe tables are in core/markdown_out.h.
#pragma once
#include <string>
#include <string_view>

namespace tolvane::gfm {

// Where a text lands decides which of its characters would be misread as markup.
enum class Context {
    text,              // running text, link text and image descriptions
    link_destination,  // between the parentheses of a link or image
    link_title,        // inside the double quotes of a link title
};

// `s` escaped so that Markdown reads it back as the same characters in `where`.
// In running text only characters that would open markup get a backslash.
std::string escape(std::string_view s, Context where = Context::text);

// A paragraph line that would open another block (heading, quote, list item, setext
// underline, thematic break) gets a backslash before its deciding character.
std::string escape_line_start(std::string_view line);

// Inline code: a backtick run longer than any inside, padded where the code would
// otherwise lose its edge spaces or merge with the fence.
std::string code_span(std::string_view code);

// A fenced code block, the fence longer than any backtick run of the code (three at
// least) so no line of the code can close it. `info` follows the opening fence.
std::string code_fence(std::string_view code, std::string_view info = {});

// `text`'s lines, the first after `first` and the others after `rest`; empty lines
// take `blank` instead (a first empty line takes `first` without trailing blanks).
std::string prefix_lines(std::string_view text, std::string_view first, std::string_view rest,
                         std::string_view blank);

// A bullet list item `level` levels deep (two spaces a level); `text` is Markdown already.
std::string list_item(std::string_view text, int level = 0);

// Strong emphasis around Markdown text.
std::string strong(std::string_view text);

// What follows a link's text: "](destination "title")". The destination is escaped, so
// that a blank, an angle bracket or a parenthesis in a file name keeps the link whole;
// an empty title writes no title.
std::string link_end(std::string_view destination, std::string_view title = {});

// An image; `alt` is Markdown already.
std::string image(std::string_view destination, std::string_view alt = {}, std::string_view title = {});

// A footnote's reference, and its definition: the label before the first line of
// `body`, every further line indented so that it stays inside the note.
std::string footnote_ref(int number);
std::string footnote_definition(int number, std::string_view body);

// Math as GFM renderers read it: "$…$" inline and "$$…$$" for a display paragraph.
// White space is collapsed, since "$ x $" and a line break inside a span stop it
// being math; an empty formula gives the empty text.
std::string math_inline(std::string_view latex);
std::string math_display(std::string_view latex);

}  // namespace tolvane::gfm
