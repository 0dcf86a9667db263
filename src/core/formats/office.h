// Pieces the office-document converters (DOCX, PPTX) share: the image counter's
// text form and the writing of one extracted picture with its Markdown link.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// The running picture number with at least three digits: 001, 012, 1000.
std::string _counter_text(int counter);

// Writes `bytes` to `file` (replacing a file of that name), records it in `files`
// and returns the image link for the Markdown file at `md_path`.
std::string _write_picture(const std::filesystem::path& file, std::string_view bytes,
                           const std::filesystem::path& md_path,
                           std::vector<std::filesystem::path>& files);

// The heading level (1 to 6) a Word paragraph style name stands for, if any:
// "Heading 2", "heading2", "Título 3"; "Heading 7" and beyond are not headings.
std::optional<int> style_level(std::string_view style_name);

}  // namespace tolvane
