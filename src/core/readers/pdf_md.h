// PDF to Markdown on MuPDF's structured text. The work runs as a pipeline whose stages
// can be refined one at a time: each page becomes a list of text and image blocks
// (page images written as PNG on the way), the document's body font size is measured,
// and the blocks are rendered as Markdown paragraphs, headings, lists and image links.
#pragma once
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvane::pdf_md {

namespace fs = std::filesystem;

struct Options {
    bool write_images = false;
    fs::path image_folder;
    std::string image_format = "png";
};

// The extractor cannot honour the image options it was given (it writes PNG only).
class ImageOptionsRejected : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

struct Box {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct TextLine {
    std::string text;
    float size = 0;  // the font size that most of the line's characters use
    Box bbox;
};

struct Block {
    enum class Kind { text, image };
    Kind kind = Kind::text;
    Box bbox;
    std::vector<TextLine> lines;  // text blocks
    std::string image_target;     // image blocks: the written file, empty when none
};

struct Page {
    int number = 0;  // counted from 1
    std::vector<Block> blocks;
};

// The whole document's Markdown. Image files are named "page{n}_image_{k}.png".
std::string pdf_file_to_markdown(const fs::path& pdf, const Options& options = {});

// The size of ordinary text: the size carried by most characters, to half a point.
float body_font_size(const std::vector<Page>& pages);
// Heading level (1-6) for each font size that marks headings, largest first.
struct HeadingScale {
    std::vector<float> sizes;
    int level_of(float size) const;  // 0 when the size is not a heading size
};
HeadingScale heading_scale(const std::vector<Page>& pages, float body_size);
std::string render_markdown(const std::vector<Page>& pages);

}  // namespace tolvane::pdf_md
