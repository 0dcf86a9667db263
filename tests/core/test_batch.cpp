// Folder and ZIP batches on real folders and real archives.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cstdlib>
#include <map>
#include <set>
#include <zlib.h>

#include "core/batch.h"
#include "core/converter.h"
#include "core/paths.h"
#include "core/text.h"
#include "support/test_support.h"

namespace tolvane {
namespace {

using test::error_of;
using test::TempDir;
using test::write_file;

// ---- a ZIP writer for names and flags that libzip would not write ----

struct RawMember {
    std::string name;  // bytes exactly as stored
    // Stored without compression, so its length serves as both the compressed and the uncompressed
    // size.
    std::string data;
    // Sets bit 11 of the general purpose flags in both headers, which declares the name to be
    // UTF-8. The name's bytes are written the same either way.
    bool utf8_flag = false;
    // Gives the central record a symbolic link's Unix mode. As in a real archive, data then holds
    // the text of the link's target.
    bool symlink = false;
    // Flips one bit of the checksum in both headers, so the headers agree with each other and only
    // the data contradicts them.
    bool bad_crc = false;
    std::string extra = {};  // the central record's extra fields
};

// Appends the low 16 bits of v, low byte first as ZIP requires: 0x031E becomes the bytes 1E 03.
// Higher bits are dropped silently, so lengths and counts passed here must stay below 65536.
void put16(std::string& s, unsigned v) { s += char(v & 0xFF), s += char((v >> 8) & 0xFF); }
// Writes the low half first, so 0x04034b50 comes out as 50 4B 03 04, the "PK" signature of a local
// header.
void put32(std::string& s, unsigned long v) { put16(s, v & 0xFFFF), put16(s, (v >> 16) & 0xFFFF); }

// Builds the local headers with their data and the central directory side by side in one pass,
// then joins them and adds the end record. Names go in unchecked and unconverted, which is what
// lets the tests store any bytes they like.
fs::path write_raw_zip(const fs::path& path, const std::vector<RawMember>& members) {
    std::string local, central;
    for (const RawMember& m : members) {
        unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), m.data.size());
        if (m.bad_crc) crc ^= 1;
        const unsigned flags = m.utf8_flag ? 0x800 : 0;
        // Taken before this member's header is appended. The local part opens the file, so the
        // length so far is also the header's absolute offset, and the first member gets 0.
        const unsigned long offset = local.size();
        // Signature, version needed, flags, and method 0, which means stored.
        put32(local, 0x04034b50), put16(local, 10), put16(local, flags), put16(local, 0);
        // Time and date stay zero. The two sizes are equal because nothing is compressed.
        put32(local, 0), put32(local, crc), put32(local, m.data.size()), put32(local, m.data.size());
        // The local header declares no extra field, even when the member has one. That goes into
        // the central record alone.
        put16(local, m.name.size()), put16(local, 0);
        local += m.name + m.data;
        // The high byte 3 of 0x031E says the archive was made on Unix. Readers rely on it to take
        // the upper half of the external attributes as a file mode, so the symlink flag would mean
        // nothing without it.
        put32(central, 0x02014b50), put16(central, 0x031E), put16(central, 10), put16(central, flags);
        put16(central, 0), put32(central, 0), put32(central, crc), put32(central, m.data.size());
        put32(central, m.data.size()), put16(central, m.name.size()), put16(central, m.extra.size());
        // No member comment, disk number 0 and no internal attributes.
        put16(central, 0), put16(central, 0), put16(central, 0);
        // The octal mode sits in the upper 16 bits: 0120777 is a symbolic link, 0100644 a regular
        // file. The local header's offset follows as the last fixed field.
        put32(central, (m.symlink ? 0120777UL : 0100644UL) << 16), put32(central, offset);
        central += m.name + m.extra;
    }
    std::string end;
    // The member count is written twice, for this disk and for the whole archive. The central
    // directory starts right after the local part, so its offset is local.size(), and the last
    // zero is the length of an absent archive comment.
    put32(end, 0x06054b50), put16(end, 0), put16(end, 0), put16(end, members.size());
    put16(end, members.size()), put32(end, central.size()), put32(end, local.size()), put16(end, 0);
    return write_file(path, local + central + end);
}

