// ZIP members of every method the reader takes, and members that cannot be read, which
// end in a message that names the archive and the member, with the archive reader's own
// text kept at the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <zlib.h>

#include "core/converter.h"
#include "core/readers/zip.h"
#include "support/deflate.h"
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

// Little-endian fields, as ZIP records hold them.
struct Record {
    std::string bytes;
    Record& put(std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xFF);
        return *this;
    }
    Record& put(std::string_view text) {
        bytes += text;
        return *this;
    }
};

constexpr std::uint64_t MARK = 0xFFFFFFFF;

// The CRC-32 of `n` zero bytes, without going through them.
std::uint32_t zeros_crc(std::uint64_t n) {
    if (n <= (1u << 20)) {
        const std::string zeros(n, '\0');
        return static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(n)));
    }
    const uLong half = zeros_crc(n / 2);
    return static_cast<std::uint32_t>(crc32_combine(crc32_combine(half, half, static_cast<z_off_t>(n / 2)),
                                                    zeros_crc(n % 2), static_cast<z_off_t>(n % 2)));
}

// One member of an archive past 4 GiB. Sizes and offsets that 32 bits cannot hold,
// or that the writer chose to give in 64 bits, are marked and given in a Zip64 field.
struct BigMember {
    std::string name;
    std::uint16_t method;
    std::uint32_t crc;
    std::uint64_t size, packed;
    std::string data;  // empty: `packed` zero bytes left as a hole
    bool zip64_sizes;
    std::uint64_t offset = 0;
};

// A Zip64 archive whose first member, `hole` stored zero bytes, leaves the later members
// past 4 GiB, as a sparse file: it takes a few KiB of disk.
fs::path sparse_zip64(const fs::path& path, std::vector<BigMember> members) {
    std::ofstream out(path, std::ios::binary);
    for (BigMember& m : members) {
        m.offset = static_cast<std::uint64_t>(out.tellp());
        Record local;
        local.put(0x04034b50, 4).put(45, 2).put(0, 2).put(m.method, 2).put(0, 4).put(m.crc, 4);
        local.put(m.zip64_sizes ? MARK : m.packed, 4).put(m.zip64_sizes ? MARK : m.size, 4);
        local.put(m.name.size(), 2).put(m.zip64_sizes ? 20 : 0, 2).put(m.name);
        if (m.zip64_sizes) local.put(1, 2).put(16, 2).put(m.size, 8).put(m.packed, 8);
        out << local.bytes << m.data;
        if (m.data.empty()) out.seekp(static_cast<std::streamoff>(m.packed), std::ios::cur);
    }
    Record dir;
    for (const BigMember& m : members) {
        const bool far = m.offset >= MARK;
        Record zip64;
        if (m.zip64_sizes) zip64.put(m.size, 8).put(m.packed, 8);
        if (far) zip64.put(m.offset, 8);
        Record extra;
        if (!zip64.bytes.empty()) extra.put(1, 2).put(zip64.bytes.size(), 2).put(zip64.bytes);
        dir.put(0x02014b50, 4).put(45, 2).put(45, 2).put(0, 2).put(m.method, 2).put(0, 4).put(m.crc, 4);
        dir.put(m.zip64_sizes ? MARK : m.packed, 4).put(m.zip64_sizes ? MARK : m.size, 4);
        dir.put(m.name.size(), 2).put(extra.bytes.size(), 2).put(0, 2).put(0, 2).put(0, 2).put(0, 4);
        dir.put(far ? MARK : m.offset, 4).put(m.name).put(extra.bytes);
    }
    const auto dir_at = static_cast<std::uint64_t>(out.tellp());
    const std::uint64_t end64_at = dir_at + dir.bytes.size();
    Record end;
    end.put(0x06064b50, 4).put(44, 8).put(45, 2).put(45, 2).put(0, 4).put(0, 4);
    end.put(members.size(), 8).put(members.size(), 8).put(dir.bytes.size(), 8).put(dir_at, 8);
    end.put(0x07064b50, 4).put(0, 4).put(end64_at, 8).put(1, 4);
    end.put(0x06054b50, 4).put(0, 2).put(0, 2).put(members.size(), 2).put(members.size(), 2);
    end.put(dir.bytes.size(), 4).put(MARK, 4).put(0, 2);
    out << dir.bytes << end.bytes;
    return path;
}

