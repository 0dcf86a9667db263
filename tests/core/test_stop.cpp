// Stopping a conversion from outside: it ends at the next page, file or archive member
// with ConversionStopped, keeps what was finished, and leaves no unfinished file behind.
#include <gtest/gtest.h>

#include <set>

#include "core/converter.h"
#include "core/ocr_utils.h"
#include "core/paths.h"
#include "core/stop.h"
#include "support/pdf_fixture.h"
#include "support/test_support.h"

namespace tolvane {
namespace {

using test::TempDir;
using test::write_file;

// Every file below `dir`, relative to it, as generic text.
std::set<std::string> files_below(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) out.insert(entry.path().lexically_relative(dir).generic_string());
    return out;
}

std::set<fs::path> zip_temp_folders() {
    std::set<fs::path> out;
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
        if (entry.path().filename().string().starts_with("tolvane_zip_")) out.insert(entry.path());
    return out;
}

// Converts `source`, raising the stop flag when the progress text `trigger` shows up.
std::string stopped_by(const fs::path& source, const std::optional<std::string>& output,
                       const std::string& trigger, std::string_view ocr_mode = "auto", unsigned jobs = 1) {
    StopFlag stop{false};
    BatchOptions options;
    options.stop = &stop;
    options.jobs = jobs;
    const ProgressCallback progress = [&](const std::string& msg) {
        if (msg.starts_with(trigger)) stop = true;
    };
    return test::error_of<ConversionStopped>(
        [&] { convert_to_markdown(path_to_utf8(source), output, ocr_mode, progress, options); });
}

TEST(Stop, AFlagAlreadySetConvertsNothing) {
    TempDir dir;
    const fs::path txt = write_file(dir / "a.txt", "hello");
    StopFlag stop{true};
    BatchOptions options;
    options.stop = &stop;
    EXPECT_THROW(convert_to_markdown(path_to_utf8(txt), std::nullopt, "auto", {}, options),
                 ConversionStopped);
    EXPECT_EQ(files_below(dir.path()), std::set<std::string>{"a.txt"});
    // Without a flag, or with one left down, nothing changes.
    stop = false;
    convert_to_markdown(path_to_utf8(txt), std::nullopt, "auto", {}, options);
    EXPECT_TRUE(fs::exists(dir / "a.md"));
    EXPECT_EQ(ConversionStopped().what(), std::string("Conversión detenida."));
}

struct BatchCase {
    const char* name;
    unsigned jobs;
};

class StopBatch : public ::testing::TestWithParam<BatchCase> {};

// The files before the stop are written; the rest are neither converted nor recorded
// as failures, since the batch as a whole ends.
TEST_P(StopBatch, EndsBeforeTheNextFile) {
    TempDir dir;
    write_file(dir / "in" / "a.txt", "one");
    write_file(dir / "in" / "b.txt", "two");
    write_file(dir / "in" / "sub" / "c.txt", "three");
    const std::string message =
        stopped_by(dir / "in", path_to_utf8(dir / "out"), "Lote carpeta 2/3", "auto", GetParam().jobs);
    EXPECT_EQ(message, "Conversión detenida.");
    // Parallel workers may have finished files ahead of the report; one after another,
    // the stop comes exactly before the second file.
    if (GetParam().jobs == 1) {
        EXPECT_EQ(files_below(dir / "out"), std::set<std::string>{"a.md"});
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, StopBatch,
                         ::testing::Values(BatchCase{"sequential", 1}, BatchCase{"parallel", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Stop, AZipBatchEndsBetweenMembersAndRemovesItsTemporaryFolder) {
    TempDir dir;
    const fs::path zip = test::write_zip(dir / "pack.zip", {{"a.txt", "one"}, {"b.txt", "two"}});
    const auto before = zip_temp_folders();
    EXPECT_EQ(stopped_by(zip, path_to_utf8(dir / "out"), "Extrayendo ZIP"), "Conversión detenida.");
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_EQ(zip_temp_folders(), before);
}

struct PageCase {
    const char* name;
    const char* source;  // "scan.pdf" or "text.pdf"
    const char* ocr_mode;
    const char* trigger;
    unsigned page_jobs;
};

class StopPages : public ::testing::TestWithParam<PageCase> {};

// A document stopped between its pages leaves neither its Markdown nor its assets.
TEST_P(StopPages, EndsBeforeTheNextPage) {
    const PageCase& c = GetParam();
    TempDir dir;
    // Lines long enough for a text layer that is not taken for a scan.
    const fs::path text =
        test::write_text_pages(dir / "text.pdf",
                               {"THE FIRST PAGE OF THE REPORT", "THE SECOND PAGE OF THE REPORT",
                                "THE THIRD PAGE OF THE REPORT", "THE FOURTH PAGE OF THE REPORT"},
                               14);
    test::write_scanned_pdf(dir / "scan.pdf", text, 4);
    const fs::path md = dir / "out" / "doc.md";
    EXPECT_EQ(stopped_by(dir / c.source, path_to_utf8(md), c.trigger, c.ocr_mode, c.page_jobs),
              "Conversión detenida.");
    EXPECT_FALSE(fs::exists(md));
    EXPECT_FALSE(fs::exists(assets_dir_for(md)));
    EXPECT_TRUE(files_below(dir / "out").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Documents, StopPages,
    ::testing::Values(PageCase{"ocr_one_engine", "scan.pdf", "always", "OCR página 2/4", 1},
                      PageCase{"ocr_three_engines", "scan.pdf", "always", "OCR página 2/4", 3},
                      PageCase{"text_layer", "text.pdf", "auto", "Extrayendo texto", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Recognition stopped part-way through a page frees its engine for the next one.
TEST(Stop, OcrAfterAStopStillRecognises) {
    TempDir dir;
    const fs::path text = test::write_text_pages(dir / "text.pdf", {"HELLO WORLD"});
    const fs::path scan = test::write_scanned_pdf(dir / "scan.pdf", text, 1);
    EXPECT_EQ(stopped_by(scan, path_to_utf8(dir / "a.md"), "OCR página 1/1", "always"),
              "Conversión detenida.");
    release_ocr_engines();
    convert_to_markdown(path_to_utf8(scan), path_to_utf8(dir / "b.md"), "always");
    EXPECT_NE(test::read_file(dir / "b.md").find("HELLO WORLD"), std::string::npos);
}

}  // namespace
}  // namespace tolvane
