// The office package layer: members, XML parts, relationships, content types and
// core properties.
#include <gtest/gtest.h>

#include "core/readers/opc.h"
#include "support/office_writer.h"

namespace tolvane {
namespace {

using test::rel;
using test::rels_part;
namespace fs = std::filesystem;

struct ResolveCase {
    // An empty source stands for the package itself, so its targets resolve from the root.
    const char* source;
    const char* target;
    const char* expected;
};

TEST(ResolvePartName, FollowsTheSourcePartsFolder) {
    // The source's file name is dropped and the target is joined to what remains:
    // word/document.xml with media/image1.png gives word/media/image1.png. A leading slash starts
    // again from the root. In the fifth case ppt/slides has two folders to climb but the target
    // climbs four; the surplus steps stop at the root and leave x.png. A fragment such as #frag is
    // not part of the name.
    const ResolveCase cases[] = {
        {"word/document.xml", "media/image1.png", "word/media/image1.png"},
        {"word/document.xml", "../customXml/item1.xml", "customXml/item1.xml"},
        {"word/document.xml", "/word/media/a.png", "word/media/a.png"},
        {"ppt/slides/slide1.xml", "../media/image2.jpeg", "ppt/media/image2.jpeg"},
        {"ppt/slides/slide1.xml", "./../../../../x.png", "x.png"},
        {"", "word/document.xml", "word/document.xml"},
        {"word/document.xml", "styles.xml#frag", "word/styles.xml"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolve_part_name(c.source, c.target), c.expected) << c.source << " + " << c.target;
}

struct DateCase {
    const char* text;
    const char* expected;  // nullptr: not a date-time
};

TEST(ParseW3cDatetime, KeepsFractionAndOffsetAsWritten) {
    // A fraction comes out as six digits: .25 is padded to .250000, and .1234567 is cut to
    // .123456, where rounding would give .123457. Z is printed as +00:00, while a text with no
    // zone gets no offset. Missing parts take their lowest value, so 2024-03 becomes midnight on 1
    // March. 30 February, hour 25 and an offset without its colon are refused.
    const DateCase cases[] = {
        {"2024-03-05T14:30:00Z", "2024-03-05T14:30:00+00:00"},
        {"2024-03-05T14:30:00.25-05:30", "2024-03-05T14:30:00.250000-05:30"},
        {"2024-03-05T14:30:00.1234567+01:00", "2024-03-05T14:30:00.123456+01:00"},
        {"2024-03-05T14:30Z", "2024-03-05T14:30:00+00:00"},
        {" 2024-03-05T14:30:00 ", "2024-03-05T14:30:00"},
        {"2024-03-05", "2024-03-05T00:00:00"},
        {"2024-03", "2024-03-01T00:00:00"},
        {"2024", "2024-01-01T00:00:00"},
        {"2024-02-30T00:00:00Z", nullptr},
        {"2024-03-05T25:00:00Z", nullptr},
        {"2024-03-05T14:30:00+0100", nullptr},
        {"yesterday", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const auto dt = parse_w3c_datetime(c.text);
        if (!c.expected) {
            EXPECT_FALSE(dt) << c.text;
            continue;
        }
        // This has to be an ASSERT, since the next line dereferences the result.
        ASSERT_TRUE(dt) << c.text;
        EXPECT_EQ(format_datetime(*dt, 'T'), c.expected) << c.text;
    }
}

class PackageTest : public ::testing::Test {
protected:
    // As a fixture member it outlives the Package objects local to a test body, so the archive
    // stays on disk while they are in use.
    test::TempDir dir;

    // The archive is irregular on purpose: the PNG default is in upper case, the core properties
    // target starts with a slash, the image target is escaped and cased differently from the
    // stored member, and word/broken.xml closes a while b is still open. Several tests depend on
    // these details, so tidying them would remove what is being checked.
    fs::path sample() {
        return test::write_zip(
            dir / "sample.docx",
            {{"[Content_Types].xml",
              "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
              "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
              "<Default Extension=\"PNG\" ContentType=\"image/png\"/>"
              "<Override PartName=\"/word/document.xml\" ContentType=\"main+xml\"/></Types>"},
             {"_rels/.rels", rels_part(rel("rId1", "officeDocument", "word/document.xml") +
                                       "<Relationship Id=\"c\" Type=\"http://schemas.openxmlformats.org/"
                                       "package/2006/relationships/metadata/core-properties\" "
                                       "Target=\"/docProps/core.xml\"/>")},
             {"word/document.xml", "<w:document xmlns:w=\"urn:w\"><w:body/></w:document>"},
             {"word/_rels/document.xml.rels",
              rels_part(rel("rId5", "image", "media/My%20Image.png") +
                        rel("rId6", "hyperlink", "https://example.com/", true))},
             {"word/media/my image.png", "PNGDATA"},
             {"word/broken.xml", "<a><b></a>"},
             {"docProps/core.xml",
              test::core_part("<dc:title>Informe &amp; anexo</dc:title><dc:creator>Ana</dc:creator>"
                              "<dcterms:created xsi:type=\"dcterms:W3CDTF\">2024-03-05T14:30:00Z"
                              "</dcterms:created>")}});
    }
};

TEST_F(PackageTest, ReadsMembersAndResolvesRelationships) {
    Package pkg(sample());
    EXPECT_EQ(pkg.main_part(), "word/document.xml");
    EXPECT_TRUE(pkg.has("/word/document.xml"));
    EXPECT_FALSE(pkg.has("word/missing.xml"));
    // Reading an absent part gives an empty result instead of throwing.
    EXPECT_FALSE(pkg.read("word/missing.xml"));

    // Held by reference because its address is compared with that of a second call below.
    const Relationships& rels = pkg.relationships("word/document.xml");
    ASSERT_EQ(rels.size(), 1u) << "the external hyperlink is left out";
    const Relationship& image = rels.at("rId5");
    // The target stays exactly as written, and part adds only the source's folder, leaving %20 in
    // place. Unescaping and ignoring case happen at lookup, which is how word/media/My%20Image.png
    // reaches the member word/media/my image.png.
    EXPECT_EQ(image.target, "media/My%20Image.png");
    EXPECT_EQ(image.part, "word/media/My%20Image.png");
    EXPECT_EQ(pkg.read_required(image.part), "PNGDATA") << "escaped, case-folded name";
    EXPECT_EQ(&pkg.relationships("word/document.xml"), &rels) << "parsed once";
    // A part with no .rels member of its own has an empty set, not an error.
    EXPECT_TRUE(pkg.relationships("word/media/my image.png").empty());
    ASSERT_NE(pkg.find_by_type("word/document.xml", "image"), nullptr);
    EXPECT_EQ(pkg.find_by_type("word/document.xml", "styles"), nullptr);
}

TEST_F(PackageTest, ParsesEachXmlPartOnce) {
    Package pkg(sample());
    const pugi::xml_document& first = pkg.xml("word/document.xml");
    // Equal addresses show that both spellings, with and without the leading slash, share one
    // parsed document, and that the first reference is still good after the second call.
    EXPECT_EQ(&pkg.xml("/word/document.xml"), &first);
    EXPECT_STREQ(first.document_element().name(), "w:document");
    EXPECT_EQ(local_name(first.document_element()), "document");
}

TEST_F(PackageTest, ContentTypesPreferOverridesThenDefaults) {
    Package pkg(sample());
    // This part also matches the xml default, so main+xml shows that the override wins.
    EXPECT_EQ(pkg.content_type("/word/document.xml"), "main+xml");
    // The default was declared for PNG, so extensions are matched without regard to case. The part
    // need not exist in the archive for its type to be given.
    EXPECT_EQ(pkg.content_type("word/media/x.png"), "image/png");
    EXPECT_EQ(pkg.content_type("word/other.xml"), "application/xml");
    // No override or default covers bin, and the answer is an empty string.
    EXPECT_EQ(pkg.content_type("word/a.bin"), "");
}

TEST_F(PackageTest, CorePropertiesGiveTitleCreatorAndCreated) {
    Package pkg(sample());
    const CoreProperties props = pkg.core_properties();
    EXPECT_EQ(props.title, "Informe & anexo");
    EXPECT_EQ(props.creator, "Ana");
    ASSERT_TRUE(props.created);
    EXPECT_EQ(format_datetime(*props.created, 'T'), "2024-03-05T14:30:00+00:00");
}

TEST_F(PackageTest, MissingAndDamagedPartsRaiseClearErrors) {
    Package pkg(sample());
    try {
        pkg.xml("word/missing.xml");
        // FAIL returns from the test and throws nothing, so the handler below cannot swallow it.
        FAIL() << "no error";
    } catch (const PackageError& e) {
        EXPECT_NE(std::string(e.what()).find("word/missing.xml"), std::string::npos) << e.what();
    }
    try {
        pkg.xml("word/broken.xml");
        FAIL() << "no error";
    } catch (const PackageError& e) {
        EXPECT_NE(std::string(e.what()).find("word/broken.xml"), std::string::npos) << e.what();
    }
}

TEST_F(PackageTest, APackageWithoutPropertiesOrMainPartSaysSo) {
    const fs::path path = test::write_zip(dir / "bare.zip", {{"a.txt", "x"}});
    // Opening succeeds for any readable zip, even one with no relationships; the lack of a main
    // part shows only when it is asked for. A file that is not a zip fails earlier, in the
    // constructor.
    Package pkg(path);
    const CoreProperties props = pkg.core_properties();
    EXPECT_EQ(props.title, "");
    EXPECT_FALSE(props.created);
    EXPECT_THROW(pkg.main_part(), PackageError);
    EXPECT_THROW(Package(test::write_file(dir / "not.zip", "plain text")), ZipInvalidError);
}

}  // namespace
}  // namespace tolvane
