// Markdown read back by GitHub's own parser (cmark-gfm), for round-trip tests of the
// Markdown writers. Suites that include it link libcmark-gfm (see tests/CMakeLists.txt).
#pragma once
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace tolvane::test {

// Renders Markdown to HTML with cmark-gfm and its table, strikethrough and autolink
// extensions.
inline std::string gfm_to_html(const std::string& md) {
    cmark_gfm_core_extensions_ensure_registered();
    std::unique_ptr<cmark_parser, void (*)(cmark_parser*)> parser(cmark_parser_new(CMARK_OPT_DEFAULT),
                                                                  cmark_parser_free);
    for (const char* name : {"table", "strikethrough", "autolink"})
        cmark_parser_attach_syntax_extension(parser.get(), cmark_find_syntax_extension(name));
    cmark_parser_feed(parser.get(), md.data(), md.size());
    std::unique_ptr<cmark_node, void (*)(cmark_node*)> doc(cmark_parser_finish(parser.get()),
                                                           cmark_node_free);
    char* html =
        cmark_render_html(doc.get(), CMARK_OPT_DEFAULT, cmark_parser_get_syntax_extensions(parser.get()));
    std::string out(html);
    std::free(html);
    return out;
}

}  // namespace tolvane::test
