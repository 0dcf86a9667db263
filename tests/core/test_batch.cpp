// Folder and ZIP batches on real folders and real archives.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>

#include "core/batch.h"
#include "core/converter.h"
#include "core/paths.h"
#include "support/test_support.h"

namespace tolvane {
namespace {

using test::TempDir;
using test::write_file;

// ---- a ZIP writer for names and flags that libzip would not write ----

struct RawMember {
    std::string name;  // bytes exactly as stored
    std::string data;
    bool utf8_flag = false;
    bool symlink = false;
    bool bad_crc = false;
};

void put16(std::string& s, unsigned v) { s += char(v & 0xFF), s += char((v >> 8) & 0xFF); }
void put32(std::string& s, unsigned long v) { put16(s, v & 0xFFFF), put16(s, (v >> 16) & 0xFFFF); }

fs::path write_raw_zip(const fs::path& path, const std::vector<RawMember>& members) {
    std::string local, central;
    for (const RawMember& m : members) {
        unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), m.data.size());
        if (m.bad_crc) crc ^= 1;
        const unsigned flags = m.utf8_flag ? 0x800 : 0;
        const unsigned long offset = local.size();
        put32(local, 0x04034b50), put16(local, 10), put16(local, flags), put16(local, 0);
        put32(local, 0), put32(local, crc), put32(local, m.data.size()), put32(local, m.data.size());
        put16(local, m.name.size()), put16(local, 0);
        local += m.name + m.data;
        put32(central, 0x02014b50), put16(central, 0x031E), put16(central, 10), put16(central, flags);
        put16(central, 0), put32(central, 0), put32(central, crc), put32(central, m.data.size());
        put32(central, m.data.size()), put16(central, m.name.size()), put16(central, 0);
        put16(central, 0), put16(central, 0), put16(central, 0);
        put32(central, (m.symlink ? 0120777UL : 0100644UL) << 16), put32(central, offset);
        central += m.name;
    }
    std::string end;
    put32(end, 0x06054b50), put16(end, 0), put16(end, 0), put16(end, members.size());
    put16(end, members.size()), put32(end, central.size()), put32(end, local.size()), put16(end, 0);
    return write_file(path, local + central + end);
}

