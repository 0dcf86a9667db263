// The window's texts: catalog completeness, lookup rules, filters and composed texts.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "i18n/i18n.h"

namespace {

using namespace tolvane::i18n;

// Checks the English and Spanish texts of the i18n module at three levels. The catalog tests read
// the raw maps through `_strings()`, the lookup tests go through `t()` and `normalize_lang()`, and
// the last groups check the file filters and the multi-line texts built from catalog entries.
// Expected values are spelled out here, so a changed wording, key or line position has to be
// changed in the tests too. The composed texts are cut into lines by the helper below and then
// checked by index, which makes blank lines and their places part of what is tested.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t nl = text.find('\n', pos);
        // At the last line `nl` is npos, so the count is huge and substr stops at the end of the
        // text. The result therefore has at least one element: "" gives one empty line, and "a\n"
        // gives "a" and "".
        out.push_back(text.substr(pos, nl - pos));
        if (nl == std::string::npos) return out;
        pos = nl + 1;
    }
}

// The 52 texts of the window, then "stop", "status_stopped" and "language_not_saved",
// then the 15 of the command line.
TEST(Catalog, BothLanguagesHoldTheSameKeys) {
    // Equal sizes together with the one-way check in the loop prove that both maps hold the same
    // keys; a key found only in Spanish would make the counts differ. Adding a text means raising
    // both numbers.
    ASSERT_EQ(_strings().size(), 2u);
    const auto& en = _strings().at("en");
    const auto& es = _strings().at("es");
    ASSERT_EQ(en.size(), 73u);
    ASSERT_EQ(es.size(), 73u);
    for (const auto& [key, text] : en) {
        // This has to stop the test on failure, because the `es.at(key)` calls below would throw
        // for a missing key.
        ASSERT_TRUE(es.count(key)) << key;
        EXPECT_FALSE(text.empty()) << key;
        EXPECT_FALSE(es.at(key).empty()) << key;
        EXPECT_FALSE(text.ends_with('\n')) << key;
        EXPECT_FALSE(es.at(key).ends_with('\n')) << key;
    }
}

// The check works in both directions: a listed text without a brace fails, and so does an unlisted
// text that has one. A new text with a placeholder must join the set, and a translation that loses
// all its placeholders is caught because both languages are tested against the same set.
TEST(Catalog, OnlyTheListedKeysHoldPlaceholders) {
    // clang-format off
    const std::set<std::string> with_braces{"made_by",   "welcome",          "credits",
                                            "about_body", "status_done_one", "done_one",
                                            "status_done_many", "done_many",
                                            "status_done_many_failed", "done_many_failed", "status_not_found",
                                            "language_not_saved",
                                            "cli_unknown_option", "cli_missing_value", "cli_bad_value",
                                            "cli_extra_argument", "cli_failed_files", "cli_list_unreadable",
                                            "cli_report_unwritable"};
    // clang-format on
    for (const auto& [lang, map] : _strings())
        for (const auto& [key, text] : map)
            EXPECT_EQ(text.find('{') != std::string::npos, with_braces.count(key) == 1) << lang << " " << key;
}

struct Exact {
    const char* key;
    const char* en;
    const char* es;
};

// GoogleTest finds this overload by argument type and uses it to describe the parameter, so a
// failed case is named by its key instead of by the raw bytes of the struct.
void PrintTo(const Exact& c, std::ostream* os) { *os << c.key; }

class CatalogTexts : public ::testing::TestWithParam<Exact> {};