// Points the system's temporary folder at a private one, to watch what a ZIP batch
// leaves there.
class PrivateTemp {
public:
    // Copies the old value before the body changes it, since the pointer from getenv may not
    // survive a setenv. An empty string stands for a variable that was not set.
    PrivateTemp() : old_(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "") {
        // The environment belongs to the whole process, so everything that looks up the temporary
        // folder sees the change until the destructor runs.
        setenv("TMPDIR", dir_.path().c_str(), 1);
    }
    // Runs before the members are destroyed, so the variable stops naming the private folder
    // before dir_ goes away.
    ~PrivateTemp() {
        if (old_.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", old_.c_str(), 1);
    }
    // Looks at the top level only, which is enough: anything left deeper would need a folder
    // there.
    bool empty() const { return fs::is_empty(dir_.path()); }

private:
    // Declared before old_ and therefore created first, while the variable still has its former
    // value.
    TempDir dir_;
    std::string old_;
};

// Lists regular files as paths relative to root with forward slashes, and leaves folders out. The
// sort is needed because directory iteration has no fixed order. It compares UTF-8 bytes, so
// expected lists must put names beginning with non-ASCII characters after the ASCII ones.
std::vector<std::string> names_below(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.push_back(generic_utf8(e.path().lexically_relative(root)));
    std::sort(out.begin(), out.end());
    return out;
}

// ---- folders ----

TEST(FolderBatch, ProcessingOrderAndProgress) {
    // The expected order compares names as text, so 10 precedes 9. It ignores case, so a.txt
    // precedes B.txt, and it goes folder by folder, so a/z.txt precedes "a b.txt". The underscore
    // before the letters shows that case is folded to lower case: it sorts below 'a' but above
    // 'Z'. The files are created in reverse, so creation order cannot give the right answer by
    // chance.
    TempDir dir;
    const fs::path src = dir / "src";
    // clang-format off
    const std::vector<fs::path> order{"10.txt", "9.txt", "_x.txt", fs::path("a") / "z.txt",
                                      "a b.txt", "a-c.txt", "a.txt", "B.txt", "o.txt",
                                      fs::path("Zeta") / "1.txt", path_from_utf8("ñ.txt")};
    // clang-format on
    for (auto it = order.rbegin(); it != order.rend(); ++it) write_file(src / *it, "texto");
    test::Progress progress;
    const auto written = convert_folder(src, dir / "out", "auto", progress.callback());

    std::vector<std::string> expected;
    std::vector<fs::path> targets;
    // Each file contributes two messages, the batch's numbered line and then the converter's own,
    // in that order. The numbers start at 1.
    for (std::size_t i = 0; i < order.size(); ++i) {
        expected.push_back("Lote carpeta " + std::to_string(i + 1) + "/11: " + display_path(order[i]));
        expected.push_back("Leyendo texto…");
        // A copy, because replace_extension changes the path in place: a/z.txt becomes a/z.md and
        // keeps its folder.
        fs::path t = order[i];
        targets.push_back(dir / "out" / t.replace_extension(".md"));
    }
    expected.push_back("Lote terminado: 11 archivo(s).");
    EXPECT_EQ(progress.messages, expected);
    EXPECT_EQ(written, targets);
}

// The total of 4 includes the binary file and the nested archive, and each gets its numbered line.
// Neither is followed by a reading message, and the closing count is 2. An archive found inside a
// folder is not opened.
TEST(FolderBatch, PassedOverFilesAreNumberedButNotCounted) {
    TempDir dir;
    write_file(dir / "a.txt", "uno");
    // The explicit length is needed because the first byte is zero: built from the bare literal,
    // the string would be empty.
    write_file(dir / "b.bin", std::string("\x00\x01\x02\x03\xff\xfe\x00\x10", 8));
    write_file(dir / "c.txt", "tres");
    test::write_zip(dir / "d.zip", {{"x.txt", "dentro"}});
    test::Progress progress;
    const auto written = convert_folder(dir.path(), dir / "out", "auto", progress.callback());
    EXPECT_EQ(written, (std::vector<fs::path>{dir / "out" / "a.md", dir / "out" / "c.md"}));
    EXPECT_EQ(progress.messages, (std::vector<std::string>{
                                     "Lote carpeta 1/4: a.txt", "Leyendo texto…", "Lote carpeta 2/4: b.bin",
                                     "Lote carpeta 3/4: c.txt", "Leyendo texto…", "Lote carpeta 4/4: d.zip",
                                     "Lote terminado: 2 archivo(s)."}));
}

TEST(FolderBatch, SubfoldersAreMirrored) {
    TempDir dir;
    write_file(dir / "src" / "sub" / "nota.txt", "hola");
    const auto written = convert_folder(dir / "src", dir / "out");
    ASSERT_EQ(written, std::vector<fs::path>{dir / "out" / "sub" / "nota.md"});
    // The front matter carries the bare file name, without the subfolder.
    EXPECT_NE(test::read_file(written[0]).find("source_file: nota.txt"), std::string::npos);
}

// Both files map to informe.md. The csv sorts before the txt, so the txt is written last and its
// text remains, while the returned list has one entry for each source.
TEST(FolderBatch, SameTargetLaterFileWinsAndIsListedTwice) {
    TempDir dir;
    write_file(dir / "informe.csv", "col\nvalor\n");
    write_file(dir / "informe.txt", "texto del informe");
    const auto written = convert_folder(dir.path(), dir / "out");
    const fs::path target = dir / "out" / "informe.md";
    EXPECT_EQ(written, (std::vector<fs::path>{target, target}));
    EXPECT_NE(test::read_file(target).find("texto del informe"), std::string::npos);
}

// With no output given, results go to _markdown inside the source folder itself. The second run
// would meet a.md there as an input if that folder were not excluded, and would then write below
// _markdown/_markdown.
TEST(FolderBatch, DefaultOutputIsExcludedOnTheNextRun) {
    TempDir dir;
    write_file(dir / "a.txt", "uno");
    const std::string source = path_to_utf8(dir.path());
    // The result is a variant, and a folder source must yield the list alternative. If it held
    // anything else, std::get would throw and fail the test.
    const auto first = std::get<std::vector<fs::path>>(convert_to_markdown(source));
    const auto second = std::get<std::vector<fs::path>>(convert_to_markdown(source));
    EXPECT_EQ(first, std::vector<fs::path>{dir / "_markdown" / "a.md"});
    EXPECT_EQ(second, first);
    EXPECT_EQ(names_below(dir.path()), (std::vector<std::string>{"_markdown/a.md", "a.txt"}));
}

// Tried with the output equal to the source and with the output as its parent. Both contain every
// source file, so nothing is left to convert and the batch ends with the message for a folder
// without supported files.
TEST(FolderBatch, OutputContainingTheSourceExcludesEverything) {
    TempDir dir;
    write_file(dir / "src" / "a.txt", "uno");
    const std::string expected =
        "No se pudo convertir ningún archivo de la carpeta (no había archivos soportados).";
    EXPECT_EQ(error_of([&] { convert_folder(dir / "src", dir / "src"); }), expected);
    EXPECT_EQ(error_of([&] { convert_folder(dir / "src", dir.path()); }), expected);
}

// Files passed over are not errors, so their names do not appear in the message. Compare the next
// test, where the parentheses list real failures.
TEST(FolderBatch, OnlyUnsupportedFilesGiveTheNoFileMessage) {
    TempDir dir;
    write_file(dir / "x.bin", std::string("\x00\x01\x02\xff", 4));
    test::write_zip(dir / "y.zip", {{"a.txt", "a"}});
    EXPECT_EQ(error_of([&] { convert_folder(dir.path(), dir / "out"); }),
              "No se pudo convertir ningún archivo de la carpeta (no había archivos soportados).");
}

// Seven empty files fail, a.txt to g.txt. The message joins the first five with semicolons and
// drops f and g without mentioning them.
TEST(FolderBatch, FirstFiveErrorsInProcessingOrder) {
    TempDir dir;
    for (char c = 'a'; c <= 'g'; ++c) write_file(dir / (std::string(1, c) + ".txt"), "");
    const std::string empty = ": La conversión no produjo contenido Markdown útil.";
    EXPECT_EQ(error_of([&] { convert_folder(dir.path(), dir / "out"); }),
              "No se pudo convertir ningún archivo de la carpeta (a.txt" + empty + "; b.txt" + empty +
                  "; c.txt" + empty + "; d.txt" + empty + "; e.txt" + empty + ").");
}

// A batch with at least one result returns normally. The failed file is absent from the list and
// from the closing count, and no exception tells the caller about it.
TEST(FolderBatch, OneSuccessHidesTheFailures) {
    TempDir dir;
    write_file(dir / "bueno.txt", "contenido");
    write_file(dir / "vacio.txt", "");
    test::Progress progress;
    const auto written = convert_folder(dir.path(), dir / "out", "auto", progress.callback());
    EXPECT_EQ(written, std::vector<fs::path>{dir / "out" / "bueno.md"});
    EXPECT_EQ(progress.messages.back(), "Lote terminado: 1 archivo(s).");
}

// The linked file is converted under the link's name, enlace, not its target's. Had the linked
// folder been entered, carpeta/o.md would be in the list too.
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
    // Comes after dir on purpose: dir is created before the variable changes, so it cannot be what
    // the emptiness check finds.
    PrivateTemp temp;
    // The first entry is an explicit folder record. It is not numbered as a file, hence the total
    // of 2 in the messages below.
    test::write_zip(dir / "fotos.zip", {{"notas/", ""}, {"notas/a.txt", "uno"}, {"b.csv", "h\n1\n"}});
    test::Progress progress;
    const auto out =
        convert_to_markdown(path_to_utf8(dir / "fotos.zip"), std::nullopt, "auto", progress.callback());
    // The default output for an archive is a folder beside it named after its stem, with _markdown
    // inside.
    const fs::path base = dir / "fotos" / "_markdown";
    EXPECT_EQ(std::get<std::vector<fs::path>>(out),
              (std::vector<fs::path>{base / "b.md", base / "notas" / "a.md"}));
    EXPECT_EQ(progress.messages.front(), "Extrayendo ZIP…");
    EXPECT_EQ(progress.messages[1], "Lote carpeta 1/2: b.csv");
    // Index 2 is skipped because it holds the converter's own message for b.csv.
    EXPECT_EQ(progress.messages[3], "Lote carpeta 2/2: " + display_path(fs::path("notas") / "a.txt"));
    EXPECT_TRUE(temp.empty());
}

