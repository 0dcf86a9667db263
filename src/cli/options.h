// What the command line asks for, read from its arguments.
#pragma once
#include <optional>
#include <stdexcept>
#include <string>

#include "core/converter.h"

namespace tolvane::cli {

struct Options {
    std::string source;                 // "-" reads the document from standard input
    std::optional<std::string> output;  // "-" writes the Markdown to standard output
    std::string ocr_mode = "auto";
    std::optional<std::string> title;
    bool quiet = false;
    std::optional<std::string> files_from;
    std::optional<std::string> root;
    std::optional<std::string> report;
    BatchOptions batch;
    WebLimits web;

    bool to_stdout() const { return output && *output == "-"; }
    bool from_stdin() const { return !files_from && source == "-"; }
};

// Arguments that cannot be used; the message is one line in the locale's language.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Request { convert, help, version };

// Fills `opt` from the arguments; raises UsageError naming the first bad option or value.
Request parse_options(int argc, char** argv, Options& opt);

}  // namespace tolvane::cli
