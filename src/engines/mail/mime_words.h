// RFC 2047 encoded words of mail headers (=?charset?B|Q?text?=), decoded one word at a
// time. GMime 3.2 decodes a run of adjacent words as one, and a word that ends in base64
// padding then takes the words after it down with it ("Größe " for "Größe Überprüfung").
#pragma once
#include <string>
#include <string_view>

namespace tolvane {

// Bytes in a MIME charset name ("iso-8859-1", "gb2312", "utf-8"…) as UTF-8; a missing or
// unknown charset reads as UTF-8 when valid as such, else as Windows-1252.
std::string decode_mime_charset(std::string_view bytes, const char* charset);

// A raw header value as text: folding line breaks removed, every encoded word decoded,
// the white space between two adjacent encoded words dropped. Adjacent words in one
// charset are decoded together, so a character split between them stays whole. Text
// outside encoded words is UTF-8 when valid as such, else Windows-1252.
std::string decode_header_text(std::string_view raw);

// The raw value with every run of adjacent encoded words rewritten as one UTF-8 word,
// for a parser that decodes single words correctly (GMime's address parser) and keeps
// the header's structure (quoting, commas, groups) to itself.
std::string merge_encoded_words(std::string_view raw);

}  // namespace tolvane