// Each name tries to leave the extraction folder in its own way: parent steps with either slash, a
// drive, an absolute path, a network share, a link. The unusable prefix is dropped and the member
// is still converted, so /etc/x4.txt ends up as etc/x4.md below the output.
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
    EXPECT_EQ(names_below(dir / "out"), (std::vector<std::string>{"enlace.md", "etc/x4.md", "notas/q_.md",
                                                                  "x1.md", "x2.md", "x3.md", "x5.md"}));
    // The link member became a plain file holding its target's text.
    EXPECT_NE(test::read_file(dir / "out" / "enlace.md").find("../../../etc/passwd"), std::string::npos);
    EXPECT_EQ(names_below(dir.path()).size(), 8u);  // the archive and the seven outputs
    EXPECT_TRUE(temp.empty());
}

// Byte A4 is ñ in CP437. Its literal is split because the following 'a' would otherwise be read as
// another hex digit. The second name holds é as two UTF-8 bytes and carries the flag, so it must
// not go through CP437.
TEST(ZipBatch, NamesAreCp437UnlessFlaggedUtf8) {
    TempDir dir;
    PrivateTemp temp;
    write_raw_zip(dir / "n.zip", {{"ma\xA4"
                                   "ana.txt",
                                   "a"},
                                  {"caf\xC3\xA9.txt", "b", true}});
    convert_zip(dir / "n.zip", dir / "out");
    EXPECT_EQ(names_below(dir / "out"), (std::vector<std::string>{"café.md", "mañana.md"}));
}

