// Outlook messages (.msg): files built here with libgsf's OLE writer, the property
// reader, compressed RTF and the converter's choice of body.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <glib.h>
#include <map>
#include <string>
#include <zlib.h>

#include "core/errors.h"
#include "core/formats/converters.h"
#include "core/readers/msg.h"
#include "engines/mail/msg_reader.h"
#include "support/ole_writer.h"
#include "support/test_support.h"

namespace tolvane {
namespace {

using test::TempDir;

// Types of the fixed-size values; one of them forms the low half of the tag in a property entry.
constexpr std::uint16_t PT_LONG = 0x0003;
constexpr std::uint16_t PT_SYSTIME = 0x0040;

// Writes the lowest byte first whatever the machine's own order: 0x0102 gives 02 01 00 00.
std::string le32(std::uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

std::string le64(std::uint64_t v) {
    return le32(static_cast<std::uint32_t>(v)) + le32(static_cast<std::uint32_t>(v >> 32));
}

// The count excludes the terminator, so callers add their own. A character beyond 16 bits takes
// two units. If the input is not valid UTF-8 the count stays 0 and the result is empty.
std::string utf16le(const std::string& utf8) {
    glong written = 0;
    gunichar2* units = g_utf8_to_utf16(utf8.c_str(), -1, nullptr, &written, nullptr);
    std::string out;
    for (glong i = 0; i < written; ++i) {
        out += static_cast<char>(units[i] & 0xFF);
        out += static_cast<char>(units[i] >> 8);
    }
    g_free(units);
    return out;
}

// Converts a UTC time to the Windows form, ticks of 100 nanoseconds since 1601. The added seconds
// span 1601 to 1970, and a microsecond is ten ticks: one second and one microsecond after the
// start of 1970 gives 116444736010000010.
std::uint64_t filetime(int y, unsigned m, unsigned d, int hh, int mm, int ss, int micro = 0) {
    using namespace std::chrono;
    const sys_days date = year{y} / month{m} / std::chrono::day{d};
    const auto unix_seconds = date.time_since_epoch().count() * 86'400LL + hh * 3600 + mm * 60 + ss;
    return static_cast<std::uint64_t>(unix_seconds + 11'644'473'600LL) * 10'000'000ULL +
           static_cast<std::uint64_t>(micro) * 10;
}

// An OLE compound file laid out as Outlook writes a message: one stream per variable
// property and the fixed-size values in the property stream.
class MsgBuilder {
public:
    // The text is stored in UTF-16 with a two-byte terminator, under a type of its own, so it does
    // not depend on any code page property.
    MsgBuilder& unicode(std::uint16_t id, const std::string& utf8) {
        return stream(id, 0x001F, utf16le(utf8) + std::string(2, '\0'));
    }
    // The bytes go in untouched apart from one closing zero; what they mean depends on the code
    // page properties a test adds with fixed.
    MsgBuilder& ansi(std::uint16_t id, const std::string& bytes) { return stream(id, 0x001E, bytes + '\0'); }
    MsgBuilder& binary(std::uint16_t id, const std::string& bytes) { return stream(id, 0x0102, bytes); }
    // Appends one 16-byte entry: tag, flags and value. The id is the upper half of the tag, so id
    // 0x0039 with type 0x0040 gives 0x00390040, stored as 40 00 39 00. Setting an id twice leaves
    // two entries, whereas a stream set twice is replaced.
    MsgBuilder& fixed(std::uint16_t id, std::uint16_t type, std::uint64_t value) {
        properties_ += le32((static_cast<std::uint32_t>(id) << 16) | type) + le32(0x6) + le64(value);
        return *this;
    }
    MsgBuilder& raw(const std::string& name, const std::string& bytes) {
        streams_[name] = bytes;
        return *this;
    }
    // Without the property stream the file is still a valid OLE container but no longer looks like
    // a message.
    MsgBuilder& without_properties() {
        with_properties_ = false;
        return *this;
    }

    // Works on a copy of the map, so writing does not change the builder. The entries follow a
    // 32-byte header, which is left at zero.
    std::filesystem::path write(const std::filesystem::path& path) const {
        auto streams = streams_;
        if (with_properties_) streams["__properties_version1.0"] = std::string(32, '\0') + properties_;
        return test::write_ole(path, streams);
    }

private:
    MsgBuilder& stream(std::uint16_t id, std::uint16_t type, const std::string& bytes) {
        // The name carries id and type in hexadecimal: 0x0037 as Unicode text becomes
        // __substg1.0_0037001F, 20 characters. Since the type is part of it, Unicode and ANSI
        // forms of one property would be separate streams.
        char name[32];
        std::snprintf(name, sizeof name, "__substg1.0_%04X%04X", static_cast<unsigned>(id),
                      static_cast<unsigned>(type));
        streams_[name] = bytes;
        return *this;
    }

    std::map<std::string, std::string> streams_;
    std::string properties_;
    bool with_properties_ = true;
};

// Compressed RTF uses zlib's polynomial but starts from zero and does not invert the result. zlib
// inverts both the starting value and the result, so passing all ones makes it start from zero,
// and the outer ~ undoes the final inversion.
std::uint32_t rtf_crc(std::string_view data) {
    return ~static_cast<std::uint32_t>(
        crc32(0xFFFFFFFFUL, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// A valid LZFu stream made of literals only, closed by the end-of-stream reference.
std::string lzfu_literals(std::string_view rtf) {
    std::string payload;
    // The decoder's 4096-byte ring starts with 207 bytes already filled, so after n literals it
    // writes at (207 + n) mod 4096. A reference to exactly that position marks the end.
    const std::size_t end_offset = (207 + rtf.size()) % 4096;
    // The comparison includes the size itself. A text of 16 bytes fills two groups completely, and
    // a third round with no literals is needed to hold the end reference.
    for (std::size_t at = 0; at <= rtf.size(); at += 8) {
        const std::size_t literals = std::min<std::size_t>(8, rtf.size() - at);
        // The control byte is read from its lowest bit, where 0 is a literal and 1 a reference.
        // Two remaining literals give 1 << 2 = 4: two zeros, then the reference.
        payload += static_cast<char>(literals < 8 ? 1u << literals : 0u);
        payload += rtf.substr(at, literals);
        if (literals < 8) {
            // A reference is 12 bits of offset and 4 of length, highest bits first. For 16 bytes
            // of text the offset is 223, or 0x0DF, which is stored as 0D F0.
            payload += static_cast<char>(end_offset >> 4);
            payload += static_cast<char>((end_offset & 0xF) << 4);
        }
    }
    // The first field counts what comes after it, so the 12 bytes of raw size, mark and CRC are
    // added to the payload.
    return le32(static_cast<std::uint32_t>(payload.size() + 12)) +
           le32(static_cast<std::uint32_t>(rtf.size())) + "LZFu" + le32(rtf_crc(payload)) + payload;
}

// The file name is a parameter because a message without a subject takes its title from it.
ConversionResult convert(const MsgBuilder& msg, const std::string& name = "mensaje.msg") {
    TempDir dir;
    const auto path = msg.write(dir / name);
    return _convert_msg(path, dir / "out.md", "auto", {});
}

TEST(CompressedRtf, DecompressesReferencesAndChecksTheCrc) {
    // {\rtf1\ansi\ansicpg1252\pard test} as an Outlook-style compressor writes it.
    const std::string compressed(
        "\x23\x00\x00\x00\x22\x00\x00\x00LZFu\x33\x5C\xE8\x74"
        "\x03\x00\x0A\x00rcpg125\x92\x32\x0A\xF3\x20\x74\x07\x90\x74\x7D\x0F\x10",
        39);
    // The length of 39 is passed because the data contains zero bytes. The fields agree with it:
    // 0x23 is 35, the 39 bytes less the first field, and 0x22 is the 34 characters of the expected
    // text.
    EXPECT_EQ(decompress_rtf(compressed), "{\\rtf1\\ansi\\ansicpg1252\\pard test}");

    std::string damaged = compressed;
    // Byte 20 lies behind the 16-byte header, so the sizes still agree and the CRC has to notice.
    // The next two inputs are too short, one for its declared size and one for the header itself.
    damaged[20] = 'X';
    EXPECT_THROW(decompress_rtf(damaged), std::runtime_error);
    EXPECT_THROW(decompress_rtf(compressed.substr(0, 30)), std::runtime_error);
    EXPECT_THROW(decompress_rtf("short"), std::runtime_error);
}

TEST(CompressedRtf, ReadsUncompressedAndLiteralStreams) {
    const std::string rtf = "{\\rtf1\\ansi Hola}";
    // With the MELA mark the text follows the header uncompressed, and a CRC field of zero is
    // accepted.
    const std::string mela = le32(static_cast<std::uint32_t>(rtf.size() + 12)) +
                             le32(static_cast<std::uint32_t>(rtf.size())) + "MELA" + le32(0) + rtf;
    EXPECT_EQ(decompress_rtf(mela), rtf);
    // At 5013 bytes this is longer than the ring, so the write position wraps and the end
    // reference points to (207 + 5013) mod 4096 = 1124.
    const std::string long_rtf = "{\\rtf1\\ansi " + std::string(5000, 'x') + "}";
    EXPECT_EQ(decompress_rtf(lzfu_literals(long_rtf)), long_rtf);
    EXPECT_THROW(decompress_rtf(le32(12) + le32(0) + "ABCD" + le32(0)), std::runtime_error);
}

TEST(CompressedRtf, EncapsulatedHtmlIsExtracted) {
    const std::string rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\r\n"
        "{\\*\\htmltag19 <html>}{\\*\\htmltag2 \\par }{\\*\\htmltag50 <body>}\\htmlrtf "
        "{\\htmlrtf0\r\n{\\*\\htmltag64 <p>}\\htmlrtf {\\htmlrtf0 Caf\\'e9 \\u8364? y "
        "m\\'e1s \\{x\\}\\htmlrtf\\par}\\htmlrtf0\r\n{\\*\\htmltag72 </p>}"
        "{\\*\\mhtmltag84 <img src=\"x\">}{\\*\\htmltag58 </body>}{\\*\\htmltag27 </html>}}}";
    EXPECT_EQ(html_from_rtf(rtf), "<html>\n<body><p>Café € y más {x}</p></body></html>");
    // RTF made from plain text holds no HTML, and an empty optional says so where an error would
    // be wrong.
    EXPECT_EQ(html_from_rtf("{\\rtf1\\ansi\\fromtext Hola}"), std::nullopt);
}

TEST(Msg, UnicodePropertiesGiveHeadingSenderDateAndBody) {
    test::Progress progress;
    TempDir dir;
    const auto path = MsgBuilder()
                          .unicode(0x0037, "Reunión ✔")
                          .unicode(0x0C1A, "Ana Pérez")
                          .unicode(0x5D01, "ana@example.com")
                          .unicode(0x1000, "Hola,\r\n\r\nnos vemos.\r\n")
                          .fixed(0x0039, PT_SYSTIME, filetime(2024, 3, 5, 14, 30, 0))
                          .write(dir / "m.msg");
    // The body's CRLF pairs must come out as plain line feeds, with the trailing one removed.
    const auto result = _convert_msg(path, dir / "m.md", "auto", progress.callback());
    EXPECT_EQ(result.markdown_body,
              "# Reunión ✔\n\n**De:** Ana Pérez <ana@example.com>\n\n"
              "**Fecha:** 2024-03-05 14:30:00+00:00\n\nHola,\n\nnos vemos.");
    EXPECT_EQ(result.title, "Reunión ✔");
    EXPECT_EQ(result.author, "Ana Pérez <ana@example.com>");
    EXPECT_EQ(result.date, "2024-03-05 14:30:00+00:00");
    EXPECT_EQ(progress.messages, std::vector<std::string>{"Convirtiendo MSG…"});
    // No recipient was set, so the label must be missing altogether, not followed by an empty
    // value.
    EXPECT_EQ(result.markdown_body.find("**Para:** "), std::string::npos);
}

TEST(Msg, AnsiStringsFollowTheMessageCodePage) {
    // Property 0x3FFD wins over 0x3FDE: with 1252 and 1251 both present, byte E9 is read as é and
    // not as a Cyrillic letter. With neither, or with an unknown number such as 12345, the text is
    // read as 1252. Literals are split where the next letter would extend a hexadecimal escape.
    const struct {
        std::optional<int> message_codepage;
        std::optional<int> internet_cpid;
        std::string bytes;
        const char* text;
    } cases[] = {
        {std::nullopt, std::nullopt,
         "Espa\xF1"
         "a \x80",
         "España €"},
        {1251, std::nullopt, "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
        {std::nullopt, 1250, "\xB9\xE8", "ąč"},
        {1252, 1251, "caf\xE9", "café"},
        {65001, std::nullopt,
         "ma\xC3\xB1"
         "ana",
         "mañana"},
        {12345, std::nullopt, "caf\xE9", "café"},
    };
    for (const auto& c : cases) {
        MsgBuilder msg;
        // Subject and body share the same bytes, so a code page applied to just one of them would
        // show.
        msg.ansi(0x0037, c.bytes).ansi(0x1000, c.bytes);
        if (c.message_codepage) msg.fixed(0x3FFD, PT_LONG, static_cast<std::uint64_t>(*c.message_codepage));
        if (c.internet_cpid) msg.fixed(0x3FDE, PT_LONG, static_cast<std::uint64_t>(*c.internet_cpid));
        const auto result = convert(msg);
        EXPECT_EQ(result.title, c.text) << c.bytes;
        EXPECT_EQ(result.markdown_body, "# " + std::string(c.text) + "\n\n" + c.text);
    }
}

TEST(Msg, AnsiStringsTakeTheCodePageOutlookWouldTake) {
    // "日本語 Non Unicode タイトル" in code page 932, sent as ISO-2022-JP (50220).
    const std::string japanese =
        "\x93\xFA\x96{\x8C\xEA Non Unicode \x83^\x83"
        "C\x83g\x83\x8B";
    const char* title = "日本語 Non Unicode タイトル";
    const std::string euc = "\xC6\xFC\xCB\xDC";  // "日本" in EUC-JP, not valid in 932
    // An explicit 0x3FFD comes first, then the locales in 0x66A1 and 0x3FF1, then 0x3FDE. The last
    // names an Internet charset, so its Windows counterpart is tried: 50220 reads as 932, and
    // 28592 as 1250, where B9 is ą and not š. For 51932 the bytes decide: they are read as 932
    // when valid there and as EUC-JP otherwise.
    const struct {
        std::map<std::uint16_t, std::uint64_t> longs;
        std::string bytes;
        const char* text;
    } cases[] = {
        {{{0x3FDE, 50220}}, japanese, title},
        {{{0x3FDE, 50220}, {0x3FF1, 1041}}, japanese, title},
        {{{0x3FF1, 1041}}, japanese, title},
        {{{0x66A1, 0x0411}, {0x3FDE, 1252}}, japanese, title},
        {{{0x3FFD, 932}, {0x3FF1, 1049}}, japanese, title},
        {{{0x3FF1, 1049}, {0x3FDE, 20866}}, "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
        {{{0x3FDE, 28592}}, "\xB9\xE8", "ąč"},
        {{{0x3FDE, 51932}}, japanese, title},
        {{{0x3FDE, 51932}}, euc, "日本"},
        {{{0x3FDE, 99999}}, "caf\xE9", "café"},
    };
    for (const auto& c : cases) {
        MsgBuilder msg;
        msg.ansi(0x0037, c.bytes);
        for (const auto& [id, value] : c.longs) msg.fixed(id, PT_LONG, value);
        EXPECT_EQ(convert(msg).title, c.text) << c.longs.size() << " " << c.text;
    }
}

TEST(Msg, SenderTakesTheSmtpAddressOnly) {
    // An address of type EX is a directory path, useless to a reader, so the name stands alone. A
    // name equal to the address is printed once, and with neither there is no sender.
    const struct {
        const char* name;
        const char* smtp;
        const char* addrtype;
        const char* email;
        std::optional<std::string> sender;
    } cases[] = {
        {"Ana", nullptr, "SMTP", "ana@example.com", "Ana <ana@example.com>"},
        {"Ana", nullptr, "EX", "/O=CORP/OU=EXCHANGE/CN=ANA", "Ana"},
        {nullptr, "luis@example.com", nullptr, nullptr, "luis@example.com"},
        {"eva@example.com", "eva@example.com", nullptr, nullptr, "eva@example.com"},
        {nullptr, nullptr, nullptr, nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        MsgBuilder msg;
        msg.unicode(0x0037, "s");
        if (c.name) msg.unicode(0x0C1A, c.name);
        if (c.smtp) msg.unicode(0x5D01, c.smtp);
        if (c.addrtype) msg.unicode(0x0C1E, c.addrtype);
        if (c.email) msg.unicode(0x0C1F, c.email);
        const auto result = convert(msg);
        EXPECT_EQ(result.author, c.sender) << (c.name ? c.name : "-");
        // The label appears exactly when there is a sender, so the body and the metadata cannot
        // disagree.
        EXPECT_EQ(result.markdown_body.find("**De:** ") != std::string::npos, c.sender.has_value());
    }
}

TEST(Msg, NoSubjectAndNoDateUseTheStemAndDropTheLine) {
    // The stem loses just the last extension and serves as both title and heading.
    const auto result = convert(MsgBuilder().unicode(0x1000, "Texto"), "nota.final.msg");
    EXPECT_EQ(result.title, "nota.final");
    EXPECT_EQ(result.markdown_body, "# nota.final\n\nTexto");
    EXPECT_FALSE(result.date);
    EXPECT_FALSE(result.author);
}

TEST(Msg, DeliveryTimeStandsInAndFractionsShow) {
    // With no send time in 0x0039, 0x0E06 supplies the date. A fraction prints with six digits,
    // while whole seconds print none.
    const auto delivered =
        convert(MsgBuilder()
                    .unicode(0x0037, "s")
                    .fixed(0x0E06, PT_SYSTIME, filetime(2023, 12, 31, 23, 59, 58, 250000)));
    EXPECT_EQ(delivered.date, "2023-12-31 23:59:58.250000+00:00");
}

TEST(Msg, WithoutSendTimesTheTransportHeadersThenTheCreationTimeGiveTheDate) {
    // The Date header is folded over two lines and must be joined before parsing. It names the
    // same instant as the send time at the end of this test, 05:57:32 UTC, so the printed offset
    // reveals which source was used.
    const std::string headers =
        "Received: from mail.example.com\r\nSubject: x\r\nDate: Tue, 23 Feb 2016\r\n"
        " 06:57:32 +0100\r\nFrom: a@example.com\r\n\r\n";
    const auto created = filetime(2016, 2, 24, 8, 0, 0);
    // In the second case the Date line comes after the blank line that ends the headers, so it
    // does not count and the creation time is used. In the third the date cannot be parsed and
    // nothing else is left, which gives no date instead of an error.
    const struct {
        std::optional<std::string> headers;
        std::optional<std::uint64_t> creation;
        std::optional<std::string> date;
    } cases[] = {
        {headers, created, "2016-02-23 06:57:32+01:00"},
        {"Subject: sin fecha\r\n\r\nDate: Mon, 1 Jan 2024 00:00:00 +0000\r\n", created,
         "2016-02-24 08:00:00+00:00"},
        {"Date: no es una fecha\r\n", std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        MsgBuilder msg;
        msg.unicode(0x0037, "s");
        if (c.headers) msg.unicode(0x007D, *c.headers);
        if (c.creation) msg.fixed(0x3007, PT_SYSTIME, *c.creation);
        EXPECT_EQ(convert(msg).date, c.date) << c.headers.value_or("-");
    }
    // A send time, when there is one, still wins.
    EXPECT_EQ(convert(MsgBuilder()
                          .unicode(0x0037, "s")
                          .unicode(0x007D, headers)
                          .fixed(0x0039, PT_SYSTIME, filetime(2016, 2, 23, 5, 57, 32)))
                  .date,
              "2016-02-23 05:57:32+00:00");
}

TEST(Msg, HtmlBodyStandsInForABlankPlainBody) {
    // A plain body of spaces and line ends counts as missing. The page's title belongs to its head
    // and must not leak into the text.
    const auto binary = convert(MsgBuilder()
                                    .unicode(0x0037, "s")
                                    .unicode(0x1000, "  \r\n ")
                                    .binary(0x1013,
                                            "<html><head><title>No</title></head>"
                                            "<body><p>Hola <b>mundo</b></p></body></html>"));
    EXPECT_TRUE(binary.markdown_body.starts_with("# s\n\nHola ")) << binary.markdown_body;
    EXPECT_NE(binary.markdown_body.find("mundo"), std::string::npos);
    EXPECT_EQ(binary.markdown_body.find("No"), std::string::npos);

    // HTML stored as bytes with no charset of its own is decoded by the message's code page, here
    // 1252.
    const auto legacy = convert(
        MsgBuilder().unicode(0x0037, "s").fixed(0x3FDE, PT_LONG, 1252).binary(0x1013, "<p>caf\xE9</p>"));
    EXPECT_EQ(legacy.markdown_body, "# s\n\ncafé");

    // The same property may also arrive as a Unicode string instead of bytes.
    const auto text = convert(MsgBuilder().unicode(0x0037, "s").unicode(0x1013, "<p>texto</p>"));
    EXPECT_EQ(text.markdown_body, "# s\n\ntexto");

    // When both bodies are blank, a fixed note takes their place, exactly as when neither exists.
    const auto blank = convert(MsgBuilder().unicode(0x0037, "s").unicode(0x1000, " ").binary(0x1013, " "));
    EXPECT_EQ(blank.markdown_body, "# s\n\n(Sin cuerpo de mensaje)");
    EXPECT_EQ(convert(MsgBuilder().unicode(0x0037, "s")).markdown_body, "# s\n\n(Sin cuerpo de mensaje)");
}

TEST(Msg, CompressedRtfOnlyBodiesAreRead) {
    const auto plain = convert(MsgBuilder()
                                   .unicode(0x0037, "s")
                                   .binary(0x1009, lzfu_literals("{\\rtf1\\ansi\\ansicpg1252 {\\fonttbl{\\f0 "
                                                                 "Arial;}}Hola \\'e9l\\par adi\\'f3s}")));
    EXPECT_NE(plain.markdown_body.find("Hola él"), std::string::npos) << plain.markdown_body;
    EXPECT_NE(plain.markdown_body.find("adiós"), std::string::npos) << plain.markdown_body;
    EXPECT_EQ(plain.markdown_body.find("Arial"), std::string::npos) << plain.markdown_body;

    // RTF that wraps HTML is converted through that HTML, so the \par inside the skipped stretch
    // adds no line break.
    const auto html = convert(
        MsgBuilder()
            .unicode(0x0037, "s")
            .binary(0x1009, lzfu_literals("{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag1 <p>}Texto \\'e9\\htmlrtf "
                                          "\\par\\htmlrtf0 {\\*\\htmltag2 </p>}}")));
    EXPECT_EQ(html.markdown_body, "# s\n\nTexto é");
}

// Listing the folder opens a descriptor of its own, but it is counted in both readings and cancels
// out in the comparison.
int open_descriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

TEST(Msg, DamagedRtfFailsAndStillClosesTheFile) {
    if (!std::filesystem::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc/self/fd";
    TempDir dir;
    std::string rtf = lzfu_literals("{\\rtf1\\ansi Hola}");
    // Byte 14 falls inside the stored CRC, which leaves sizes and payload intact so that the
    // checksum alone can fail.
    rtf[14] = static_cast<char>(rtf[14] ^ 0xFF);
    const auto path = MsgBuilder().unicode(0x0037, "s").binary(0x1009, rtf).write(dir / "roto.msg");
    // Counted once the file has been written, so a difference can come only from the conversion.
    const int before = open_descriptors();
    try {
        _convert_msg(path, dir / "x.md", "auto", {});
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("roto.msg"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("CRC"), std::string::npos) << e.what();
    }
    EXPECT_EQ(open_descriptors(), before);
}

TEST(Msg, FilesThatAreNoOutlookMessageFailNamingTheFile) {
    TempDir dir;
    // One file is a sound OLE container that lacks the message properties, the other is not OLE at
    // all. Both must end in the same error type and wording.
    const auto ole = MsgBuilder()
                         .without_properties()
                         .raw("\x05SummaryInformation", std::string(48, '\0'))
                         .raw("MatOST", "datos de Works")
                         .write(dir / "hoja.msg");
    const auto text = test::write_file(dir / "texto.msg", "Esto no es un archivo OLE.\n");
    for (const auto& path : {ole, text}) {
        // Only the expected type is caught; any other exception leaves the loop and fails the
        // test.
        try {
            _convert_msg(path, dir / "x.md", "auto", {});
            FAIL() << "no error for " << path;
        } catch (const UnsupportedFormatError& e) {
            EXPECT_NE(std::string(e.what()).find(path.filename().string()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("no es un mensaje de Outlook"), std::string::npos)
                << e.what();
        }
    }
}

TEST(Msg, DispatchRoutesBothMailKinds) {
    EXPECT_EQ(DISPATCH.at("msg"), &_convert_msg);
    EXPECT_EQ(DISPATCH.at("eml"), &_convert_eml);
}

}  // namespace
}  // namespace tolvane
