// Where the Markdown goes when the output is not an ordinary file (a FIFO, a device, a
// symbolic link, a stream), what a file name that is not UTF-8 becomes in the file, and
// the messages of file-system failures.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>
#include <sys/stat.h>

#include "core/converter.h"
#include "core/file_io.h"
#include "core/text.h"
#include "support/office_writer.h"
#include "support/test_support.h"

using namespace tolvane;
using test::TempDir;

namespace {

// The current folder for one test, restored afterwards.
class InFolder {
public:
    // The old folder is saved in the initialiser, before the body changes it. The current folder
    // belongs to the whole process, so code under test sees the change too.
    explicit InFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
    // Runs on an early return from a failed ASSERT as well, so later tests do not start in the
    // wrong folder.
    ~InFolder() { fs::current_path(before_); }

private:
    fs::path before_;
};

// The id rIdImg must be the same in the body and in the relationships, or the picture would lead
// nowhere.
fs::path docx_with_picture(const fs::path& path) {
    return test::write_docx(path, {.body = test::w_p(test::w_r("Texto") + test::w_picture("rIdImg")),
                                   .document_rels = test::rel("rIdImg", "image", "media/image1.png"),
                                   .parts = {{"word/media/image1.png", "PNG1"}}});
}

// Sets just the fields that appear in kNoteFile; source_file is left unset, and the expected
// header has no such line.
ConversionResult note(const std::string& body) {
    ConversionResult r;
    r.markdown_body = body;
    r.title = "Nota";
    r.date = "2025-06-30";
    r.source_format = "txt";
    return r;
}

// Compared byte for byte, so the CRLF endings, the order of the header fields and the final line
// break all count.
const std::string kNoteFile =
    "---\r\ntitle: Nota\r\ndate: 2025-06-30\r\nsource_format: txt\r\n---\r\n\r\nhola\r\n";

}  // namespace

TEST(Outputs, AFifoIsWrittenInPlaceAndStaysAFifo) {
    TempDir dir;
    const fs::path src = test::write_file(dir / "nota.txt", "hola");
    const fs::path fifo = dir / "tubo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reader needs its own thread and must start before the conversion: opening a FIFO for
    // writing blocks until something opens it for reading.
    auto reader = std::async(std::launch::async, [&] { return test::read_file(fifo); });
    const auto out = convert_to_markdown(src.string(), fifo.string());
    EXPECT_EQ(std::get<fs::path>(out), fifo);
    // get() waits for the reader to meet the end of the data, which comes once the writer has
    // closed the FIFO.
    EXPECT_NE(reader.get().find("\r\n\r\nhola\r\n"), std::string::npos);
    EXPECT_TRUE(fs::is_fifo(fifo));
    // The two entries are nota.txt and tubo.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 2);  // no temporary left
}

TEST(Outputs, ADevicePlacesPicturesInTheCurrentFolder) {
    TempDir dir;
    const fs::path src = docx_with_picture(dir / "in" / "Informe.docx");
    fs::create_directory(dir / "here");
    // Declared after dir, so it is destroyed first and the process leaves the folder before the
    // temporary tree is removed.
    const InFolder here(dir / "here");
    convert_to_markdown(src.string(), "/dev/null");
    // Still a character device, so it was not replaced by an ordinary file, as a write to a
    // temporary followed by a rename would do.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // The assets folder takes its name from the source, Informe, and not from the output.
    EXPECT_EQ(test::read_file(dir / "here" / "Informe_assets" / "image_001.png"), "PNG1");
    EXPECT_FALSE(fs::exists("/dev/null_assets"));
}

TEST(Outputs, AStreamGetsTheFileAndPicturesLinkFromTheOutputPlace) {
    TempDir dir;
    const fs::path src = docx_with_picture(dir / "Informe.docx");
    fs::create_directory(dir / "sal");
    std::ostringstream markdown;
    ConvertOptions options;
    options.markdown_stream = &markdown;
    options.title = "Otro título";
    // With a stream set, the output argument still decides where the pictures go, but no
    // Informe.md is created there.
    convert_to_markdown(src.string(), (dir / "sal").string(), "auto", {}, options);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(markdown.str().rfind("---\r\ntitle: Otro título\r\n", 0), 0u);
    EXPECT_NE(markdown.str().find("![](Informe_assets/image_001.png)"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "sal" / "Informe_assets" / "image_001.png"));
    EXPECT_FALSE(fs::exists(dir / "sal" / "Informe.md"));

    fs::create_directory(dir / "lote");
    // A folder as source is refused when a stream is set, even though this one is empty.
    EXPECT_THROW(convert_to_markdown((dir / "lote").string(), std::nullopt, "auto", {}, options),
                 std::invalid_argument);
}