// Info-ZIP's Unicode path field, for the name the member stores.
std::string unicode_path_field(const std::string& stored_name, const std::string& utf8_name) {
    // Layout: field id, length, version 1, checksum of the stored name, then the UTF-8 name. The
    // checksum ties the field to one stored name.
    std::string field;
    // The length counts the version byte, the four checksum bytes and the name. For 日本.txt, which
    // takes 10 bytes, it is 15.
    put16(field, 0x7075), put16(field, 5 + utf8_name.size());
    field += '\x01';
    put32(field, crc32(0, reinterpret_cast<const Bytef*>(stored_name.data()), stored_name.size()));
    return field + utf8_name;
}

// A writer that cannot store a name in CP437 gives it in UTF-8 in a field of its own,
// which counts only while the stored name is the one it was written for.
TEST(ZipBatch, UnicodePathFieldsNameTheMembersTheyWereWrittenFor) {
    TempDir dir;
    PrivateTemp temp;
    // The first field was made for the name its member stores, so it takes effect. The second was
    // made for z?.txt but sits on y?.txt: the checksums differ, the field is ignored, and the
    // stored name is used with its question mark replaced, giving y_.md.
    write_raw_zip(dir / "u.zip",
                  {{"x?.txt", "a", false, false, false, unicode_path_field("x?.txt", "日本.txt")},
                   {"y?.txt", "b", false, false, false, unicode_path_field("z?.txt", "中.txt")}});
    convert_zip(dir / "u.zip", dir / "out");
    EXPECT_EQ(names_below(dir / "out"), (std::vector<std::string>{"y_.md", "日本.md"}));
}

// Three kinds of damage: a checksum that does not match, a local signature with no directory
// behind it, and broken compressed data. All must end in the same exception type and message,
// naming the archive without its folder.
TEST(ZipBatch, DamagedArchivesAreRefusedAndCleanedUp) {
    TempDir dir;
    PrivateTemp temp;
    write_raw_zip(dir / "crc.zip", {{"a.txt", "contenido", false, false, true}});
    write_file(dir / "basura.zip", "PK\x03\x04 esto no es un zip");
    std::string text;
    // Gives 22000 repetitive characters, so the member is worth compressing.
    for (int i = 0; i < 2000; ++i) text += "hola mundo ";
    std::string deflated = test::read_file(test::write_zip(dir / "d.zip", {{"a.txt", text}}));
    // A local header has 30 fixed bytes and the name takes 5 more, so the data cannot begin before
    // byte 35.
    for (std::size_t i = 40; i < 80; ++i) deflated[i] ^= 0x5A;  // inside the compressed data
    write_file(dir / "deflate.zip", deflated);
    for (const char* name : {"crc.zip", "basura.zip", "deflate.zip"}) {
        try {
            convert_zip(dir / name, dir / "out");
            // Reached only when nothing was thrown. It records the failure without ending the
            // test, so the remaining archives are still tried. An exception of another type is not
            // caught here and fails the test.
            ADD_FAILURE() << name;
        } catch (const UnsupportedFormatError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("ZIP inválido o dañado: ") + name);
        }
    }
    EXPECT_TRUE(temp.empty());
}

// The archive extracts well and the failure comes later, from the conversion, so the folder must
// also be removed on that path. The message names the member as it is in the archive, not its
// temporary location.
TEST(ZipBatch, FailedBatchAlsoRemovesTheTemporaryFolder) {
    TempDir dir;
    PrivateTemp temp;
    test::write_zip(dir / "vacio.zip", {{"a.txt", ""}});
    EXPECT_EQ(error_of([&] { convert_zip(dir / "vacio.zip", dir / "out"); }),
              "No se pudo convertir ningún archivo de la carpeta (a.txt: La conversión no produjo "
              "contenido Markdown útil.).");
    EXPECT_TRUE(temp.empty());
}

// Extraction follows the archive's order and the first claim on a name wins: x.txt is already a
// file when x.txt/y.txt needs it as a folder, and d is already a folder when a file of that name
// arrives. Each such member becomes an error of its own and the others go on.
TEST(ZipBatch, MembersTheFileSystemCannotHoldFailAlone) {
    TempDir dir;
    PrivateTemp temp;
    // 304 bytes, over the usual limit of 255 for one name.
    const std::string long_name = std::string(300, 'n') + ".txt";
    // 251 plus 4 is exactly 255, the longest name that still fits.
    const std::string just_fits = std::string(251, 'f') + ".txt";
    test::write_zip(dir / "raro.zip", {{"x.txt", "archivo"},
                                       {"x.txt/y.txt", "necesita una carpeta x.txt"},
                                       {"d/", ""},
                                       {"d", "necesita un archivo d"},
                                       {long_name, "nombre largo"},
                                       {just_fits, "cabe"},
                                       {"ok.txt", "bien"}});
    std::map<std::string, std::string> failures;
    BatchOptions options;
    // The source is reported as the archive's path followed by the member's, so taking it relative
    // to the archive gives back the member name.
    options.report = [&](const BatchFileReport& r) {
        if (r.status == "error")
            failures[generic_utf8(r.source.lexically_relative(dir / "raro.zip"))] = r.message;
    };
    // Of the seven entries, three convert, three fail, and d/ is only a folder.
    EXPECT_EQ(convert_zip(dir / "raro.zip", dir / "out", "auto", {}, options).size(), 3u);
    EXPECT_EQ(names_below(dir / "out"),
              (std::vector<std::string>{std::string(251, 'f') + ".md", "ok.md", "x.md"}));
    ASSERT_EQ(failures.size(), 3u);
    // If a key is missing, operator[] creates an empty message, in which find returns npos, so the
    // expectation still fails as it should.
    EXPECT_NE(failures["x.txt/y.txt"].find("en la ruta hay un archivo donde debería haber una carpeta"),
              std::string::npos);
    EXPECT_NE(failures["d"].find("es una carpeta"), std::string::npos);
    EXPECT_NE(failures[long_name].find("el nombre es demasiado largo"), std::string::npos);
    EXPECT_TRUE(temp.empty());
}

