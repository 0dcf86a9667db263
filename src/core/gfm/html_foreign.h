// What the reader sees of the foreign content and form controls of an HTML page:
// MathML formulas as the linear LaTeX-like text a Markdown math span holds, the
// text that SVG drawings show, and the values form fields display.
#pragma once
#include <gumbo.h>

#include <string>

namespace tolvane::gfm {

// The formula of a <math> element: the author's alternative text or TeX annotation
// when the markup carries one, else a reading of its elements (fractions, scripts,
// roots, fences, matrices, accents; other elements give their text). Empty when the
// formula shows nothing.
std::string mathml_formula(const GumboNode* math);

// A <math> element shown as a block of its own (display="block").
bool is_display_math(const GumboNode* math);

// The text of an <svg> drawing's text elements, in document order, one space apart.
std::string svg_text(const GumboNode* svg);

// The option a <select> shows: the selected ones, else the first of a drop-down list.
std::string selected_options(const GumboNode* select);

}  // namespace tolvane::gfm
