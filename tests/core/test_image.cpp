// Image files: the copy in the assets folder, the link and the recognised text.
#include <gtest/gtest.h>

#include "core/formats/converters.h"
#include "support/pdf_fixture.h"
#include "support/test_support.h"

namespace tolvane {
namespace {

using test::Progress;
using test::TempDir;

// The PDF is named by adding to the full image name, so "Foto 1.png" is drawn from "Foto
// 1.png.pdf" in the scene folder and in/ receives nothing but the picture.
fs::path rendered_png(const TempDir& dir, const std::string& name, const std::string& text) {
    const auto pdf = test::write_text_pages(dir / (name + ".pdf"), {text});
    fs::create_directories(dir / "in");
    test::Rendered(pdf, 0, 200, false).save_png(dir / "in" / name);
    return dir / "in" / name;
}

TEST(ConvertImage, CopiesLinksAndRecognisesInEveryMode) {
    TempDir dir;
    const fs::path png = rendered_png(dir, "Foto 1.png", "Quick brown fox");
    // An unusual mode, rw-r-----, lets the later comparison tell preserved permissions from the
    // ones a new file usually gets.
    fs::permissions(png, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Moved back 48 hours, so a copy stamped with the current time cannot pass for one that kept
    // the source's time.
    const auto when = fs::last_write_time(png) - std::chrono::hours(48);
    fs::last_write_time(png, when);
    Progress progress;
    // The mode is "never", yet the body below carries recognised text: for an image file the mode
    // does not switch recognition off.
    const ConversionResult r = _convert_image(png, dir / "out" / "Foto 1.md", "never", progress.callback());
    const fs::path copy = dir / "out" / "Foto 1_assets" / "Foto 1.png";
    EXPECT_EQ(progress.messages,
              (std::vector<std::string>{"Imagen detectada. Aplicando OCR…", "OCR imagen (es-ES)…"}));
    // Both parts of the link are percent-encoded, while the folder and file on disk keep their
    // plain spaces.
    EXPECT_EQ(r.markdown_body, "![](Foto%201_assets/Foto%201.png)\n\nQuick brown fox");
    EXPECT_EQ(r.title, "Foto 1");
    EXPECT_EQ(r.asset_files, std::vector<fs::path>{copy});
    EXPECT_EQ(test::read_file(copy), test::read_file(png));
    EXPECT_EQ(fs::last_write_time(copy), when);
    EXPECT_EQ(fs::status(copy).permissions(), fs::status(png).permissions());
    EXPECT_FALSE(r.author.has_value());

    const auto md = write_markdown(dir / "out" / "Foto 1.md", r);
    EXPECT_NE(test::read_file(md).find("ocr: \"True\"\r\n"), std::string::npos);
}

TEST(ConvertImage, BlankImageGivesTheLinkAloneAndASecondRunOverwritesTheCopy) {
    TempDir dir;
    const fs::path png = rendered_png(dir, "vacia.png", "");
    const ConversionResult r = _convert_image(png, dir / "vacia.md", "auto", {});
    EXPECT_EQ(r.markdown_body, "![](vacia_assets/vacia.png)");

    // New pixels go under the old name, so both runs aim at the same copy and a stale one would
    // differ from its source.
    test::write_file(png, test::read_file(rendered_png(dir, "otra.png", "Second")));
    const ConversionResult again = _convert_image(png, dir / "vacia.md", "always", {});
    EXPECT_EQ(test::read_file(dir / "vacia_assets" / "vacia.png"), test::read_file(png));
    EXPECT_EQ(again.markdown_body, "![](vacia_assets/vacia.png)\n\nSecond");
}

TEST(ConvertImage, UnreadableImageFailsAndKeepsTheCopy) {
    TempDir dir;
    // The bytes open like a JPEG and then stop making sense; the copy is made before decoding
    // fails, which is why it is still there afterwards.
    const auto bad = test::write_file(dir / "roto.jpg", "\xFF\xD8\xFF broken");
    EXPECT_THROW(_convert_image(bad, dir / "roto.md", "auto", {}), std::runtime_error);
    EXPECT_TRUE(fs::is_regular_file(dir / "roto_assets" / "roto.jpg"));
}

TEST(ConvertImage, DispatchedForEveryImageKind) {
    for (const char* kind : {"png", "jpg", "tiff"}) EXPECT_EQ(DISPATCH.at(kind), &_convert_image) << kind;
    EXPECT_EQ(DISPATCH.at("pdf"), &_convert_pdf);
}

}  // namespace
}  // namespace tolvane