TEST(ZipBatch, MembersSharingOneCompressedStreamAreRefusedAsABomb) {
    TempDir dir;
    PrivateTemp temp;
    const std::string text(100000, 'a');
    // Both members hold the same text, so the size and checksum in the second record stay right
    // after the change below and the shared stream is the only irregularity.
    std::string bytes = test::read_file(test::write_zip(dir / "ok.zip", {{"a.txt", text}, {"b.txt", text}}));
    // The second member's record is pointed at the first one's: both read one stream.
    const std::size_t second = bytes.find("PK\x01\x02", bytes.find("PK\x01\x02") + 4);
    // The local header's offset lies 42 bytes into a central record. Zero points to the start of
    // the file, where the first member is.
    bytes.replace(second + 42, 4, std::string(4, '\0'));
    write_file(dir / "solapado.zip", bytes);
    // The control: the same archive unchanged converts, so neither its size nor its high
    // compression ratio causes the refusal.
    EXPECT_EQ(convert_zip(dir / "ok.zip", dir / "out").size(), 2u);
    EXPECT_EQ(error_of([&] { convert_zip(dir / "solapado.zip", dir / "out2"); }),
              "«solapado.zip» parece una bomba de descompresión: varios de sus miembros comparten los mismos "
              "datos comprimidos");
    EXPECT_TRUE(temp.empty());
}

// Both slashes separate, and dot and parent steps are dropped. A drive letter or a share prefix
// goes, but "1:x" has no letter, so its colon becomes an underscore like any other forbidden
// character. Trailing dots and spaces are trimmed from every component, so "dir. " gives dir. An
// empty result means that nothing usable is left of the name.
TEST(ZipBatch, SafeMemberPaths) {
    // clang-format off
    const std::vector<std::pair<std::string, std::string>> cases{
        {"a/b.txt", "a/b.txt"},       {"a\\b.txt", "a/b.txt"},   {"../../x.txt", "x.txt"},
        {"..\\..\\x.txt", "x.txt"},   {"C:\\x.txt", "x.txt"},    {"c:x.txt", "x.txt"},
        {"/abs/x.txt", "abs/x.txt"},  {"//srv/share/x.txt", "x.txt"}, {"\\\\srv\\share\\d\\x", "d/x"},
        {"./a/./b", "a/b"},           {"q?.txt", "q_.txt"},      {"x<>|\"?*:b", "x_______b"},
        {"dir. /file. . ", "dir/file"}, {"...", ""},             {"../", ""},
        {"1:x", "1_x"},               {"a//b", "a/b"}};
    // clang-format on
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(generic_utf8(_safe_member_path(name)), expected) << name;
}

// ---- parallel, sharded, reported and resumed batches ----

// Everything a batch run leaves behind, with the output folder's own path taken out so
// that runs into different folders compare equal.
struct RunTrace {
    // The returned targets, relative to the output folder and in the order returned. A target
    // shared by two sources appears twice.
    std::vector<std::string> list;
    std::vector<std::string> progress;
    std::vector<std::string> report;  // every field but the seconds
    // Maps each path below the output to its bytes, or to "/" for a folder, so that comparing two
    // trees also compares contents.
    std::map<std::string, std::string> tree;
    // Text of the exception that ended the run, empty when there was none.
    std::string error;
};

// Purely lexical, so it also works for targets that were never written.
std::string below(const fs::path& p, const fs::path& root) {
    return generic_utf8(p.lexically_relative(root));
}

// Runs one folder batch and records what can be observed. The options are taken by value because
// their report callback is replaced here: one set by the caller would be lost.
RunTrace run_batch(const fs::path& src, const fs::path& out, BatchOptions options) {
    RunTrace trace;
    test::Progress progress;
    options.report = [&](const BatchFileReport& r) {
        // Yields lines such as "n3.txt > n3.md [txt] ok: ", with the message after the colon.
        // Messages may quote the output path, so it is swapped for OUT. Otherwise equal runs into
        // different folders would differ.
        trace.report.push_back(below(r.source, src) + " > " + below(r.target, out) + " [" + r.kind + "] " +
                               r.status + ": " + replace_all(r.message, path_to_utf8(out), "OUT"));
    };
    // A failing run is an outcome to compare too: the exception is kept as text, together with the
    // progress and report gathered before it.
    try {
        for (const fs::path& p : convert_folder(src, out, "auto", progress.callback(), options))
            trace.list.push_back(below(p, out));
    } catch (const std::exception& e) {
        trace.error = e.what();
    }
    trace.progress = progress.messages;
    // A refused run may not have created the folder, and iterating over a missing one would throw.
    if (fs::exists(out))
        for (const auto& e : fs::recursive_directory_iterator(out))
            trace.tree[below(e.path(), out)] = e.is_regular_file() ? test::read_file(e.path()) : "/";
    return trace;
}