BigMember small_member(const std::string& name, std::uint16_t method, const std::string& text,
                       bool zip64_sizes) {
    const std::string data = method == 0 ? text : test::deflated(text, -MAX_WBITS);
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
    return {name, method, crc, text.size(), data.size(), data, zip64_sizes};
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

// Members whose local header lies past 4 GiB, given in a Zip64 field as archives larger
// than that have them, read whole, in chunks, ahead and extracted.
TEST(ZipZip64, MembersPastFourGibibytesAreRead) {
    TempDir dir;
    const std::uint64_t hole = (std::uint64_t{1} << 32) + (std::uint64_t{64} << 20);
    const std::string text = numbered_lines(20000), note = numbered_lines(3);
    const fs::path zip =
        sparse_zip64(dir / "grande.zip", {{"relleno.bin", 0, zeros_crc(hole), hole, hole, {}, true},
                                          small_member("informe.txt", 8, text, true),
                                          small_member("nota.txt", 0, note, false)});
    ASSERT_GT(fs::file_size(zip), hole);

    const ZipArchive archive(zip);
    EXPECT_EQ(archive.names(), (std::vector<std::string>{"relleno.bin", "informe.txt", "nota.txt"}));
    EXPECT_EQ(archive.declared_bytes(), hole + text.size() + note.size());
    EXPECT_EQ(archive.read("informe.txt"), text);
    EXPECT_EQ(archive.read("nota.txt"), note);
    EXPECT_EQ(archive.read("informe.txt", 10), text.substr(0, 10));
    for (const std::string name : {"informe.txt", "nota.txt"}) {
        SCOPED_TRACE(name);
        ZipMemberStream in(archive, name);
        std::string streamed;
        char buf[4093];
        for (std::size_t n; (n = in.read(buf, sizeof buf)) > 0;) streamed.append(buf, n);
        EXPECT_EQ(streamed, name == "nota.txt" ? note : text);
        ZipMemberReadAhead ahead(archive, name);
        std::string read_ahead;
        for (std::string_view chunk; !(chunk = ahead.next()).empty();) read_ahead += chunk;
        EXPECT_EQ(read_ahead, streamed);
    }
    archive.extract(1, dir / "informe-extraido.txt");
    EXPECT_EQ(test::read_file(dir / "informe-extraido.txt"), text);
}

// A member whose sizes only its Zip64 field gives reads whole up to the end of the
// archive, however few bytes follow its data.
TEST(ZipZip64, TheLastMemberWithZip64SizesIsRead) {
    TempDir dir;
    const std::string text = numbered_lines(20000);
    for (const std::uint16_t method : {0, 8}) {
        SCOPED_TRACE(method);
        const fs::path zip =
            sparse_zip64(dir / "ultimo.zip", {small_member("informe.txt", method, text, true)});
        const ZipArchive archive(zip);
        EXPECT_EQ(archive.read("informe.txt"), text);
        archive.extract(0, dir / "informe-extraido.txt");
        EXPECT_EQ(test::read_file(dir / "informe-extraido.txt"), text);
    }
}

// Every member of an archive with as many members as the plain end record can count,
// or more than that, as a Zip64 end record gives them.
TEST(ZipZip64, ArchivesOfManyMembersListThemAll) {
    for (const std::size_t count : {std::size_t{0xFFFF}, std::size_t{0x10000}}) {
        SCOPED_TRACE(count);
        TempDir dir;
        std::vector<std::pair<std::string, std::string>> members;
        for (std::size_t i = 0; i < count; ++i) members.emplace_back(std::to_string(i) + ".txt", "");
        members.back().second = "último";
        const ZipArchive archive(test::write_zip(dir / "muchos.zip", members));
        ASSERT_EQ(archive.size(), count);
        EXPECT_EQ(archive.name(count - 1), std::to_string(count - 1) + ".txt");
        EXPECT_EQ(archive.read(count - 1), "último");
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
