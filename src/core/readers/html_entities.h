// HTML character references decoded by the rules of the HTML standard (named ones,
// legacy names without ";", numeric ones with the standard's replacements), and the
// windows-1252 decoding that the standard uses for pages labelled Latin-1.
#pragma once
#include <string>
#include <string_view>

namespace tolvane {

// Decodes every character reference in `text` as the standard's tokenizer does in
// text content; in an attribute value (`in_attribute`), a legacy reference followed
// by "=" or an alphanumeric character stays as written. Input and output are UTF-8.
std::string decode_html_refs(std::string_view text, bool in_attribute = false);

// Bytes labelled iso-8859-1, latin1, us-ascii or windows-1252 (all windows-1252 to
// the standard) as UTF-8.
std::string windows1252_to_utf8(std::string_view bytes);

}  // namespace tolvane