BatchOptions with_jobs(unsigned jobs) {
    BatchOptions options;
    options.jobs = jobs;
    return options;
}

// A mixed folder: plain files, a shared target, files that fail, files passed over, a
// target that another file needs as a folder, and a subfolder.
void write_mixed_folder(const fs::path& src) {
    // Enough independent files to keep several workers busy at once, so that finishing order can
    // differ from processing order.
    for (int i = 1; i <= 24; ++i)
        write_file(src / ("n" + std::to_string(i) + ".txt"), "nota " + std::to_string(i));
    write_file(src / "informe.csv", "col\nvalor\n");
    write_file(src / "informe.txt", "texto del informe");
    // Its target, Informe.md, differs from informe.md only in case.
    write_file(src / "Informe.json", "{\"a\": 1}");
    write_file(src / "vacio.txt", "");
    write_file(src / "sin_filas.csv", "solo,cabecera\n");
    write_file(src / "x.bin", std::string("\x00\x01\x02\xff", 4));
    test::write_zip(src / "y.zip", {{"a.txt", "a"}});
    // Here a.md is a folder in the source, and it is mirrored as one in the output. That is
    // exactly the name a.txt needs for its own result.
    write_file(src / "a.md" / "b.txt", "dentro de a.md");
    write_file(src / "a.txt", "su destino es una carpeta");
    write_file(src / "sub" / "hondo" / "z.txt", "abajo");
}

TEST(ScaledBatch, WorkerThreadsGiveTheSequentialOutcome) {
    TempDir dir;
    write_mixed_folder(dir / "src");
    // One job gives the reference against which the other runs are measured.
    const RunTrace one = run_batch(dir / "src", dir / "one", with_jobs(1));
    EXPECT_EQ(one.error, "");
    EXPECT_EQ(std::count(one.list.begin(), one.list.end(), "informe.md"), 2);
    // a.md/b.txt comes first and makes a.md a folder, so a.txt cannot be written.
    EXPECT_EQ(one.report.at(1).rfind("a.txt > a.md [txt] error: ", 0), 0u);
    // The txt source comes later in the order, so its text must be what remains in the shared
    // target.
    EXPECT_NE(one.tree.at("informe.md").find("texto del informe"), std::string::npos);
    // Each job count, including 0, writes into a folder of its own, so no run meets files from an
    // earlier one. List, messages, report lines and file contents must all match, order included.
    for (unsigned jobs : {2u, 4u, 0u}) {
        const RunTrace many = run_batch(dir / "src", dir / ("jobs" + std::to_string(jobs)), with_jobs(jobs));
        EXPECT_EQ(many.list, one.list) << jobs;
        EXPECT_EQ(many.progress, one.progress) << jobs;
        EXPECT_EQ(many.report, one.report) << jobs;
        EXPECT_EQ(many.tree, one.tree) << jobs;
    }
}

// The failure text names only the first few files. If errors were collected in the order workers
// finish, the text would vary between runs.
TEST(ScaledBatch, WorkerThreadsReportTheSameFailure) {
    TempDir dir;
    for (char c = 'a'; c <= 'h'; ++c) write_file(dir / "src" / (std::string(1, c) + ".txt"), "");
    const RunTrace one = run_batch(dir / "src", dir / "one", with_jobs(1));
    const RunTrace four = run_batch(dir / "src", dir / "four", with_jobs(4));
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(one.error.rfind("No se pudo convertir ningún archivo de la carpeta (a.txt: ", 0), 0u);
    EXPECT_EQ(four.error, one.error);
    EXPECT_EQ(four.progress, one.progress);
}

// Runs every shard of 2, 3 and 5 into separate folders and merges the results. Together they must
// equal one undivided run.
TEST(ScaledBatch, ShardsShareTheBatchExactlyOnce) {
    TempDir dir;
    write_mixed_folder(dir / "src");
    const RunTrace whole = run_batch(dir / "src", dir / "whole", {});
    for (unsigned count : {2u, 3u, 5u}) {
        // A multiset, so that a source handled by two shards shows up as a surplus. A plain set
        // would hide it.
        std::multiset<std::string> sources;
        std::map<std::string, std::string> tree;
        std::vector<std::string> listed;
        for (unsigned k = 1; k <= count; ++k) {
            BatchOptions options;
            options.shard = k;
            options.shard_count = count;
            const fs::path out = dir / ("s" + std::to_string(count) + "_" + std::to_string(k));
            const RunTrace part = run_batch(dir / "src", out, options);
            // The source is the part of the report line before the first " > ".
            for (const std::string& line : part.report) sources.insert(line.substr(0, line.find(" > ")));
            for (const auto& [name, bytes] : part.tree) {
                // Only a folder may appear in two shards' trees, never a file.
                const auto [it, fresh] = tree.emplace(name, bytes);
                EXPECT_TRUE(fresh || bytes == "/") << name;
            }
            listed.insert(listed.end(), part.list.begin(), part.list.end());
        }
        std::multiset<std::string> all;
        for (const std::string& line : whole.report) all.insert(line.substr(0, line.find(" > ")));
        EXPECT_EQ(sources, all) << count;
        EXPECT_EQ(tree, whole.tree) << count;
        // Compared without order, because the shards' lists are simply strung together. Repeats
        // still count, so informe.md must occur twice here as well.
        EXPECT_EQ(std::multiset<std::string>(listed.begin(), listed.end()),
                  std::multiset<std::string>(whole.list.begin(), whole.list.end()));
    }
}

