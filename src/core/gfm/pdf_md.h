// PDF to Markdown: the layout model of core/readers/pdf_layout.h written as headings,
// paragraphs, lists, code, tables and image links.
#pragma once
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/markdown_out.h"
#include "core/readers/pdf_layout.h"
#include "core/work_pool.h"

namespace tolvane {
class PdfDocument;
}

namespace tolvane::pdf_md {

struct Options {
    bool write_images = false;
    fs::path image_folder;
    std::string image_format = "png";
    WorkOptions work{};  // threads reading pages while this one interprets them
    // The Markdown file the picture links are written for; empty, they name the
    // written files as they are.
    fs::path link_from = {};
    // Given, scanned pages among the others are read by it in place of their picture.
    PageRecogniser recognise_page = {};
    // Told of each page left out because it could not be read.
    ProgressCallback progress = {};
};

// The extractor cannot honour the image options it was given (it writes PNG only).
class ImageOptionsRejected : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The whole document's Markdown. Image files are named "page{n}_image_{k}.png".
std::string pdf_file_to_markdown(const PdfDocument& pdf, const Options& options = {});
std::string pdf_file_to_markdown(const fs::path& pdf, const Options& options = {});

// The size of ordinary text: the size carried by most characters, to half a point.
float body_font_size(const std::vector<Page>& pages);
std::string render_markdown(const std::vector<Page>& pages, const std::vector<OutlineEntry>& outline = {},
                            const WorkOptions& work = {});

}  // namespace tolvane::pdf_md
