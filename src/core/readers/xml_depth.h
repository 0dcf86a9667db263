// The nesting bound of parsed XML: the converters walk element trees recursively, so a
// hostile document nested a hundred thousand levels deep would exhaust a thread's stack.
#pragma once
#include <cstddef>
#include <pugixml.hpp>
#include <string_view>

namespace tolvane {

// Far beyond real documents: nested tables and lists in office files stay below 100.
inline constexpr std::size_t XML_MAX_DEPTH = 512;

// Raises std::runtime_error naming `what` when elements nest more than XML_MAX_DEPTH
// levels below `root` (a document's own element is level 1).
void check_xml_depth(const pugi::xml_node& root, std::string_view what);

}  // namespace tolvane