// Shares are dealt out by target, not by file. Both sources of b.md therefore fall to the same
// shard, and no two shards write the same output.
TEST(ScaledBatch, ShardsCountTargetsInProcessingOrder) {
    TempDir dir;
    for (const char* name : {"a.txt", "b.csv", "b.txt", "c.txt", "d.txt"})
        write_file(dir / "src" / name, "x,y\n1,2\n");
    BatchOptions second;
    second.shard = 2;
    second.shard_count = 2;
    // Targets a, b, c, d: the second of every two is b (both of its sources) and d.
    EXPECT_EQ(run_batch(dir / "src", dir / "out", second).list,
              (std::vector<std::string>{"b.md", "b.md", "d.md"}));
    // Shard numbers start at 1, so 0 of 2 is refused just like 3 of 2.
    for (auto [k, n] : {std::pair{0u, 2u}, std::pair{3u, 2u}}) {
        BatchOptions bad;
        bad.shard = k;
        bad.shard_count = n;
        EXPECT_EQ(run_batch(dir / "src", dir / "bad", bad).error,
                  "La parte del lote debe ser K/N con 1 ≤ K ≤ N.");
    }
}

TEST(ScaledBatch, ReportLinesParseAndMatchTheOutputs) {
    TempDir dir;
    write_file(dir / "src" / "bueno.txt", "contenido");
    write_file(dir / "src" / "sub" / "tabla.csv", "a,b\n1,2\n");
    write_file(dir / "src" / "vacio.txt", "");
    write_file(dir / "src" / "x.bin", std::string("\x00\x01\x02\xff", 4));
    std::vector<std::string> lines;
    BatchOptions options;
    options.jobs = 3;
    // Appends without a lock although three jobs run, so the test needs the batch to make its
    // report calls one at a time.
    options.report = [&](const BatchFileReport& r) { lines.push_back(batch_report_json(r)); };
    const auto written = convert_folder(dir / "src", dir / "out", "auto", {}, options);

    std::vector<fs::path> ok_targets;
    std::map<std::string, std::string> status_of;
    for (const std::string& line : lines) {
        // One record must stay on one line, or a file of such lines could not be split again.
        EXPECT_EQ(line.find('\n'), std::string::npos);
        rapidjson::Document doc;
        ASSERT_FALSE(doc.Parse(line.c_str()).HasParseError()) << line;
        for (const char* key : {"source", "target", "status", "message"})
            ASSERT_TRUE(doc.HasMember(key) && doc[key].IsString()) << line;
        // The kind is checked for presence only, since it is null for a file that was passed over.
        ASSERT_TRUE(doc.HasMember("kind") && doc.HasMember("seconds") && doc["seconds"].IsNumber());
        const fs::path source = path_from_utf8(doc["source"].GetString());
        const std::string name = generic_utf8(source.lexically_relative(dir / "src"));
        // Joins status, kind and message into one string, with "-" for a null kind: an empty
        // message leaves the trailing space seen in "ok txt ".
        status_of[name] = std::string(doc["status"].GetString()) + " " +
                          (doc["kind"].IsNull() ? "-" : doc["kind"].GetString()) + " " +
                          doc["message"].GetString();
        if (doc["status"] == "ok") {
            ok_targets.push_back(path_from_utf8(doc["target"].GetString()));
            EXPECT_TRUE(fs::is_regular_file(ok_targets.back()));
        }
    }
    // Equality here also fixes the order: report lines come in the same order as the returned
    // targets.
    EXPECT_EQ(ok_targets, written);
    EXPECT_EQ(status_of["bueno.txt"], "ok txt ");
    EXPECT_EQ(status_of["sub/tabla.csv"], "ok csv ");
    EXPECT_EQ(status_of["vacio.txt"], "error txt La conversión no produjo contenido Markdown útil.");
    EXPECT_EQ(status_of["x.bin"].rfind("skipped - ", 0), 0u);
    EXPECT_EQ(lines.size(), 4u);
}

TEST(ScaledBatch, ReportNamesArchiveMembersInsideTheArchive) {
    TempDir dir;
    PrivateTemp temp;
    test::write_zip(dir / "fotos.zip", {{"notas/a.txt", "uno"}});
    std::vector<BatchFileReport> records;
    BatchOptions options;
    options.report = [&](const BatchFileReport& r) { records.push_back(r); };
    convert_zip(dir / "fotos.zip", dir / "out", "auto", {}, options);
    ASSERT_EQ(records.size(), 1u);
    // This path does not exist on disk. It joins the archive and the member, so the record still
    // makes sense once the temporary folder is gone.
    EXPECT_EQ(records[0].source, dir / "fotos.zip" / "notas" / "a.txt");
    EXPECT_EQ(records[0].target, dir / "out" / "notas" / "a.md");
}

