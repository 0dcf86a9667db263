// Right-to-left text put back in reading order with GNU FriBidi: PDF pages draw Hebrew
// and Arabic in display order, left to right.
#pragma once
#include <cstddef>
#include <vector>

namespace tolvane::bidi {

// Whether the character belongs to a right-to-left script (Hebrew, Arabic, Syriac,
// Thaana, N'Ko and their presentation forms).
bool right_to_left(char32_t cp);

// Whether the character is a bidi control (marks, embeddings, overrides, isolates):
// it steers the display of the text around it and shows nothing itself.
bool control(char32_t cp);

// The reading order of characters shown left to right: for each position of the
// result, the index into `shown` of the character read there. The paragraph runs right
// to left when most of its strong characters do.
std::vector<std::size_t> reading_order(const std::vector<char32_t>& shown);

}  // namespace tolvane::bidi
