// Symbolic links that arrive with the documents: every path the system derives itself
// refuses to be written through one, while the output the user names is still followed.
#include <gtest/gtest.h>

#include <functional>

#include "core/converter.h"
#include "core/file_io.h"
#include "support/office_writer.h"
#include "support/test_support.h"

using namespace tolvane;
using test::TempDir;

namespace {

constexpr const char* kVictim = "contenido que nadie debe tocar";

// docs/ holds informe.docx (with one picture), nota.txt and sub/otra.txt; fuera/ holds
// the file an attacker wants changed, and nothing else.
struct Scene {
    // Members are initialised in the order written here, and each path is built from one above it,
    // so the order must stay. The folder object comes first and is destroyed last.
    TempDir dir;
    fs::path docs = dir / "docs";
    fs::path outside = dir / "fuera";
    fs::path victim = outside / "victima.txt";

    Scene() {
        test::write_docx(docs / "informe.docx",
                         {.body = test::w_p(test::w_r("Texto") + test::w_picture("rIdImg")),
                          .document_rels = test::rel("rIdImg", "image", "media/a.png"),
                          .parts = {{"word/media/a.png", "PNG"}}});
        test::write_file(docs / "nota.txt", "hola");
        test::write_file(docs / "sub" / "otra.txt", "adiós");
        test::write_file(victim, kVictim);
    }
    // Nothing outside the folders the conversion made changed or appeared.
    void expect_outside_untouched() const {
        // Comparing the content catches a write through a link to the file; counting the entries
        // catches new files created through a link to the folder.
        EXPECT_EQ(test::read_file(victim), kVictim);
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(outside)) ++entries;
        EXPECT_EQ(entries, 1u);
    }
};

// The message names the link, not the place it leads to, so the user sees which entry in their own
// folder is in the way.
std::string refusal(const fs::path& link) {
    return "«" + link.string() + "» es un enlace simbólico; no se escribe a través de él";
}

// An empty still_written means that the whole call must fail. Otherwise the call must succeed,
// report one failed file and still produce the listed ones.
struct LinkCase {
    const char* name;
    fs::path link;                           // relative to the scene's folder
    bool to_folder;                          // the link names fuera/, else fuera/victima.txt
    std::string source;                      // relative to the scene's folder
    std::vector<std::string> still_written;  // relative to docs/_markdown
};

}  // namespace

TEST(Links, NoDerivedPathIsWrittenThroughALink) {
    const LinkCase cases[] = {
        {"the Markdown beside its source", "docs/informe.md", false, "docs/informe.docx", {}},
        {"a linked folder in the Markdown's place", "docs/informe.md", true, "docs/informe.docx", {}},
        {"the assets folder", "docs/informe_assets", true, "docs/informe.docx", {}},
        {"a picture in the assets folder",
         "docs/informe_assets/image_001.png",
         false,
         "docs/informe.docx",
         {}},
        {"a batch target", "docs/_markdown/informe.md", false, "docs", {"nota.md", "sub/otra.md"}},
        {"a batch's assets folder",
         "docs/_markdown/informe_assets",
         true,
         "docs",
         {"nota.md", "sub/otra.md"}},
        {"a sub-folder of _markdown", "docs/_markdown/sub", true, "docs", {"informe.md", "nota.md"}},
        {"the batch's output folder", "docs/_markdown", true, "docs", {}},
        {"the folder named after an archive", "docs/paquete", true, "docs/paquete.zip", {}},
        {"an archive's output folder", "docs/paquete/_markdown", true, "docs/paquete.zip", {}},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        // The archive is present in each case, including the folder batches. Those expect exactly
        // one failure, so the archive must not add another.
        test::write_zip(scene.docs / "paquete.zip", {{"a.txt", "uno"}, {"b.txt", "dos"}});
        const fs::path link = scene.dir / c.link;
        // The link's parent must be a real folder. For docs/paquete/_markdown this creates
        // docs/paquete first, so the link is met one level further down than in the case before
        // it.
        fs::create_directories(link.parent_path());
        if (c.to_folder)
            fs::create_directory_symlink(scene.outside, link);
        else
            fs::create_symlink(scene.victim, link);

        std::vector<std::string> failures;
        BatchOptions batch;
        // In a batch, a file that fails is reported here and the run goes on, so its message has
        // to be collected instead of caught.
        batch.report = [&](const BatchFileReport& r) {
            if (r.status == "error") failures.push_back(r.message);
        };
        // No output is given, which makes the program derive each target path itself; that is the
        // condition for refusing links.
        const std::string error = test::error_of(
            [&] { convert_to_markdown((scene.dir / c.source).string(), std::nullopt, "auto", {}, batch); });

        scene.expect_outside_untouched();
        // A writer that renames a finished file over the target would spare the victim but replace
        // the link, so the link itself is checked too.
        EXPECT_TRUE(fs::is_symlink(link));
        const std::string expected = refusal(link);
        // With docs/_markdown/sub linked, sub/otra.md is the one failure, while informe.md and
        // nota.md are written. With docs/_markdown itself linked there is nowhere left to write,
        // so the call throws.
        if (c.still_written.empty()) {
            EXPECT_NE(error.find(expected), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, "(no error)");
            ASSERT_EQ(failures.size(), 1u);
            EXPECT_EQ(failures[0], expected);
            for (const std::string& md : c.still_written)
                EXPECT_TRUE(fs::is_regular_file(scene.docs / "_markdown" / md)) << md;
        }
    }
}

TEST(Links, TheOutputTheUserNamesIsFollowed) {
    Scene scene;
    const fs::path link = scene.dir / "salida.md";
    fs::create_symlink(scene.victim, link);
    // The user named this path, so the text lands in the file behind the link, and the link
    // survives as a link.
    convert_to_markdown((scene.docs / "nota.txt").string(), link.string());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NE(test::read_file(scene.victim).find("hola"), std::string::npos);

    // A batch's named output folder may be a link too; below it, nothing may.
    const fs::path out = scene.dir / "lote";
    fs::create_directory_symlink(scene.outside, out);
    // Here the named folder leads outside, and nota.md appears next to the victim as the user
    // asked.
    convert_to_markdown(scene.docs.string(), out.string());
    EXPECT_TRUE(fs::is_regular_file(scene.outside / "nota.md"));
}

TEST(Links, TheWriterRefusesALinkOnlyWhenAskedTo) {
    TempDir dir;
    const fs::path target = test::write_file(dir / "destino.txt", "antes");
    fs::create_symlink(target, dir / "enlace.md");
    // The same link is tried under both policies. The refusal leaves the target's old text in
    // place, so the second call starts from a known state.
    EXPECT_EQ(test::error_of([&] { write_file_replacing(dir / "enlace.md", "después", LinkPolicy::refuse); }),
              refusal(dir / "enlace.md"));
    EXPECT_EQ(test::read_file(target), "antes");
    write_file_replacing(dir / "enlace.md", "después", LinkPolicy::follow);
    EXPECT_EQ(test::read_file(target), "después");
}
