// JSON syntax checking with RapidJSON: iterative (deep nesting cannot overflow the
// stack), NaN and Infinity accepted, numbers of any size accepted.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// Absent when `text` is one JSON document (surrounding white space allowed);
// otherwise a description of the first error and where it is.
std::optional<std::string> json_syntax_error(std::string_view text);

}  // namespace tolvane
