// Layout stage: notes at the page foot. Takes a page without its furniture, gives the
// page's notes taken out of its blocks, and the raised marks in its text that call
// them tagged with their numbers (their digits gone from the lines' plain text).
#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "core/readers/pdf_layout.h"
#include "core/text.h"

namespace tolvane::pdf_md {

namespace {

// Notes are set smaller than the text that calls them.
constexpr float NOTE_SIZE = 0.95f;

// The number a raised stretch stands for: one to three digits.
std::optional<int> mark_number(const Span& span) {
    const std::string_view t = trim(span.text);
    if (!span.superscript || t.empty() || t.size() > 3 ||
        !std::all_of(t.begin(), t.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    return std::stoi(std::string(t));
}

// The number a line opens with when it starts a note.
std::optional<int> note_start(const TextLine& line) {
    return line.spans.size() >= 2 ? mark_number(line.spans.front()) : std::nullopt;
}

// The marks the text calls notes with, and the size of the largest line carrying one.
std::map<int, float> marks(const Page& page) {
    std::map<int, float> out;
    for (const Block& b : page.blocks)
        for (const TextLine& l : b.lines)
            for (std::size_t i = 1; i < l.spans.size(); ++i)
                if (const auto n = mark_number(l.spans[i])) out[*n] = std::max(out[*n], l.size);
    return out;
}

std::string text_of(const std::vector<Span>& spans) {
    std::string out;
    for (const Span& s : spans) {
        // A mark leaves the spaces it carried, which part the words beside it.
        if (s.note == 0)
            out += s.text;
        else if (s.text.find(' ') != std::string::npos)
            out += ' ';
    }
    return std::string(trim(out));
}

// The lines from the first note start in the lower half of the page down, as long as
// they are set like notes.
std::vector<LineRef> note_area(const Page& page, const std::map<int, float>& called) {
    const std::vector<LineRef> all = line_refs(page);
    const auto at = [&](const LineRef& r) -> const TextLine& { return page.blocks[r.block].lines[r.line]; };
    float top = page.height, text_size = 0;
    for (const LineRef& r : all) {
        const auto n = note_start(at(r));
        if (n && called.count(*n) && at(r).bbox.y0 > page.height / 2) top = std::min(top, at(r).bbox.y0);
    }
    for (const auto& [n, size] : called) text_size = std::max(text_size, size);
    std::vector<LineRef> below;
    std::copy_if(all.begin(), all.end(), std::back_inserter(below),
                 [&](const LineRef& r) { return at(r).bbox.y0 >= top - 1; });
    std::sort(below.begin(), below.end(), [&](const LineRef& a, const LineRef& b) {
        return std::make_pair(at(a).bbox.y0, at(a).bbox.x0) < std::make_pair(at(b).bbox.y0, at(b).bbox.x0);
    });
    // A page number or running foot under the notes is set like the text: the notes end there.
    const auto end = std::find_if(below.begin(), below.end(),
                                  [&](const LineRef& r) { return at(r).size >= NOTE_SIZE * text_size; });
    return {below.begin(), end};
}

void tag_marks(Page& page, const std::set<int>& notes) {
    for (Block& b : page.blocks)
        for (TextLine& l : b.lines) {
            bool tagged = false;
            for (std::size_t i = 1; i < l.spans.size(); ++i)
                if (const auto n = mark_number(l.spans[i]); n && notes.count(*n)) {
                    l.spans[i].note = *n;
                    tagged = true;
                }
            if (tagged) l.text = text_of(l.spans);
        }
}

}  // namespace

void take_footnotes(Page& page) {
    const std::map<int, float> called = marks(page);
    if (called.empty()) return;
    const std::vector<LineRef> area = note_area(page, called);
    if (area.empty()) return;
    std::set<int> numbers;
    for (const LineRef& r : area) {
        TextLine line = page.blocks[r.block].lines[r.line];
        if (const auto n = note_start(line); n && called.count(*n) && numbers.insert(*n).second) {
            line.spans.erase(line.spans.begin());
            line.text = text_of(line.spans);
            page.notes.push_back({*n, {}});
        }
        if (!page.notes.empty()) page.notes.back().lines.push_back(std::move(line));
    }
    std::set<std::pair<std::size_t, std::size_t>> taken;
    for (const LineRef& r : area) taken.insert({r.block, r.line});
    erase_lines(page, taken);
    tag_marks(page, numbers);
}

}  // namespace tolvane::pdf_md