// `t()` is called without values here, so the expected strings keep their placeholders, such as
// {count}, unfilled.
TEST_P(CatalogTexts, AreExact) {
    const Exact& c = GetParam();
    EXPECT_EQ(t("en", c.key), c.en);
    EXPECT_EQ(t("es", c.key), c.es);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Sample, CatalogTexts,
    ::testing::Values(
        Exact{"language", "Language", "Idioma"},
        Exact{"made_by", "Made by {brand} \u00b7 {author}", "Hecho por {brand} \u00b7 {author}"},
        Exact{"file", "File\u2026", "Archivo\u2026"},
        Exact{"browse", "Browse\u2026", "Examinar\u2026"},
        Exact{"url_hint", "You can also paste an https://\u2026 URL in Source.",
              "Tambi\u00e9n puedes pegar una URL https://\u2026 en Origen."},
        Exact{"force_ocr", "Force OCR (scanned PDF/image)", "Forzar OCR (PDF/imagen escaneados)"},
        Exact{"donate", "Donate with PayPal", "Donar con PayPal"},
        Exact{"donate_menu", "Donate with PayPal\u2026", "Donar con PayPal\u2026"},
        Exact{"how_menu", "How it works\u2026", "C\u00f3mo funciona\u2026"},
        Exact{"credits_menu", "Open-source credits\u2026", "Cr\u00e9ditos open source\u2026"},
        Exact{"about_menu", "About\u2026", "Acerca de\u2026"},
        Exact{"status_idle", "Select a file, folder, ZIP, or URL.",
              "Selecciona un archivo, carpeta, ZIP o URL."},
        Exact{"status_error", "Conversion error.", "Error en la conversi\u00f3n."},
        Exact{"status_done_many", "Done: {count} file(s) in {folder}",
              "Listo: {count} archivo(s) en {folder}"},
        Exact{"done_one", "Saved:\n{path}\n\nOpen the folder?",
              "Se guard\u00f3:\n{path}\n\n\u00bfAbrir la carpeta?"},
        Exact{"done_many", "Created {count} Markdown files in:\n{folder}\n\nOpen the folder?",
              "Se generaron {count} archivos Markdown en:\n{folder}\n\n\u00bfAbrir la carpeta?"},
        Exact{"ft_images", "Images", "Im\u00e1genes"},
        Exact{"ft_all", "All", "Todos"},
        Exact{"error", "Error", "Error"},
        Exact{"ft_office", "Office / ODF", "Office / ODF"},
        Exact{"close", "Close", "Cerrar"},
        Exact{"stop", "Stop", "Detener"},
        Exact{"status_stopped", "Conversion stopped.", "Conversi\u00f3n detenida."},
        Exact{"language_not_saved",
              "The language setting could not be saved in:\n{path}\n\n{reason}",
              "No se pudo guardar la configuraci\u00f3n de idioma en:\n{path}\n\n{reason}"}));
// clang-format on

TEST(Catalog, SharedWordsStillComeFromTheSpanishMap) {
    // The maps are read directly because `at()` throws when a key is missing. An entry absent from
    // the Spanish map thus fails the test, although the expected word is the same in both
    // languages.
    for (const char* key : {"ft_pdf", "ft_zip", "ft_markdown", "ft_office", "error"})
        EXPECT_EQ(_strings().at("es").at(key), _strings().at("en").at(key)) << key;
}

// The ellipsis is the single character U+2026; three full stops would fail.
TEST(Catalog, MenuEntriesEndWithEllipsisButTheButtonDoesNot) {
    for (const char* lang : {"en", "es"}) {
        for (const char* key : {"donate_menu", "how_menu", "credits_menu", "about_menu"})
            EXPECT_TRUE(t(lang, key).ends_with("\u2026")) << lang << key;
        EXPECT_FALSE(t(lang, "donate").ends_with("\u2026")) << lang;
    }
}

// An empty optional stands for no language given at all, which is a separate case from an empty
// string.
struct LangCase {
    std::optional<std::string> in;
    const char* out;
};

// The quotes make blank input visible in a failure message and keep "" apart from a missing value.
void PrintTo(const LangCase& c, std::ostream* os) {
    *os << (c.in ? "\"" + *c.in + "\"" : std::string("nothing"));
}

class NormalizeLang : public ::testing::TestWithParam<LangCase> {};

