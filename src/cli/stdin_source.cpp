/*
 * Copies standard input in 64 KiB blocks to a file in a temporary folder while the object is
 * built.
 */
#include "cli/stdin_source.h"

#include <cstdio>
#include <ostream>
#include <stdexcept>

#include "cli/cli_text.h"
#include "core/file_io.h"

namespace tolvane::cli {

StdinSource::StdinSource() : folder_("tolvane_stdin_"), path_(folder_.path() / "stdin") {
    write_file_replacing(path_, [](std::ostream& out) {
        char buf[1 << 16];
        while (const std::size_t got = std::fread(buf, 1, sizeof buf, stdin))
            out.write(buf, static_cast<std::streamsize>(got));
        // fread returns 0 both at the end and on failure; only ferror tells them apart.
        if (std::ferror(stdin)) throw std::runtime_error(text("cli_stdin_unreadable"));
    });
}

}  // namespace tolvane::cli
