// The PDF extractor's layout model, read by the PDF engine (core/pdf_engine.h) from the
// document's text and drawing paths: each page becomes text lines, image blocks and
// ruling lines; then stages that
// can be refined one at a time drop running furniture by repetition, lift tables out
// of the text and put blocks in reading order column by column. Markdown is written
// from the model in core/gfm/pdf_md.h.
#pragma once
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace tolvane::pdf_md {

namespace fs = std::filesystem;

struct Box {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
inline float mid_x(const Box& b) { return (b.x0 + b.x1) / 2; }
inline float mid_y(const Box& b) { return (b.y0 + b.y1) / 2; }
inline float height(const Box& b) { return b.y1 - b.y0; }
inline Box unite(const Box& a, const Box& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// A stretch of a line printed in one style.
struct Span {
    std::string text;  // as printed, inner spaces included
    bool bold = false, italic = false, mono = false;
    std::string link;          // the external address the stretch is a link to, empty when none
    bool superscript = false;  // set smaller and raised above the line, as note marks are
    int note = 0;              // the number of the page-foot note this mark calls, 0 for none
    bool operator==(const Span&) const = default;
};

struct TextLine {
    std::string text;  // plain text, trimmed
    float size = 0;    // the font size that most of the line's characters use
    Box bbox;
    std::vector<Span> spans;      // the styled stretches, spaces at either end trimmed; empty means `text`
    bool bold = false;            // every visible character is bold
    bool mono = false;            // every visible character is monospaced
    bool broke_at_space = false;  // the PDF's own line ended in a space
    // An entry of a listing set out like a table (a contents line, a label beside its
    // value): an item of its own, never a table cell.
    bool entry = false;
    // One of two blocks of text set side by side (a letterhead's address beside its
    // contacts): never a table cell.
    bool beside = false;
};

// One line of a table cell, and how it follows the line above: as a value of its own
// (amounts stacked in one cell), as the next words of a line that ran out of room, or as
// the rest of a word broken without a hyphen.
struct CellLine {
    enum class Join { value, space, word };
    std::string text;         // as in TextLine
    std::vector<Span> spans;  // as in TextLine
    Join join = Join::value;
    bool operator==(const CellLine&) const = default;
};
using TableCell = std::vector<CellLine>;

struct Block {
    enum class Kind { text, image, table, recognised };
    Kind kind = Kind::text;
    Box bbox;
    std::vector<TextLine> lines;               // text blocks
    std::string image_target;                  // image blocks: the written file, empty when none
    std::uint64_t image_hash = 0;              // image blocks: hash of the decoded pixels
    std::vector<std::vector<TableCell>> rows;  // table blocks
    std::string markdown;                      // recognised blocks: the page's text read by OCR
};

// A note printed at the foot of a page: its number and its lines, the mark left out.
struct Note {
    int number = 0;
    std::vector<TextLine> lines;
};

struct Page {
    int number = 0;  // counted from 1
    std::vector<Block> blocks;
    std::vector<Note> notes;  // taken out of the blocks
    float width = 0, height = 0;
    std::vector<Box> rules;  // thin horizontal and vertical strokes, in page space
    std::string unreadable;  // the PDF library's reason when the page could not be read at all
};

// A bookmark of the document: its title, depth (1 for the top) and page (from 1).
struct OutlineEntry {
    std::string title;
    int level = 1;
    int page = 0;
};

// --- reading ---

struct ReadOptions {
    bool write_images = false;
    fs::path image_folder;  // receives "page{n}_image_{k}.png"
};
// The progress text for page `number`, left out because the PDF library could not read
// it (`why`).
std::string unreadable_page_note(int number, std::string_view why);
// Deletes the picture file an image block wrote, if any: a picture that leaves the
// document leaves the assets too.
void remove_written_image(const Block& block);

// The text lines of the page's text blocks, in page order.
std::vector<const TextLine*> text_lines(const Page& page);
// A line of a row and the column it falls in (tables number their columns).
struct Fragment {
    const TextLine* line;
    std::size_t column = 0;
};
// A visual row: lines sharing a baseline band, left to right.
struct Row {
    Box box;
    std::vector<Fragment> parts;
};
// The lines grouped into visual rows, top to bottom.
std::vector<Row> visual_rows(std::vector<const TextLine*> lines);
// A line of a page by its block and its place in the block.
struct LineRef {
    std::size_t block, line;
};
// Every line of the page, block by block.
std::vector<LineRef> line_refs(const Page& page);
// Removes the given lines (block, line), fits the blocks that lose some to the lines they
// keep, and drops the text blocks left empty.
void erase_lines(Page& page, const std::set<std::pair<std::size_t, std::size_t>>& drop);

// A clear vertical gap between columns of text.
struct Gutter {
    float x0, x1;
};
// The gaps no narrow line crosses, with lines of text ending before and starting after.
std::vector<Gutter> gutters(const Page& page);
// The gaps between columns of running text (a two-column paper), which a few short lines
// above or below the columns may cross: a table of one column never reaches into another.
std::vector<Gutter> prose_gutters(const Page& page);
// Whether the box runs across one of the gutters.
bool crosses(const Box& b, const std::vector<Gutter>& gaps);
// The column the box stands in, counted from the left.
std::size_t column_of(const Box& b, const std::vector<Gutter>& gaps);

// --- layout stages, in the order the pipeline runs them ---

// Reads a page by OCR: its number (from 1) in, its Markdown out, empty when nothing was read.
using PageRecogniser = std::function<std::string(int)>;
// A scanned page inside a digital document (no text layer to speak of, and mostly one
// picture) is read by `recognise` in place: its text replaces the picture and its file.
void recognise_scanned_pages(std::vector<Page>& pages, const PageRecogniser& recognise);

// The same picture at the same place on most pages (logos, page ornaments) goes, and so
// does its written file; pictures that differ in what they show stay.
void drop_repeated_images(std::vector<Page>& pages);
// A section number such as "2", "1.1", "3.2.1." or "A.1".
bool is_section_number(std::string_view word);

// Running heads and feet that carry the page number ("1 Introduction ... 3"): their
// words change with the chapter, so they do not repeat, but the number keeps the same
// distance from the page's own number, at the same height, on most pages. They go
// before tables are looked for, so that a head never joins a heading under it as a
// table; documents of fewer than three pages are left as they are.
void drop_numbered_running_heads(std::vector<Page>& pages);
// Text set out in columns that is no table: contents pages, whose entries (led by dots to
// their page numbers) become entries; labels beside their values ("Policy number:
// HX-2231"), joined into entries of one line each; and two blocks of text side by side
// with a wide gap between them and no amounts (a letterhead), kept as two blocks.
void set_apart_listings(Page& page);
// Ruled tables (from the page's rules) and unruled ones (text aligned in columns over
// several rows) replace the lines they are made of with table blocks. A ruled box whose
// cells hold blocks of text (an invoice or form layout) is read as text, cell by cell.
void lift_tables(Page& page);
// Lines repeated near the top or bottom of most pages (running titles, page numbers)
// are removed; a document of one page loses only a page number alone at its foot. Tables
// are left whole: a header row repeated on every page is not furniture.
void drop_furniture(std::vector<Page>& pages);
// Notes at the page foot (smaller lines under the text, each opening with the raised
// number that a mark in the text above repeats) leave the blocks for the page's notes,
// and the marks that call them learn their numbers. Runs after the furniture is gone,
// so that a page number under the notes does not hide them.
void take_footnotes(Page& page);
// Blocks in reading order: columns (found from the gutters of the text) read one after
// the other, blocks spanning the columns kept where they stand.
void order_blocks(Page& page);
// A table continued on the next page under a repeated header row becomes one table.
void join_continued_tables(std::vector<Page>& pages);

}  // namespace tolvane::pdf_md