TEST(Outputs, ASymbolicLinkKeepsItsPlaceAndTheFileItNamesIsReplaced) {
    TempDir dir;
    test::write_file(dir / "real" / "a.md", "viejo");
    // Relative link targets are read from the folder holding the link, so "real" means dir /
    // "real".
    fs::create_directory_symlink("real", dir / "enlace_carpeta");
    fs::create_symlink("real/a.md", dir / "a.md");
    // Two links have to be followed here: enlace_carpeta leads to real, so the new file must
    // appear as real/nuevo.md.
    fs::create_symlink("enlace_carpeta/nuevo.md", dir / "roto.md");  // names a file not yet there
    for (const char* link : {"a.md", "roto.md"}) {
        write_markdown(dir / link, note("hola"));
        EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
        EXPECT_EQ(test::read_file(dir / link), kNoteFile) << link;
    }
    EXPECT_EQ(test::read_file(dir / "real" / "a.md"), kNoteFile);
    EXPECT_EQ(test::read_file(dir / "real" / "nuevo.md"), kNoteFile);
}

TEST(Outputs, FileSystemFailuresNameTheFileInSpanish) {
    TempDir dir;
    test::write_file(dir / "archivo", "x");
    fs::create_directory(dir / "carpeta.md");
    // The message names the folder that could not be made, not the file asked for: archivo is an
    // ordinary file, so archivo/sub cannot exist beneath it.
    const std::string in_the_way = (dir / "archivo" / "sub").string();
    EXPECT_EQ(test::error_of([&] { write_markdown(dir / "archivo" / "sub" / "a.md", note("hola")); }),
              "No se pudo crear la carpeta " + in_the_way +
                  ": en la ruta hay un archivo donde debería haber una carpeta (Not a directory)");
    EXPECT_EQ(test::error_of([&] { write_markdown(dir / "carpeta.md", note("hola")); }),
              "No se pudo escribir " + (dir / "carpeta.md").string() + ": es una carpeta (Is a directory)");
    // /dev/full opens normally and fails on writing, so this covers an error that comes after a
    // successful open.
    EXPECT_EQ(test::error_of([&] { write_markdown("/dev/full", note("hola")); }),
              "No se pudo escribir /dev/full: el disco está lleno (No space left on device)");
    // Permission cannot be denied to the root user that test machines often run as.
    EXPECT_EQ(test::error_of([] {
                  fail_file_operation("escribir", "/x/a.md",
                                      std::make_error_code(std::errc::permission_denied));
              }),
              "No se pudo escribir /x/a.md: permiso denegado (Permission denied)");
}

TEST(Outputs, ANameThatIsNotUtf8IsWrittenWithReplacementCharacters) {
    TempDir dir;
    // The byte E9 followed by a dot is not valid UTF-8. The name on disk keeps that byte, as the
    // .md path below shows, while the text inside the file gets U+FFFD instead.
    const fs::path txt = test::write_file(dir / "caf\xe9.txt", "hola");
    const fs::path md = std::get<fs::path>(convert_to_markdown(txt.string()));
    EXPECT_EQ(md, dir / "caf\xe9.md");
    const std::string text = test::read_file(md);
    EXPECT_TRUE(is_valid_utf8(text));
    EXPECT_NE(text.find("title: caf\uFFFD\r\n"), std::string::npos);
    EXPECT_NE(text.find("source_file: caf\uFFFD.txt\r\n"), std::string::npos);

    // A link must still reach the picture folder, whose name keeps the raw byte.
    const fs::path docx = docx_with_picture(dir / "caf\xe9.docx");
    const std::string with_picture = test::read_file(std::get<fs::path>(convert_to_markdown(docx.string())));
    EXPECT_TRUE(is_valid_utf8(with_picture));
    // Escaping the raw byte as %E9 keeps the file valid UTF-8 and still decodes to the real folder
    // name; a replacement character here would point to a folder that does not exist.
    EXPECT_NE(with_picture.find("![](caf%E9_assets/image_001.png)"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "caf\xe9_assets" / "image_001.png"));
}