// Three runs over one output folder: the first converts, the second must leave everything alone,
// and the third must redo a single file.
TEST(ScaledBatch, SkipExistingConvertsNothingTheSecondTime) {
    TempDir dir;
    write_mixed_folder(dir / "src");
    BatchOptions options;
    options.skip_existing = true;
    options.jobs = 2;
    const RunTrace first = run_batch(dir / "src", dir / "out", options);
    std::map<std::string, fs::file_time_type> times;
    // Folders are included. Their times change when entries are created or removed, so even a file
    // written and deleted again could show.
    for (const auto& e : fs::recursive_directory_iterator(dir / "out"))
        times[below(e.path(), dir / "out")] = e.last_write_time();

    const RunTrace second = run_batch(dir / "src", dir / "out", options);
    // Targets that are skipped still belong to the result, so the list does not shrink on a
    // repeated run.
    EXPECT_EQ(second.list, first.list);
    for (const std::string& line : second.report) {
        // Sources that failed have no result to skip, so they may fail again.
        const bool failed_before = line.find(" error: ") != std::string::npos;
        EXPECT_TRUE(line.find(" ok: ") == std::string::npos) << line;
        EXPECT_TRUE(failed_before || line.find(" skipped: ") != std::string::npos) << line;
    }
    for (const auto& e : fs::recursive_directory_iterator(dir / "out"))
        EXPECT_EQ(e.last_write_time(), times.at(below(e.path(), dir / "out"))) << e.path();

    // A source changed since: its target, and only its, is converted again.
    fs::last_write_time(dir / "src" / "n3.txt", fs::file_time_type::clock::now() + std::chrono::hours(1));
    // The source was dated an hour ahead, which makes it newer than its target whatever the
    // resolution of the file system's clock.
    const RunTrace third = run_batch(dir / "src", dir / "out", options);
    EXPECT_EQ(std::count_if(third.report.begin(), third.report.end(),
                            [](const std::string& l) { return l.find(" ok: ") != std::string::npos; }),
              1);
    EXPECT_NE(std::find(third.report.begin(), third.report.end(), "n3.txt > n3.md [txt] ok: "),
              third.report.end());
}

// Only the csv changes, yet both sources must run again. Converting the csv alone would leave its
// table in informe.md, where the later txt belongs.
TEST(ScaledBatch, SharedTargetIsConvertedAgainWhenAnyOfItsSourcesChanged) {
    TempDir dir;
    write_file(dir / "src" / "informe.csv", "a,b\n1,2\n");
    write_file(dir / "src" / "informe.txt", "texto del informe");
    BatchOptions options;
    options.skip_existing = true;
    run_batch(dir / "src", dir / "out", options);
    fs::last_write_time(dir / "src" / "informe.csv",
                        fs::file_time_type::clock::now() + std::chrono::hours(1));
    const RunTrace again = run_batch(dir / "src", dir / "out", options);
    EXPECT_EQ(again.report, (std::vector<std::string>{"informe.csv > informe.md [csv] ok: ",
                                                      "informe.txt > informe.md [txt] ok: "}));
    EXPECT_NE(again.tree.at("informe.md").find("texto del informe"), std::string::npos);
}

TEST(FileListBatch, MirrorsEachFileBelowItsRoot) {
    TempDir dir;
    const fs::path root = dir / "raiz";
    write_file(root / "b" / "dos.txt", "dos");
    write_file(root / "a" / "uno.txt", "uno");
    write_file(root / "otro.txt", "no listado");
    test::Progress progress;
    // The list is out of order, holds one path with a parent step and repeats another. The result
    // is cleaned, sorted and free of the repeat, so three entries give two files, and otro.txt is
    // ignored because it was not listed.
    const auto written = convert_file_list(
        {root / "b" / "dos.txt", root / "a" / ".." / "a" / "uno.txt", root / "b" / "dos.txt"}, root,
        dir / "out", "auto", progress.callback(), {});
    EXPECT_EQ(written, (std::vector<fs::path>{dir / "out" / "a" / "uno.md", dir / "out" / "b" / "dos.md"}));
    EXPECT_EQ(progress.messages.front(), "Lote carpeta 1/2: " + display_path(fs::path("a") / "uno.txt"));
    EXPECT_EQ(names_below(dir / "out"), (std::vector<std::string>{"a/uno.md", "b/dos.md"}));
}

// One stray path refuses the whole list before anything is written: the output folder does not
// exist afterwards, although a.txt could have been converted.
TEST(FileListBatch, AFileOutsideTheRootRefusesTheList) {
    TempDir dir;
    write_file(dir / "raiz" / "a.txt", "a");
    write_file(dir / "fuera.txt", "fuera");
    EXPECT_EQ(error_of([&] {
                  convert_file_list({dir / "raiz" / "a.txt", dir / "fuera.txt"}, dir / "raiz", dir / "out",
                                    "auto", {}, {});
              }),
              "«" + display_path(dir / "fuera.txt") + "» no está dentro de la raíz " +
                  display_path(dir / "raiz") + ".");
    EXPECT_FALSE(fs::exists(dir / "out"));
}

// A listed file that does not exist gets an error record and does not stop the others. Records
// follow the processing order, so no.txt comes second although it was listed first.
TEST(FileListBatch, MissingFilesFailAloneListedTwiceOnce) {
    TempDir dir;
    write_file(dir / "raiz" / "a.txt", "a");
    std::vector<BatchFileReport> records;
    BatchOptions options;
    options.report = [&](const BatchFileReport& r) { records.push_back(r); };
    const auto written = convert_file_list({dir / "raiz" / "no.txt", dir / "raiz" / "a.txt"}, dir / "raiz",
                                           dir / "out", "auto", {}, options);
    EXPECT_EQ(written, std::vector<fs::path>{dir / "out" / "a.md"});
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].source, dir / "raiz" / "no.txt");
    EXPECT_EQ(records[1].status, "error");
}

}  // namespace
}  // namespace tolvane
