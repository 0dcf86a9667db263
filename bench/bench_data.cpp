// Conversion of a large CSV (50 MB) and a large JSON (20 MB) file, written to disk
// as the CLI would. Inputs are generated once per run into the temporary folder.
#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/converter.h"
#include "core/paths.h"

namespace {

namespace fs = std::filesystem;

// Times whole conversions from a generated file to a Markdown file, both kept in one temporary
// folder. `make_input` prepares the data and returns its path before `convert` enters the timed
// loop, so generation is not measured. Inputs and outputs stay on disk afterwards.
fs::path bench_folder() {
    const fs::path dir = fs::temp_directory_path() / "tolvane-bench-data";
    fs::create_directories(dir);
    return dir;
}

fs::path make_input(const char* name, std::size_t target_bytes, bool json) {
    const fs::path path = bench_folder() / name;
    // A file that has reached the target size is reused, even from an earlier run, so a change to
    // the generated text takes effect only once the old file is deleted. A shorter file is written
    // again.
    if (fs::exists(path) && fs::file_size(path) >= target_bytes) return path;
    // The fixed seed repeats the same number sequence, which keeps runs comparable.
    std::mt19937 rng(20240601);
    std::uniform_int_distribution<int> n(0, 99999);
    std::string text = json ? "[" : "id,nombre,ciudad,importe,fecha,nota\n";
    // The size is tested before each record, so the text ends on a complete record and exceeds the
    // target by less than one, plus the closing bracket for JSON.
    for (std::size_t i = 0; text.size() < target_bytes; ++i) {
        const std::string id = std::to_string(i), v = std::to_string(n(rng));
        if (json) {
            // The comma goes before every record but the first, which leaves none trailing ahead
            // of the closing bracket.
            text += (i ? ",\n" : "\n");
            text += "{\"id\": " + id + ", \"nombre\": \"Cliente " + v +
                    "\", \"ciudad\": \"Málaga\", "
                    "\"importe\": " +
                    v +
                    ".25, \"activo\": true, \"tags\": [\"a\", \"b\"], "
                    "\"nota\": null}";
        } else {
            // The last field is quoted because it contains a comma, and its inner quotes are
            // doubled: it reads back as `dice "hola", adiós`.
            text += id + ",Cliente " + v + ",Málaga," + v + ".25,2024-05-01,\"dice \"\"hola\"\", adiós\"\n";
        }
    }
    if (json) text += "\n]";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

void convert(benchmark::State& state, const fs::path& input) {
    const fs::path out = bench_folder() / (input.filename().string() + ".md");
    for (auto _ : state) benchmark::DoNotOptimize(tolvane::convert_to_markdown(input.string(), out.string()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(input)));
}

void BM_Csv50MB(benchmark::State& state) { convert(state, make_input("large-50mb.csv", 50'000'000, false)); }
void BM_Json20MB(benchmark::State& state) { convert(state, make_input("large-20mb.json", 20'000'000, true)); }

BENCHMARK(BM_Csv50MB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Json20MB)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
