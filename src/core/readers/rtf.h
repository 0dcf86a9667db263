// RTF to plain text: our own stripper (control words, groups, destinations skipped,
// \uN escapes and \'hh code-page bytes decoded).
#pragma once
#include <string>
#include <string_view>

namespace tolvane {

std::string rtf_to_text(std::string_view rtf);

}  // namespace tolvane
