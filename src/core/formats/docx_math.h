// Office Math (OMML, the m: elements of a Word document) in the linear LaTeX form
// that Markdown math spans carry: fractions, scripts, radicals, n-ary operators,
// delimiters, matrices and accents; any other element gives the text it holds.
#pragma once
#include <pugixml.hpp>
#include <string>

namespace tolvane {

// The formula of an m:oMath element (or of any OMML element), without the "$".
std::string omml_latex(const pugi::xml_node& math);

}  // namespace tolvane
