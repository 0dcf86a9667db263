// ZIP members of every method the reader takes, and members that cannot be read, which
// end in a message that names the archive and the member, with the archive reader's own
// text kept at the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "core/converter.h"
#include "core/readers/zip.h"
#include "support/office_writer.h"
#include "support/test_support.h"

using namespace tolvane;
using test::TempDir;

namespace {

std::uint16_t u16(const std::string& s, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) |
                                      static_cast<unsigned char>(s[at + 1]) << 8);
}

// Applies `change` to the local and the central header of the member `name`, giving the
// offset of each header's compression method field and of its CRC field.
void patch_member(const fs::path& zip, const std::string& name,
                  void (*change)(std::string& bytes, std::size_t method_at, std::size_t crc_at)) {
    std::string bytes = test::read_file(zip);
    for (std::size_t at = 0; (at = bytes.find("PK", at)) != std::string::npos; ++at) {
        if (bytes.compare(at, 4, "PK\x03\x04") == 0 && bytes.compare(at + 30, name.size(), name) == 0 &&
            u16(bytes, at + 26) == name.size())
            change(bytes, at + 8, at + 14);
        if (bytes.compare(at, 4, "PK\x01\x02") == 0 && bytes.compare(at + 46, name.size(), name) == 0 &&
            u16(bytes, at + 28) == name.size())
            change(bytes, at + 10, at + 16);
    }
    test::write_file(zip, bytes);
}

void unsupported_method(std::string& bytes, std::size_t method_at, std::size_t) {
    bytes[method_at] = 6;  // "imploded", a method of the 1980s
    bytes[method_at + 1] = 0;
}

void wrong_crc(std::string& bytes, std::size_t, std::size_t crc_at) { bytes[crc_at] ^= 0x5A; }

// Flips bytes in the middle of the compressed data of the member `name`.
void damage_data(const fs::path& zip, const std::string& name) {
    std::string bytes = test::read_file(zip);
    const std::size_t at = bytes.find("PK\x03\x04");
    for (std::size_t h = at; h != std::string::npos; h = bytes.find("PK\x03\x04", h + 4)) {
        if (u16(bytes, h + 26) != name.size() || bytes.compare(h + 30, name.size(), name) != 0) continue;
        const std::size_t data = h + 30 + name.size() + u16(bytes, h + 28);
        const std::size_t size = u16(bytes, h + 18);  // compressed size, small here
        for (std::size_t i = data + size / 3; i < data + 2 * size / 3; ++i) bytes[i] ^= 0x5A;
    }
    test::write_file(zip, bytes);
}

// An archive that Info-ZIP's zip writes with the given options, as users make them, of
// the files given.
fs::path zip_tool(const TempDir& dir, const std::string& options,
                  const std::vector<std::pair<std::string, std::string>>& files) {
    std::string names;
    for (const auto& [name, text] : files) {
        test::write_file(dir / "src" / name, text);
        names += " '" + name + "'";
    }
    const fs::path zip = dir / "hecho.zip";
    const std::string cmd =
        "cd '" + (dir / "src").string() + "' && zip -q " + options + " '" + zip.string() + "'" + names;
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("zip failed: " + cmd);
    return zip;
}

std::string numbered_lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "Línea " + std::to_string(i) + " de un texto comprimido.\n";
    return text;
}

}  // namespace

struct ToolCase {
    std::string options;
    std::size_t header_at;  // where the first member's local header says so
    std::uint16_t header_value;
};

// Archives that Info-ZIP's zip writes read as they did: bzip2 members, and Zip64 records
// (sizes marked as too large in the directory, given in a Zip64 field). Each member reads
// the same whole, in chunks and extracted, and the batch converts the archive.
TEST(ZipTools, MembersOfArchivesZipWroteAreRead) {
    for (const auto& c : {ToolCase{"-Z bzip2", 8, 12}, ToolCase{"-fz", 4, 45}}) {
        SCOPED_TRACE(c.options);
        TempDir dir;
        const std::string text = numbered_lines(20000), note = numbered_lines(3);
        const fs::path zip = zip_tool(dir, c.options, {{"informe.txt", text}, {"nota.txt", note}});
        ASSERT_EQ(u16(test::read_file(zip), c.header_at), c.header_value) << "zip wrote another kind";

        const ZipArchive archive(zip);
        EXPECT_EQ(archive.names(), (std::vector<std::string>{"informe.txt", "nota.txt"}));
        EXPECT_EQ(archive.declared_bytes(), text.size() + note.size());
        EXPECT_EQ(archive.read("informe.txt"), text);
        EXPECT_EQ(archive.read("nota.txt", 10), note.substr(0, 10));
        ZipMemberStream in(archive, "informe.txt");
        std::string streamed;
        char buf[4093];
        for (std::size_t n; (n = in.read(buf, sizeof buf)) > 0;) streamed.append(buf, n);
        EXPECT_EQ(streamed, text);
        archive.extract(1, dir / "nota-extraida.txt");
        EXPECT_EQ(test::read_file(dir / "nota-extraida.txt"), note);

        convert_to_markdown(zip.string(), (dir / "out").string());
        EXPECT_NE(test::read_file(dir / "out" / "informe.md").find("Línea 19999 de un texto"),
                  std::string::npos);
    }
}

TEST(ZipTools, DamagedBzip2DataIsADamagedArchive) {
    TempDir dir;
    std::string bytes = test::read_file(zip_tool(dir, "-Z bzip2", {{"informe.txt", numbered_lines(2000)}}));
    for (std::size_t i = 200; i < 260; ++i) bytes[i] ^= 0x5A;  // inside the bzip2 data
    test::write_file(dir / "roto.zip", bytes);
    const ZipArchive broken(dir / "roto.zip");
    EXPECT_EQ(test::error_of<ZipInvalidError>([&] { broken.read("informe.txt"); }),
              "«roto.zip» no es un ZIP válido o está dañado (Compressed data invalid)");
}

TEST(ZipMessages, AnUnsupportedCompressionMethodNamesArchiveAndMember) {
    TempDir dir;
    const fs::path zip = test::write_zip(dir / "lote.zip", {{"a.txt", "uno"}, {"b.txt", "dos"}});
    patch_member(zip, "b.txt", unsupported_method);
    EXPECT_EQ(test::error_of<std::runtime_error>([&] { convert_to_markdown(zip.string()); }),
              "No se puede leer «b.txt» de «lote.zip»: está comprimido con un método que no se admite "
              "(Compression method not supported)");
}

TEST(ZipMessages, ADamagedMemberOfADocumentNamesArchiveAndMember) {
    TempDir dir;
    const fs::path docx = test::write_docx(dir / "informe.docx", {.body = test::w_p(test::w_r("Hola"))});
    patch_member(docx, "word/document.xml", wrong_crc);
    EXPECT_EQ(test::error_of<std::runtime_error>([&] { convert_to_markdown(docx.string()); }),
              "No se puede leer «word/document.xml» de «informe.docx»: sus datos están dañados, no superan "
              "la comprobación CRC (CRC error)");
}

TEST(ZipMessages, DamagedCompressedDataOfADocumentNamesTheArchive) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 400; ++i) text += "Hola, mundo " + std::to_string(i) + ". ";
    const fs::path docx = test::write_docx(dir / "roto.docx", {.body = test::w_p(test::w_r(text))});
    damage_data(docx, "word/document.xml");
    EXPECT_EQ(test::error_of<std::runtime_error>([&] { convert_to_markdown(docx.string()); }),
              "«roto.docx» no es un ZIP válido o está dañado (Zlib error: data error)");
}
