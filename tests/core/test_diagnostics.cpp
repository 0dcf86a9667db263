// Library diagnostics (GLib, libgsf, Leptonica, Tesseract) never reach standard error:
// a batch of files that make each library talk is converted while stderr is captured.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <cstdio>
#include <unistd.h>

#include "core/converter.h"
#include "support/ole_writer.h"
#include "support/test_support.h"

namespace tolvane {
namespace {

using test::TempDir;

// Standard error redirected into a file for the life of the object.
class CapturedStderr {
public:
    explicit CapturedStderr(const fs::path& file) : file_(file) {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        FILE* sink = std::fopen(file.c_str(), "w");
        dup2(fileno(sink), STDERR_FILENO);
        std::fclose(sink);
    }
    ~CapturedStderr() { restore(); }
    std::string text() {
        restore();
        return test::read_file(file_);
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    fs::path file_;
    int saved_ = -1;
};

std::string le32(std::uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

// A message whose 8-bit strings name a code page no converter knows.
void write_msg_with_unknown_codepage(const fs::path& path) {
    const std::string code_page_property = le32(0x3FFD0003) + le32(0x6) + le32(99999) + le32(0);
    test::write_ole(path, {{"__substg1.0_0037001E", std::string("caf\xE9") + '\0'},
                           {"__properties_version1.0", std::string(32, '\0') + code_page_property}});
}

// A palette picture with a line of text, which Leptonica quantises while it reads it.
void write_palette_png(const fs::path& path) {
    Pix* pix = pixCreate(120, 40, 32);
    pixSetAllArbitrary(pix, 0xffffff00);
    Box* frame = boxCreate(10, 10, 100, 20);
    pixRenderBoxArb(pix, frame, 3, 200, 30, 30);
    boxDestroy(&frame);
    Pix* palette = pixOctreeColorQuant(pix, 240, 0);
    pixWrite(path.c_str(), palette ? palette : pix, IFF_PNG);
    pixDestroy(&palette);
    pixDestroy(&pix);
}

TEST(Diagnostics, LibrariesStaySilentOnStderr) {
    TempDir dir;
    fs::create_directories(dir / "in");
    write_msg_with_unknown_codepage(dir / "in" / "correo.msg");
    write_palette_png(dir / "in" / "paleta.png");
    test::write_file(dir / "in" / "rota.png", "\x89PNG\r\n\x1A\n no es una imagen");
    test::write_file(dir / "in" / "nota.txt", "Texto corriente.");
    std::string captured;
    {
        CapturedStderr err(dir / "stderr.txt");
        try {
            convert_folder(dir / "in", dir / "out");
        } catch (const std::exception&) {
            // Only the silence matters here; the files' outcomes have tests of their own.
        }
        captured = err.text();
    }
    EXPECT_EQ(captured, "");
}

}  // namespace
}  // namespace tolvane
