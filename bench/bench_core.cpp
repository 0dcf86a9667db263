// Detection over many small files and the Markdown writer.
#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/detect.h"
#include "core/markdown_out.h"

namespace fs = std::filesystem;

namespace {

// Times content detection over many small files and the Markdown writer on one result held in
// memory. The constructor of `Corpus` writes its files to disk and its destructor deletes the
// folder, so the instance has to outlive the timing loop that reads the paths. The writer
// benchmark needs no corpus: it builds its body first and then times nothing but repeated writes
// to one path.
struct Corpus {
    fs::path dir = fs::temp_directory_path() / "tolvane-bench-detect";
    std::vector<fs::path> files;

    Corpus() {
        // Clears what an interrupted run may have left, so the folder holds just the files listed
        // in `files`.
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::vector<std::pair<std::string, std::string>> kinds = {
            {".txt", "Una línea de texto corriente.\nOtra más.\n"},
            {".csv", "a,b,c\n1,2,3\n4,5,6\n"},
            {".tsv", "a\tb\n1\t2\n"},
            {".json", "{\"a\": [1, 2, {\"b\": null}]}"},
            {".html", "<!doctype html><html><body><p>x</p></body></html>"},
            {".eml", "From: a@b.c\nTo: d@e.f\nSubject: hola\n\ncuerpo\n"},
            {".pdf", "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"},
            {".md", std::string(6000, 'x') + "\n# título\n"},
        };
        for (int i = 0; i < 2000; ++i) {
            // Cycles through the eight kinds, 250 files each: i = 9 gives 9 % 8 = 1, hence
            // `f9.csv`.
            const auto& [ext, body] = kinds[static_cast<std::size_t>(i) % kinds.size()];
            files.push_back(dir / ("f" + std::to_string(i) + ext));
            std::ofstream(files.back(), std::ios::binary) << body;
        }
    }
    ~Corpus() { fs::remove_all(dir); }
};

void BM_DetectSmallFiles(benchmark::State& state) {
    // Static because the library may call this function several times while it settles on an
    // iteration count; the files are written once and removed at program exit.
    static Corpus corpus;
    for (auto _ : state) {
        for (const auto& f : corpus.files) benchmark::DoNotOptimize(tolvane::detect_path(f));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(corpus.files.size()));
}
BENCHMARK(BM_DetectSmallFiles)->Unit(benchmark::kMillisecond);

void BM_WriteMarkdown(benchmark::State& state) {
    const fs::path out = fs::temp_directory_path() / "tolvane-bench-write.md";
    tolvane::ConversionResult r;
    std::string body;
    // Whole lines are appended, so the body may pass the requested size by less than one line; the
    // byte rate below therefore uses `body.size()`.
    while (body.size() < static_cast<std::size_t>(state.range(0)))
        body += "Párrafo con texto de ejemplo, acentos y una tabla | a | b |\n\n";
    r.markdown_body = body;
    r.title = "Informe: anual";
    r.source_format = "txt";
    r.source_name = "informe.txt";
    for (auto _ : state) tolvane::write_markdown(out, r);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
    fs::remove(out);
}
BENCHMARK(BM_WriteMarkdown)->Arg(4 << 10)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