TEST_P(NormalizeLang, MapsToEnOrEs) {
    const auto& c = GetParam();
    std::optional<std::string_view> in;
    // The view does not own its characters; it points into the test parameter, which outlives the
    // call.
    if (c.in) in = *c.in;
    EXPECT_EQ(normalize_lang(in), c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NormalizeLang,
    ::testing::Values(LangCase{std::nullopt, "en"}, LangCase{"", "en"}, LangCase{" \t\u3000", "en"},
                      LangCase{"  ES \n", "es"}, LangCase{"\u00a0es", "es"}, LangCase{"es-MX", "es"},
                      LangCase{"ES_es", "es"}, LangCase{"Espa\u00f1ol", "es"}, LangCase{"EN_us", "en"},
                      LangCase{"english", "en"}, LangCase{"en-GB", "en"}, LangCase{"fr", "en"},
                      LangCase{"de", "en"}, LangCase{"e", "en"}, LangCase{"\ufeffes", "en"}));

// An unknown key comes back as its own text, even when values are passed with it, so a lookup of a
// missing key does not throw.
TEST(Lookup, FallsBackToEnglishThenToTheKey) {
    EXPECT_EQ(t("fr", "convert"), "Convert");
    EXPECT_EQ(t("es-AR", "convert"), "Convertir");
    EXPECT_EQ(t("en", "no_such_key"), "no_such_key");
    EXPECT_EQ(t("es", "no_such_key", {{"path", "x"}}), "no_such_key");
}

TEST(Lookup, WithoutValuesPlaceholdersStayIntact) {
    EXPECT_EQ(t("en", "made_by"), "Made by {brand} \u00b7 {author}");
}

TEST(Lookup, FillsPlaceholdersAndIgnoresUnusedValues) {
    EXPECT_EQ(t("en", "status_done_many", {{"count", "3"}, {"folder", "/tmp/out"}}),
              "Done: 3 file(s) in /tmp/out");
    EXPECT_EQ(t("en", "convert", {{"path", "/x"}}), "Convert");
    EXPECT_EQ(t("es", "made_by", {{"brand", "B"}, {"author", "A"}, {"extra", "z"}}), "Hecho por B \u00b7 A");
}

// The inserted path contains {count}, for which no value is given. Scanning the result a second
// time would treat it as a missing placeholder, so a value must go in without being scanned again.
TEST(Lookup, ValuesAreInsertedVerbatimEvenWithBraces) {
    EXPECT_EQ(t("en", "status_done_one", {{"path", "C:\\a\\{count}.md"}}), "Done: C:\\a\\{count}.md");
}

// Once values are passed, they must cover the placeholders of the text: the first call lacks
// `folder`, the second both `brand` and `author`. Calling without values, as above, leaves the
// text unfilled instead.
TEST(Lookup, APlaceholderWithoutValueIsACallerError) {
    EXPECT_THROW(t("en", "status_done_many", {{"count", "3"}}), std::invalid_argument);
    EXPECT_THROW(t("es", "made_by", {{"path", "p"}}), std::invalid_argument);
}

TEST(FileTypes, EightFiltersInOrderWithSharedPatterns) {
    const auto en = file_types("en");
    const auto es = file_types("es");
    // Both sizes are asserted first because the checks below index up to entry 7.
    ASSERT_EQ(en.size(), 8u);
    ASSERT_EQ(es.size(), 8u);
    EXPECT_EQ(es.front().first, "Documentos soportados");
    EXPECT_EQ(es.back().first, "Todos");
    EXPECT_EQ(en[0].first, "Supported documents");
    EXPECT_EQ(en[4].first, "Web / books / mail");
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(en[i].second, es[i].second);
        // Off Windows "*.*" would hide names without a dot, such as LEEME.
#ifdef _WIN32
    EXPECT_EQ(en[7].second, "*.*");
#else
    EXPECT_EQ(en[7].second, "*");
#endif
    std::string joined;
    // Entry 0 must be the patterns of entries 1 to 6 joined by single spaces, in order. Entry 7,
    // the one for all files, is left out, so a new filter changes these bounds as well as the
    // count of 8.
    for (std::size_t i = 1; i < 7; ++i) joined += (i > 1 ? " " : "") + en[i].second;
    EXPECT_EQ(en[0].second, joined);
    EXPECT_EQ(en[0].second.find("*.md"), std::string::npos);
}

TEST(ComposedTexts, WelcomeStartsWithTheNameAndHoldsTheParagraph) {
    const auto en = lines_of(welcome_text("en"));
    ASSERT_EQ(en.size(), 8u);
    EXPECT_EQ(en[0], "Welcome to tolvane");
    EXPECT_EQ(en[1], "");
    EXPECT_EQ(en[2], "Made by Brenvik Technology");
    EXPECT_EQ(en[3], "Author: Dastrel");
    // This equality also requires the paragraph to hold no line break, since one would split it
    // over two elements.
    EXPECT_EQ(en[5], t("en", "how_it_works"));
    EXPECT_EQ(lines_of(welcome_text("es"))[0], "Bienvenido a tolvane");
}

TEST(ComposedTexts, AboutEndsWithTheDonationLink) {
    const auto en = lines_of(about_text("en"));
    EXPECT_EQ(en.front(), "tolvane v2.3.1");
    EXPECT_EQ(en.back(), "Support the project: https://www.paypal.com/donate");
    const auto es = lines_of(about_text("es"));
    // The Spanish text is indexed at 5 and 7, so its length is asserted before those reads.
    ASSERT_EQ(es.size(), 10u);
    EXPECT_EQ(es[5], t("es", "how_it_works"));
    EXPECT_EQ(es[7], std::string("Licencia: GNU AGPL v3 o posterior. C\u00f3digo fuente: ") + SOURCE_URL);
    EXPECT_EQ(es.back(), std::string("Apoya el proyecto: ") + PAYPAL_URL);
}

TEST(ComposedTexts, CreditsFollowTheLineLayout) {
    const auto en = lines_of(credits_text("en"));
    const auto es = lines_of(credits_text("es"));
    // The sizes must match before lines of one language are compared with the same index of the
    // other.
    ASSERT_EQ(en.size(), es.size());
    EXPECT_EQ(en[0], "tolvane v2.3.1");
    EXPECT_EQ(en[2], "Made by Brenvik Technology");
    EXPECT_EQ(es[3], "Autor: Dastrel");
    EXPECT_EQ(en[5],
              "tolvane is free software under the GNU Affero General Public License, version 3 or later. "
              "Source code: " +
                  std::string(SOURCE_URL));
    EXPECT_EQ(en[7], "This program uses open-source software:");
    EXPECT_EQ(es[7], "Este programa usa software de c\u00f3digo abierto:");
    EXPECT_EQ(en.back(), "Thanks to the open-source communities.");
    EXPECT_EQ(es.back(), "Agradecimientos a las comunidades open source.");
    EXPECT_EQ(en[en.size() - 3], "OCR: Tesseract (Apache-2.0)");
    EXPECT_EQ(es[es.size() - 3], "OCR: Tesseract (Apache-2.0)");
    std::size_t components = 0;
    // Component lines start at index 9, after the heading block, and end before the last four
    // lines: a blank, the OCR line, one more line and the thanks. With the minimum of 14
    // components there are 27 lines, and the loop covers 9 to 22. The component lines must be
    // identical in both languages.
    for (std::size_t i = 9; i < en.size() - 4; ++i) {
        EXPECT_EQ(en[i], es[i]);
        EXPECT_TRUE(en[i].starts_with("\u2022 ")) << en[i];
        EXPECT_NE(en[i].find(" \u2014 "), std::string::npos) << en[i];
        ++components;
    }
    EXPECT_GE(components, 14u);
    EXPECT_EQ(en[en.size() - 4], "");
    EXPECT_EQ(en[6], "");
    EXPECT_EQ(en[8], "");
}

}  // namespace
