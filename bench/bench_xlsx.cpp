// Where the time of a large workbook goes, stage by stage: inflating its sheets alone
// on one thread, opening the workbook (package, shared strings, styles), reading every row as
// cell texts (inflated ahead on a second thread), the whole conversion in memory, and
// the conversion written to disk as the CLI does. The workbook is TOLVANE_XLSX, by
// default the corpus's large.xlsx (/work/shared/bench/gen.sh, ${TMPDIR}/bench-corpus).
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/converter.h"
#include "core/formats/converters.h"
#include "core/readers/xlsx.h"
#include "core/readers/zip.h"

namespace {

namespace fs = std::filesystem;

// Measures a workbook's conversion in stages that can be compared with one another, from bare
// inflation to the finished file. Each benchmark first asks `have_workbook`, then prepares
// whatever its stage should not be charged for, and only then enters the timed loop. The stages
// overlap instead of adding up: opening the workbook, for example, is timed alone in one and is
// part of the full conversions.
fs::path workbook() {
    if (const char* path = std::getenv("TOLVANE_XLSX")) return path;
    const char* tmp = std::getenv("TMPDIR");
    return fs::path(tmp ? tmp : "/tmp") / "bench-corpus" / "large.xlsx";
}

bool have_workbook(benchmark::State& state) {
    if (fs::exists(workbook())) return true;
    // Marks the benchmark as failed with a readable reason; the caller must return at once, before
    // it tries to open the absent file.
    state.SkipWithError(("no workbook at " + workbook().string() + " (set TOLVANE_XLSX)").c_str());
    return false;
}

void BM_XlsxInflateSheet(benchmark::State& state) {
    if (!have_workbook(state)) return;
    // Opened outside the loop, and only to learn which archive members hold the sheets.
    const tolvane::XlsxWorkbook book(workbook());
    const tolvane::ZipArchive zip(workbook());
    std::vector<char> buf(1 << 18);
    std::size_t total = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter reports the inflated size of one pass and not the sum
        // of all three.
        total = 0;
        for (const tolvane::XlsxSheet& sheet : book.sheets()) {
            // A new stream per sheet and per pass starts again at the member's first byte; a read
            // of 0 bytes ends it.
            tolvane::ZipMemberStream in(zip, sheet.part);
            for (std::size_t n; (n = in.read(buf.data(), buf.size())) > 0;) total += n;
        }
    }
    state.counters["sheet_MB"] = static_cast<double>(total) / 1e6;
}

void BM_XlsxOpen(benchmark::State& state) {
    if (!have_workbook(state)) return;
    // The temporary workbook is destroyed within the iteration, so its teardown is timed along
    // with its opening.
    for (auto _ : state) benchmark::DoNotOptimize(tolvane::XlsxWorkbook(workbook()).sheets().size());
}

void BM_XlsxReadRows(benchmark::State& state) {
    if (!have_workbook(state)) return;
    const tolvane::XlsxWorkbook book(workbook());
    std::size_t cells = 0;
    for (auto _ : state) {
        cells = 0;
        // The callback counts the cells and keeps none of the views, so it adds little to the
        // reading time.
        for (const tolvane::XlsxSheet& sheet : book.sheets())
            book.read_rows(sheet, [&](const std::vector<std::string_view>& row) { cells += row.size(); });
    }
    state.counters["cells"] = static_cast<double>(cells);
}

void BM_XlsxConvertInMemory(benchmark::State& state) {
    if (!have_workbook(state)) return;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            tolvane::_convert_xlsx(workbook(), "out.md", "auto", {}).markdown_body.size());
}

void BM_XlsxConvertToFile(benchmark::State& state) {
    if (!have_workbook(state)) return;
    const fs::path out = fs::temp_directory_path() / "tolvane-bench-xlsx.md";
    // Each pass writes to the same path; the file is removed only after timing ends.
    for (auto _ : state)
        benchmark::DoNotOptimize(tolvane::convert_to_markdown(workbook().string(), out.string()));
    fs::remove(out);
}

// Wall-clock time is the main measure and CPU time covers the whole process, so work done on a
// second thread is counted too. All five stages share these settings to stay comparable.
BENCHMARK(BM_XlsxInflateSheet)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_XlsxOpen)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_XlsxReadRows)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_XlsxConvertInMemory)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_XlsxConvertToFile)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