// Points the system's temporary folder at a private one, to watch what a ZIP batch
// leaves there.
class PrivateTemp {
public:
    PrivateTemp() : old_(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "") {
        setenv("TMPDIR", dir_.path().c_str(), 1);
    }
    ~PrivateTemp() {
        if (old_.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", old_.c_str(), 1);
    }
    bool empty() const { return fs::is_empty(dir_.path()); }

private:
    TempDir dir_;
    std::string old_;
};

std::vector<std::string> names_below(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.push_back(generic_utf8(e.path().lexically_relative(root)));
    std::sort(out.begin(), out.end());
    return out;
}

template <typename F>
std::string error_of(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// ---- folders ----

TEST(FolderBatch, ProcessingOrderAndProgress) {
    TempDir dir;
    const fs::path src = dir / "src";
    const std::vector<fs::path> order{"10.txt", "9.txt", "_x.txt", fs::path("a") / "z.txt",
                                      "a b.txt", "a-c.txt", "a.txt", "B.txt", "o.txt",
                                      fs::path("Zeta") / "1.txt", path_from_utf8("ñ.txt")};
    for (auto it = order.rbegin(); it != order.rend(); ++it) write_file(src / *it, "texto");
    test::Progress progress;
    const auto written = convert_folder(src, dir / "out", "auto", progress.callback());

    std::vector<std::string> expected;
    std::vector<fs::path> targets;
    for (std::size_t i = 0; i < order.size(); ++i) {
        expected.push_back("Lote carpeta " + std::to_string(i + 1) + "/11: " + display_path(order[i]));
        expected.push_back("Leyendo texto…");
        fs::path t = order[i];
        targets.push_back(dir / "out" / t.replace_extension(".md"));
    }
    expected.push_back("Lote terminado: 11 archivo(s).");
    EXPECT_EQ(progress.messages, expected);
    EXPECT_EQ(written, targets);
}

TEST(FolderBatch, PassedOverFilesAreNumberedButNotCounted) {
    TempDir dir;
    write_file(dir / "a.txt", "uno");
    write_file(dir / "b.bin", std::string("\x00\x01\x02\x03\xff\xfe\x00\x10", 8));
    write_file(dir / "c.txt", "tres");
    test::write_zip(dir / "d.zip", {{"x.txt", "dentro"}});
    test::Progress progress;
    const auto written = convert_folder(dir.path(), dir / "out", "auto", progress.callback());
    EXPECT_EQ(written, (std::vector<fs::path>{dir / "out" / "a.md", dir / "out" / "c.md"}));
    EXPECT_EQ(progress.messages,
              (std::vector<std::string>{"Lote carpeta 1/4: a.txt", "Leyendo texto…",
                                        "Lote carpeta 2/4: b.bin", "Lote carpeta 3/4: c.txt",
                                        "Leyendo texto…", "Lote carpeta 4/4: d.zip",
                                        "Lote terminado: 2 archivo(s)."}));
}

TEST(FolderBatch, SubfoldersAreMirrored) {
    TempDir dir;
    write_file(dir / "src" / "sub" / "nota.txt", "hola");
    const auto written = convert_folder(dir / "src", dir / "out");
    ASSERT_EQ(written, std::vector<fs::path>{dir / "out" / "sub" / "nota.md"});
    EXPECT_NE(test::read_file(written[0]).find("source_file: nota.txt"), std::string::npos);
}

TEST(FolderBatch, SameTargetLaterFileWinsAndIsListedTwice) {
    TempDir dir;
    write_file(dir / "informe.csv", "col\nvalor\n");
    write_file(dir / "informe.txt", "texto del informe");
    const auto written = convert_folder(dir.path(), dir / "out");
    const fs::path target = dir / "out" / "informe.md";
    EXPECT_EQ(written, (std::vector<fs::path>{target, target}));
    EXPECT_NE(test::read_file(target).find("texto del informe"), std::string::npos);
}

TEST(FolderBatch, DefaultOutputIsExcludedOnTheNextRun) {
    TempDir dir;
    write_file(dir / "a.txt", "uno");
    const std::string source = path_to_utf8(dir.path());
    const auto first = std::get<std::vector<fs::path>>(convert_to_markdown(source));
    const auto second = std::get<std::vector<fs::path>>(convert_to_markdown(source));
    EXPECT_EQ(first, std::vector<fs::path>{dir / "_markdown" / "a.md"});
    EXPECT_EQ(second, first);
    EXPECT_EQ(names_below(dir.path()), (std::vector<std::string>{"_markdown/a.md", "a.txt"}));
}

TEST(FolderBatch, OutputContainingTheSourceExcludesEverything) {
    TempDir dir;
    write_file(dir / "src" / "a.txt", "uno");
    const std::string expected =
        "No se pudo convertir ningún archivo de la carpeta (no había archivos soportados).";
    EXPECT_EQ(error_of([&] { convert_folder(dir / "src", dir / "src"); }), expected);
    EXPECT_EQ(error_of([&] { convert_folder(dir / "src", dir.path()); }), expected);
}

TEST(FolderBatch, OnlyUnsupportedFilesGiveTheNoFileMessage) {
    TempDir dir;
    write_file(dir / "x.bin", std::string("\x00\x01\x02\xff", 4));
    test::write_zip(dir / "y.zip", {{"a.txt", "a"}});
    EXPECT_EQ(error_of([&] { convert_folder(dir.path(), dir / "out"); }),
              "No se pudo convertir ningún archivo de la carpeta (no había archivos soportados).");
}

TEST(FolderBatch, FirstFiveErrorsInProcessingOrder) {
    TempDir dir;
    for (char c = 'a'; c <= 'g'; ++c) write_file(dir / (std::string(1, c) + ".txt"), "");
    const std::string empty = ": La conversión no produjo contenido Markdown útil.";
    EXPECT_EQ(error_of([&] { convert_folder(dir.path(), dir / "out"); }),
              "No se pudo convertir ningún archivo de la carpeta (a.txt" + empty + "; b.txt" + empty +
                  "; c.txt" + empty + "; d.txt" + empty + "; e.txt" + empty + ").");
}

TEST(FolderBatch, OneSuccessHidesTheFailures) {
    TempDir dir;
    write_file(dir / "bueno.txt", "contenido");
    write_file(dir / "vacio.txt", "");
    test::Progress progress;
    const auto written = convert_folder(dir.path(), dir / "out", "auto", progress.callback());
    EXPECT_EQ(written, std::vector<fs::path>{dir / "out" / "bueno.md"});
    EXPECT_EQ(progress.messages.back(), "Lote terminado: 1 archivo(s).");
}

TEST(FolderBatch, LinkedFilesCountLinkedFoldersAreNotDescended) {
    TempDir dir;
    write_file(dir / "outside" / "o.txt", "fuera");
    write_file(dir / "src" / "real.txt", "real");
    fs::create_symlink(dir / "outside" / "o.txt", dir / "src" / "enlace.txt");
    fs::create_directory_symlink(dir / "outside", dir / "src" / "carpeta");
    const auto written = convert_folder(dir / "src", dir / "out");
    EXPECT_EQ(written, (std::vector<fs::path>{dir / "out" / "enlace.md", dir / "out" / "real.md"}));
}

// ---- ZIP archives ----

TEST(ZipBatch, ExtractsConvertsAndRemovesItsTemporaryFolder) {
    TempDir dir;
    PrivateTemp temp;
    test::write_zip(dir / "fotos.zip", {{"notas/", ""}, {"notas/a.txt", "uno"}, {"b.csv", "h\n1\n"}});
    test::Progress progress;
    const auto out = convert_to_markdown(path_to_utf8(dir / "fotos.zip"), std::nullopt, "auto",
                                         progress.callback());
    const fs::path base = dir / "fotos" / "_markdown";
    EXPECT_EQ(std::get<std::vector<fs::path>>(out),
              (std::vector<fs::path>{base / "b.md", base / "notas" / "a.md"}));
    EXPECT_EQ(progress.messages.front(), "Extrayendo ZIP…");
    EXPECT_EQ(progress.messages[1], "Lote carpeta 1/2: b.csv");
    EXPECT_EQ(progress.messages[3], "Lote carpeta 2/2: " + display_path(fs::path("notas") / "a.txt"));
    EXPECT_TRUE(temp.empty());
}

TEST(ZipBatch, HostileNamesStayInsideTheTemporaryFolder) {
    TempDir dir;
    PrivateTemp temp;
    write_raw_zip(dir / "malo.zip", {{"../../x1.txt", "uno"},
                                    {"..\\..\\x2.txt", "dos"},
                                    {"C:\\x3.txt", "tres"},
                                    {"/etc/x4.txt", "cuatro"},
                                    {"\\\\server\\share\\x5.txt", "cinco"},
                                    {"notas/q?.txt", "seis"},
                                    {"enlace.txt", "../../../etc/passwd", false, true}});
    const auto written = convert_zip(dir / "malo.zip", dir / "out");
    EXPECT_EQ(names_below(dir / "out"),
              (std::vector<std::string>{"enlace.md", "etc/x4.md", "notas/q_.md", "x1.md", "x2.md",
                                        "x3.md", "x5.md"}));
    // The link member became a plain file holding its target's text.
    EXPECT_NE(test::read_file(dir / "out" / "enlace.md").find("../../../etc/passwd"), std::string::npos);
    EXPECT_EQ(names_below(dir.path()).size(), 8u);  // the archive and the seven outputs
    EXPECT_TRUE(temp.empty());
}

TEST(ZipBatch, NamesAreCp437UnlessFlaggedUtf8) {
    TempDir dir;
    PrivateTemp temp;
    write_raw_zip(dir / "n.zip", {{"ma\xA4" "ana.txt", "a"}, {"caf\xC3\xA9.txt", "b", true}});
    convert_zip(dir / "n.zip", dir / "out");
    EXPECT_EQ(names_below(dir / "out"), (std::vector<std::string>{"café.md", "mañana.md"}));
}

TEST(ZipBatch, DamagedArchivesAreRefusedAndCleanedUp) {
    TempDir dir;
    PrivateTemp temp;
    write_raw_zip(dir / "crc.zip", {{"a.txt", "contenido", false, false, true}});
    write_file(dir / "basura.zip", "PK\x03\x04 esto no es un zip");
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "hola mundo ";
    std::string deflated = test::read_file(test::write_zip(dir / "d.zip", {{"a.txt", text}}));
    for (std::size_t i = 40; i < 80; ++i) deflated[i] ^= 0x5A;  // inside the compressed data
    write_file(dir / "deflate.zip", deflated);
    for (const char* name : {"crc.zip", "basura.zip", "deflate.zip"}) {
        try {
            convert_zip(dir / name, dir / "out");
            ADD_FAILURE() << name;
        } catch (const UnsupportedFormatError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("ZIP inválido o dañado: ") + name);
        }
    }
    EXPECT_TRUE(temp.empty());
}

TEST(ZipBatch, FailedBatchAlsoRemovesTheTemporaryFolder) {
    TempDir dir;
    PrivateTemp temp;
    test::write_zip(dir / "vacio.zip", {{"a.txt", ""}});
    EXPECT_EQ(error_of([&] { convert_zip(dir / "vacio.zip", dir / "out"); }),
              "No se pudo convertir ningún archivo de la carpeta (a.txt: La conversión no produjo "
              "contenido Markdown útil.).");
    EXPECT_TRUE(temp.empty());
}

TEST(ZipBatch, SafeMemberPaths) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"a/b.txt", "a/b.txt"},       {"a\\b.txt", "a/b.txt"},   {"../../x.txt", "x.txt"},
        {"..\\..\\x.txt", "x.txt"},   {"C:\\x.txt", "x.txt"},    {"c:x.txt", "x.txt"},
        {"/abs/x.txt", "abs/x.txt"},  {"//srv/share/x.txt", "x.txt"}, {"\\\\srv\\share\\d\\x", "d/x"},
        {"./a/./b", "a/b"},           {"q?.txt", "q_.txt"},      {"x<>|\"?*:b", "x_______b"},
        {"dir. /file. . ", "dir/file"}, {"...", ""},             {"../", ""},
        {"1:x", "1_x"},               {"a//b", "a/b"}};
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(generic_utf8(_safe_member_path(name)), expected) << name;
}

}  // namespace
}  // namespace tolvane
