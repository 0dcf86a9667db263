// Internet messages (.eml): headers, body-part choice, transfer encodings and charsets.
#include <gtest/gtest.h>

#include <string>

#include "core/detect.h"
#include "core/formats/converters.h"
#include "core/formats/formats.h"
#include "core/text.h"
#include "support/test_support.h"

namespace tolvane {
namespace {

using test::TempDir;

// Messages are written with CR LF, as mail travels.
std::string crlf(std::string_view text) {
    // Expects bare line feeds: "a\nb" becomes "a\r\nb", but text that already has CR LF would end
    // up with two carriage returns. Other bytes pass through unchanged, which the charset cases
    // rely on.
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The file name matters because its stem stands in for a missing subject; the output is called
// out.md so that a title taken from the wrong path would show. The directory is local to the call,
// so callers check the returned fields and not files on disk.
ConversionResult convert(const std::string& eml, const std::string& name = "mensaje.eml") {
    TempDir dir;
    const auto path = test::write_file(dir / name, eml);
    return _convert_eml(path, dir / "out.md", "auto", {});
}

std::string body_of(const std::string& eml) { return convert(eml).markdown_body; }

// A text taken for mail by one header-like line (notes, the front matter of a Markdown
// file) that holds no message is converted as text; a real message stays mail.
TEST(Eml, TextWithAHeaderLikeLineThatIsNoMessageIsText) {
    // The kind is the format expected after conversion, not the one detection reports, which is
    // "eml" for each case.
    struct Case {
        const char* name;
        std::string text;
        const char* kind;
    };
    // The first two have a single line that looks like a header, "To:" in the notes and "date:" in
    // the front matter. The third has a sender and a subject, so it must stay mail even though it
    // is named .txt.
    const Case cases[] = {
        {"notes.txt", "Meeting notes\n\nTo: the whole team\nWe agreed on three things.\n", "txt"},
        {"slides.md", "---\ntitle: Slides\ndate: 2024-01-01\n---\n\n# Hello\n\nText.\n", "txt"},
        {"hola.txt", "From: ana@example.com\nSubject: hola\n\nbody\n", "eml"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const auto path = test::write_file(dir / c.name, c.text);
        // Makes sure the case really starts out as mail. Without it, a file detected as text from
        // the outset would pass and the fallback would go untested.
        ASSERT_EQ(detect_file(path).kind, "eml") << c.name;
        // Goes through convert_detected instead of _convert_eml, as the result's source_format
        // shows which converter had the last word.
        const ConversionResult result = convert_detected(path, detect_file(path), dir / "out.md");
        EXPECT_EQ(result.source_format, c.kind) << c.name;
        if (std::string(c.kind) == "txt") {
            // The whole text must come back, so the lines that looked like headers are not
            // swallowed on the way.
            EXPECT_EQ(result.markdown_body, std::string(trim(c.text))) << c.name;
        }
    }
}

// Calls the converter directly because it needs the progress callback. The subject moves up to the
// heading although it is the last of the four address, date and subject headers in the message.
TEST(Eml, HeadersBecomeHeadingAndLabelledLinesInOrder) {
    test::Progress progress;
    TempDir dir;
    const auto path = test::write_file(dir / "m.eml", crlf(R"(From: "Ana Pérez" <ana@example.com>
To: Luis <luis@example.org>, eva@example.net
Date: Tue, 05 Mar 2024 14:30:00 +0100
Subject: Informe semanal
Content-Type: text/plain; charset=utf-8

Hola Luis,

todo en orden.
)"));
    const auto result = _convert_eml(path, dir / "m.md", "auto", progress.callback());
    EXPECT_EQ(result.markdown_body,
              "# Informe semanal\n\n"
              "**De:** Ana Pérez <ana@example.com>\n\n"
              "**Para:** Luis <luis@example.org>, eva@example.net\n\n"
              "**Fecha:** Tue, 05 Mar 2024 14:30:00 +0100\n\n"
              "Hola Luis,\n\ntodo en orden.");
    EXPECT_EQ(result.title, "Informe semanal");
    // The quotes around the name are gone because nothing in it needs them; a name with a comma
    // keeps them, as a later test shows. The date is passed on as written, without being
    // reformatted.
    EXPECT_EQ(result.author, "Ana Pérez <ana@example.com>");
    EXPECT_EQ(result.date, "Tue, 05 Mar 2024 14:30:00 +0100");
    EXPECT_EQ(progress.messages, std::vector<std::string>{"Convirtiendo EML…"});
    EXPECT_TRUE(result.extra_meta.empty());
    EXPECT_TRUE(result.asset_files.empty());
}

TEST(Eml, SubjectsAreDecodedAndUnfolded) {
    // In a Q-encoded word "_" stands for a space and =F3 is one byte in the named charset, "ó" in
    // ISO-8859-1. A folded line joins with one space. Between two encoded words the fold
    // disappears instead, so the space in "Café con leche" comes from the leading "_" of the
    // second word.
    const struct {
        const char* header;
        const char* subject;
    } cases[] = {
        {"Subject: =?ISO-8859-1?Q?Reuni=F3n_de_a=F1o_nuevo?=", "Reunión de año nuevo"},
        {"Subject: =?UTF-8?B?Q2Fmw6kgY29uIGVsIGVxdWlwbyDimJU=?=", "Café con el equipo ☕"},
        {"Subject: Informe\n trimestral\n de ventas", "Informe trimestral de ventas"},
        {"Subject: =?UTF-8?Q?Caf=C3=A9?=\n =?UTF-8?Q?_con_leche?=", "Café con leche"},
        {"Subject: Re: =?utf-8?q?Informaci=C3=B3n?= pendiente", "Re: Información pendiente"},
    };
    // The line feeds inside the header strings become CR LF here, which together with the space
    // after them makes a real folded header.
    for (const auto& c : cases) {
        const auto result = convert(crlf(std::string(c.header) + "\n\nCuerpo\n"));
        EXPECT_EQ(result.title, c.subject) << c.header;
        EXPECT_EQ(result.markdown_body, "# " + std::string(c.subject) + "\n\nCuerpo") << c.header;
    }
}

// Puts the same raw text in From, To and Subject, so the address headers and the subject line have
// to decode alike.
TEST(Eml, EncodedWordsAreDecodedOneByOne) {
    // Real mail splits a header into several words, often after base64 padding, and
    // sometimes in the middle of a character.
    const struct {
        // White space between neighbouring encoded words is dropped, but the space before plain
        // text such as "ya" is kept. Because a character may be split across two words, their
        // bytes must be joined before the charset is applied. Words in different charsets are
        // decoded apart and then joined. A language suffix such as "*es" is ignored, and an
        // unknown charset still yields its readable text, so the last case gives "añox".
        const char* raw;
        const char* text;
    } cases[] = {
        {"=?utf-8?B?R3LDtsOfZSA=?= =?utf-8?B?w5xiZXJwcsO8ZnVuZw==?=", "Größe Überprüfung"},
        {"=?UTF-8?B?5L2g5Q==?=\n =?UTF-8?B?pb3kuJbnlYw=?=", "你好世界"},
        {"=?iso-8859-1?q?caf=E9?=  =?utf-8?q?_y_t=C3=A9?=", "café y té"},
        {"Don =?utf-8?B?R3LDtsOfZSA=?= =?utf-8?Q?final?= ya", "Don Größe final ya"},
        {"=?utf-8*es?q?a=C3=B1o?= =?bogus?q?x?=", "añox"},
    };
    for (const auto& c : cases) {
        const std::string raw(c.raw);
        const auto result =
            convert(crlf("From: " + std::string(c.raw) + " <ana@example.com>\nTo: " + raw +
                         " <luis@example.org>, eva@example.net\nSubject: " + raw + "\n\nCuerpo\n"));
        EXPECT_EQ(result.title, c.text) << c.raw;
        EXPECT_EQ(result.author, std::string(c.text) + " <ana@example.com>") << c.raw;
        EXPECT_NE(result.markdown_body.find("**Para:** " + std::string(c.text) +
                                            " <luis@example.org>, eva@example.net"),
                  std::string::npos)
            << result.markdown_body;
    }
    // A comma that only an encoded word hides stays inside the quoted name.
    const auto quoted = convert(crlf("From: =?utf-8?B?UMOpcmV6LCBBbmE=?= <ana@example.com>\n\nx\n"));
    // The raw header has no quotes; they are added after decoding, because a bare comma would read
    // as the end of one address and the start of another.
    EXPECT_EQ(quoted.author, "\"Pérez, Ana\" <ana@example.com>");
}

TEST(Eml, EncodedSenderNameIsDecoded) {
    const auto result =
        convert(crlf("From: =?UTF-8?Q?Jos=C3=A9_P=C3=A9rez?= <jose@example.com>\nSubject: x\n\nHola\n"));
    // The decoded form must reach both the metadata and the visible sender line.
    EXPECT_EQ(result.author, "José Pérez <jose@example.com>");
    EXPECT_NE(result.markdown_body.find("**De:** José Pérez <jose@example.com>"), std::string::npos);
}

// A missing subject and an empty one differ: the first takes the file stem as its title, the
// second keeps an empty title. The heading uses the stem in both, so the document never opens
// without one.
TEST(Eml, MissingSubjectUsesStemAndEmptySubjectLeavesTitleEmpty) {
    const auto missing = convert(crlf("From: a@example.com\n\nTexto\n"), "acta.junio.eml");
    // Only the last extension is removed, so "acta.junio.eml" gives "acta.junio".
    EXPECT_EQ(missing.title, "acta.junio");
    EXPECT_EQ(missing.markdown_body, "# acta.junio\n\n**De:** a@example.com\n\nTexto");

    const auto empty = convert(crlf("Subject:\n\nTexto\n"), "acta.eml");
    EXPECT_EQ(empty.title, "");
    EXPECT_EQ(empty.markdown_body, "# acta\n\nTexto");
}

TEST(Eml, MissingHeadersGiveNoLinesAndNoMetadata) {
    const auto result = convert(crlf("Subject: Solo asunto\n\nTexto\n"));
    EXPECT_EQ(result.markdown_body, "# Solo asunto\n\nTexto");
    // The fields stay unset instead of holding empty strings, so a caller can tell an absent
    // header from a blank one.
    EXPECT_FALSE(result.author);
    EXPECT_FALSE(result.date);
}

// The HTML part stands first, against the usual order of plain text before richer forms, so simply
// taking the first readable part would fail.
const char* const kAlternative = R"(Subject: Alternativas
MIME-Version: 1.0
Content-Type: multipart/alternative; boundary="alt"

--alt
Content-Type: text/html; charset=utf-8

<p>Versión <b>HTML</b></p>
--alt
Content-Type: text/plain; charset=utf-8

Versión de texto
--alt--
)";

TEST(Eml, AlternativePrefersThePlainPartWhereverItStands) {
    EXPECT_EQ(body_of(crlf(kAlternative)), "# Alternativas\n\nVersión de texto");
}

TEST(Eml, NestedMultipartsAreSearchedButAttachedMessagesAreNot) {
    // The alternative is closed by its own boundary before the outer parts go on, so the search
    // must go down a level and come back. The attached table is text too, yet its "a,b" must not
    // join the body.
    const auto mixed = crlf(R"(Subject: Anidado
Content-Type: multipart/mixed; boundary="out"

--out
Content-Type: multipart/alternative; boundary="in"

--in
Content-Type: text/plain; charset=utf-8

Texto anidado
--in
Content-Type: text/html; charset=utf-8

<p>HTML anidado</p>
--in--
--out
Content-Type: text/csv; name="datos.csv"
Content-Disposition: attachment; filename="datos.csv"

a,b
--out--
)");
    EXPECT_EQ(body_of(mixed), "# Anidado\n\nTexto anidado");

    // The forwarded message holds a plain part, which would win over the HTML note if the search
    // went inside it.
    const auto forwarded = crlf(R"(Subject: Reenvío
Content-Type: multipart/mixed; boundary="out"

--out
Content-Type: text/html; charset=utf-8

<p>Nota del <b>remitente</b></p>
--out
Content-Type: message/rfc822

Subject: Original
Content-Type: text/plain

Texto del mensaje reenviado
--out--
)");
    // Looks for fragments, leaving the exact Markdown for the bold word open. The heading
    // "Reenvío" does not contain "reenviado", so the second check can only match the forwarded
    // text.
    const std::string body = body_of(forwarded);
    EXPECT_NE(body.find("remitente"), std::string::npos) << body;
    EXPECT_EQ(body.find("reenviado"), std::string::npos) << body;
    EXPECT_EQ(body.find("<p>"), std::string::npos) << body;
}

TEST(Eml, HtmlOnlyBodyIsConvertedAndItsTitleDiscarded) {
    const std::string message = crlf(R"(Subject: Boletín
Content-Type: text/html; charset=utf-8
Content-Transfer-Encoding: quoted-printable

<html><head><title>T=C3=ADtulo de la p=C3=A1gina</title></head>
<body><p>Hola <b>mundo</b></p></body></html>
)");
    // Saved whole, it is mail by its headers, though its body is a web page.
    TempDir dir;
    EXPECT_EQ(detect_file(test::write_file(dir / "boletin.eml", message)).kind, "eml");
    const auto result = convert(message);
    EXPECT_EQ(result.title, "Boletín");
    // The prefix stops before the bold word, so the test does not fix how emphasis is written.
    EXPECT_TRUE(result.markdown_body.starts_with("# Boletín\n\nHola ")) << result.markdown_body;
    EXPECT_NE(result.markdown_body.find("mundo"), std::string::npos);
    // This word occurs nowhere but in the page's title, so its absence shows that the title was
    // left out of the body as well.
    EXPECT_EQ(result.markdown_body.find("página"), std::string::npos);
    // The message has no sender or recipient, so no address line can bring in a "<" and any that
    // appears would be leftover markup.
    EXPECT_EQ(result.markdown_body.find('<'), std::string::npos);
}

TEST(Eml, OnlyAttachmentsGiveThePlaceholder) {
    // The first part is plain text but marked as an attachment, so its disposition has to outweigh
    // its type. With no part left to serve as body, the placeholder is written.
    const auto eml = crlf(R"(Subject: Adjuntos
Content-Type: multipart/mixed; boundary="b"

--b
Content-Type: text/plain; charset=utf-8
Content-Disposition: attachment; filename="notas.txt"

Notas adjuntas
--b
Content-Type: image/png
Content-Disposition: attachment; filename="a.png"
Content-Transfer-Encoding: base64

iVBORw0KGgo=
--b--
)");
    EXPECT_EQ(body_of(eml), "# Adjuntos\n\n(Sin cuerpo de mensaje)");
}

TEST(Eml, BlankPlainPartEndsWithTheHeaderLines) {
    // A plain part made of white space still counts as the body: the HTML is not used in its place
    // and the placeholder is not written. The blank lines are trimmed, so the output ends at the
    // sender.
    const auto eml = crlf(R"(From: a@example.com
Subject: Vacío
Content-Type: multipart/alternative; boundary="b"

--b
Content-Type: text/plain; charset=utf-8

   

--b
Content-Type: text/html; charset=utf-8

<p>No se usa</p>
--b--
)");
    EXPECT_EQ(body_of(eml), "# Vacío\n\n**De:** a@example.com");
}

TEST(Eml, CharsetsAndTransferEncodingsAreApplied) {
    // Some literals are split after a hex escape because C++ would otherwise take the next letter,
    // as in "\xF1a", for another digit. The soft break "=\n" vanishes and leaves one space plus
    // two, hence three before "sigue". A bad byte in declared UTF-8 becomes U+FFFD. With an
    // unknown or absent charset, valid UTF-8 is read as such, and otherwise each byte is taken as
    // one character, so F1 gives "ñ".
    const struct {
        const char* content_type;
        const char* encoding;
        std::string content;
        const char* text;
    } cases[] = {
        {"text/plain; charset=ISO-8859-1", "8bit",
         "Espa\xF1"
         "a y Portugal",
         "España y Portugal"},
        {"text/plain; charset=iso-8859-1", "quoted-printable", "Espa=F1a =\n  sigue", "España   sigue"},
        {"text/plain; charset=windows-1252", "8bit", "\x93hola\x94 cuesta 5 \x80", "“hola” cuesta 5 €"},
        {"text/plain; charset=\"UTF-8\"", "base64", "QcOxYWRpciDinJQ=", "Añadir ✔"},
        {"text/plain; charset=utf-8", "8bit", "roto \xFF aqu\xC3\xAD", "roto \uFFFD aquí"},
        {"text/plain; charset=x-bogus-charset", "8bit",
         "ma\xC3\xB1"
         "ana",
         "mañana"},
        {"text/plain; charset=x-bogus-charset", "8bit",
         "ma\xF1"
         "ana",
         "mañana"},
        {"text/plain", "8bit", "caf\xE9", "café"},
        {"text/plain", "8bit", "caf\xC3\xA9", "café"},
    };
    for (const auto& c : cases) {
        // The headers already have CR LF, so only the content goes through crlf; passing the whole
        // message would double their carriage returns.
        const std::string eml = "Subject: c\r\nContent-Type: " + std::string(c.content_type) +
                                "\r\nContent-Transfer-Encoding: " + c.encoding + "\r\n\r\n" +
                                crlf(c.content) + "\r\n";
        EXPECT_EQ(body_of(eml), "# c\n\n" + std::string(c.text)) << c.content_type << " " << c.content;
    }
}

TEST(Eml, BodyLinesEndInLineFeedsOnly) {
    // The input has CR LF throughout, so one carriage return left in the body would make the
    // comparison fail. The line break at the end is trimmed.
    const auto body = body_of(crlf("Subject: s\n\nuno\ndos\n\ntres\n"));
    EXPECT_EQ(body, "# s\n\nuno\ndos\n\ntres");
}

TEST(Eml, MissingFileFailsNamingIt) {
    TempDir dir;
    // Written out by hand because the message text must be inspected. FAIL returns from the test
    // without throwing, so the handler below cannot swallow it.
    try {
        _convert_eml(dir / "no-existe.eml", dir / "x.md", "auto", {});
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("no-existe.eml"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace tolvane
