// The PDF extractor's growth: one page holding more and more blocks (two columns of
// short paragraphs, so gutters, splitting and ordering all run), one page holding a
// longer and longer table, and documents of more and more pages. Google Benchmark fits the complexity; both
// should come out near N (or N log N), never N². Inputs are written once per run into the temporary folder.
#include <mupdf/fitz.h>

#include <benchmark/benchmark.h>
#include <filesystem>
#include <string>

#include "core/gfm/pdf_md.h"
#include "core/paths.h"
#include "engines/pdf/mupdf.h"

namespace {

namespace fs = std::filesystem;
using tolvane::mupdf::guarded;

constexpr float kRowPitch = 30;

fs::path bench_folder() {
    const fs::path dir = fs::temp_directory_path() / "tolvane-bench-pdf";
    fs::create_directories(dir);
    return dir;
}

enum class Layout { columns, table };

// `rows` rows on one tall page: two short paragraphs, one per column, or four table cells.
void draw_page(fz_context* c, fz_document_writer* wri, fz_font* font, int rows, Layout layout) {
    const float black[1] = {0};
    const float pitch = layout == Layout::columns ? kRowPitch : 14;
    fz_device* dev = fz_begin_page(c, wri, fz_make_rect(0, 0, 600, 60 + pitch * rows));
    fz_text* text = fz_new_text(c);
    const int cells = layout == Layout::columns ? 2 : 4;
    for (int r = 0; r < rows; ++r)
        for (int col = 0; col < cells; ++col) {
            const std::string n = std::to_string(cells * r + col);
            const std::string s = layout == Layout::columns
                                      ? "Parrafo " + n + " de una columna con texto corrido."
                                      : "Celda " + n;
            const fz_matrix at =
                fz_make_matrix(10, 0, 0, -10, 30.0f + (580.0f / cells) * col, 40 + pitch * r);
            fz_show_string(c, text, font, at, s.c_str(), 0, 0, FZ_BIDI_LTR, FZ_LANG_UNSET);
        }
    fz_fill_text(c, dev, text, fz_identity, fz_device_gray(c), black, 1, fz_default_color_params);
    fz_drop_text(c, text);
    fz_end_page(c, wri);
}

fs::path make_pdf(int pages, int rows, Layout layout = Layout::columns) {
    const std::string kind = layout == Layout::columns ? "c" : "t";
    const fs::path path =
        bench_folder() / (kind + std::to_string(pages) + "-r" + std::to_string(rows) + ".pdf");
    if (fs::exists(path)) return path;
    const tolvane::mupdf::Context ctx;
    fz_context* c = ctx.get();
    const std::string name = tolvane::path_to_utf8(path);
    guarded(c, [&] {
        fz_document_writer* wri = fz_new_document_writer(c, name.c_str(), "pdf", nullptr);
        fz_font* font = fz_new_base14_font(c, "Helvetica");
        for (int p = 0; p < pages; ++p) draw_page(c, wri, font, rows, layout);
        fz_drop_font(c, font);
        fz_close_document_writer(c, wri);
        fz_drop_document_writer(c, wri);
    });
    return path;
}

void extract(benchmark::State& state, const fs::path& pdf) {
    for (auto _ : state) benchmark::DoNotOptimize(tolvane::pdf_md::pdf_file_to_markdown(pdf));
    state.SetComplexityN(state.range(0));
}

// range(0) blocks on one page.
void BM_PdfBlocksOnOnePage(benchmark::State& state) {
    extract(state, make_pdf(1, static_cast<int>(state.range(0) / 2)));
}
// range(0) cells of one table on one page.
void BM_PdfTableCellsOnOnePage(benchmark::State& state) {
    extract(state, make_pdf(1, static_cast<int>(state.range(0) / 4), Layout::table));
}
// range(0) pages of 40 blocks each.
void BM_PdfPages(benchmark::State& state) { extract(state, make_pdf(static_cast<int>(state.range(0)), 20)); }

BENCHMARK(BM_PdfBlocksOnOnePage)
    ->RangeMultiplier(2)
    ->Range(625, 10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_PdfTableCellsOnOnePage)
    ->RangeMultiplier(2)
    ->Range(625, 10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_PdfPages)->RangeMultiplier(2)->Range(50, 800)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
