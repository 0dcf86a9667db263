// HTML-to-Markdown speed on the corpus's 2 MB page (bench/gen.sh in /work/shared/bench
// builds it). Set TOLVANE_BENCH_HTML to its path; the default is the corpus's usual place.
#include <gumbo.h>

#include <benchmark/benchmark.h>
#include <cstdlib>

#include "core/file_io.h"
#include "core/formats/converters.h"
#include "core/gfm/html_md.h"

namespace {

std::string corpus_page() {
    const char* path = std::getenv("TOLVANE_BENCH_HTML");
    return tolvane::read_file_bytes(path ? path : "/tmp/bench-corpus/large.html");
}

void BM_HtmlToMarkdown(benchmark::State& state) {
    const std::string html = corpus_page();
    for (auto _ : state) benchmark::DoNotOptimize(tolvane::_html_to_markdown(html));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_HtmlToMarkdown)->Unit(benchmark::kMillisecond);

// gumbo's own parse of the page, with the options the converter gives it: the floor
// under the conversion above, which adds the nesting bound, the writer and the title.
void BM_GumboParseOnly(benchmark::State& state) {
    const std::string html = corpus_page();
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    for (auto _ : state) {
        GumboOutput* parsed = gumbo_parse_with_options(&options, html.data(), html.size());
        benchmark::DoNotOptimize(parsed);
        gumbo_destroy_output(&options, parsed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_GumboParseOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
