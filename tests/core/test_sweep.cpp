// The malformed-file sweep: every fixture, and damaged copies of it, goes through the
// public conversion entry. Each run must end with Markdown or a readable error, within
// a bound, writing nothing outside its output folder and the process's temporary folder.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/converter.h"
#include "core/platform.h"
#include "support/office_writer.h"
#include "support/ole_writer.h"
#include "support/pdf_fixture.h"
#include "support/test_support.h"

namespace tolvane {
namespace {

using test::TempDir;

// A conversion of a few kilobytes that takes longer than this is stuck, not slow.
constexpr auto HANG_BOUND = std::chrono::seconds(60);

// The extension matters because the bytes are later written to disk under this name, and
// variants() swaps it to mislead the converter.
struct Fixture {
    std::string name;  // file name, extension included
    std::string bytes;
};

// Lowest byte first, whatever the machine's own order: 40 becomes 28 00 00 00 in hex.
std::string le32(std::uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

// Valid for ASCII only, since each byte simply gets a zero high byte. "As" becomes 41 00 73 00,
// followed by a two-byte terminator.
std::string utf16le(std::string_view ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out + std::string(2, '\0');
}

// A message with a subject, a plain body and an uncompressed RTF body, as Outlook lays
// out the property streams of an OLE compound file.
std::string msg_bytes(const fs::path& scratch) {
    const std::string rtf = "{\\rtf1\\ansi Cuerpo {\\b RTF}}";
    // The header has four 4-byte fields: remaining length, raw length, the mark for uncompressed
    // data and a checksum. The first length leaves itself out but counts the other three fields,
    // hence the 12: for this 28-byte text the fields hold 40 and 28.
    const std::string mela = le32(static_cast<std::uint32_t>(rtf.size() + 12)) +
                             le32(static_cast<std::uint32_t>(rtf.size())) + "MELA" + le32(0) + rtf;
    return test::read_file(
        test::write_ole(scratch / "mensaje.msg", {{"__substg1.0_0037001F", utf16le("Asunto de prueba")},
                                                  {"__substg1.0_1000001F", utf16le("Cuerpo del mensaje.")},
                                                  {"__substg1.0_10090102", mela},
                                                  {"__properties_version1.0", std::string(32, '\0')}}));
}

// The parts refer to one another: container.xml points to the package file, whose manifest gives
// chapter paths relative to OEBPS and whose spine sets their order. Renaming a member means
// changing each reference to it.
std::string epub_bytes(const fs::path& scratch) {
    const std::string opf =
        "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Libro</dc:title>"
        "<dc:creator>Autora</dc:creator></metadata><manifest>"
        "<item id=\"c1\" href=\"c1.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"c2\" href=\"c2.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
        "<spine><itemref idref=\"c1\"/><itemref idref=\"c2\"/></spine></package>";
    const auto chapter = [](const std::string& title) {
        return "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><h1>" + title +
               "</h1><p>Texto <em>con</em> <a href=\"c2.xhtml\">enlace</a>.</p>"
               "<ul><li>uno</li><li>dos</li></ul></body></html>";
    };
    return test::read_file(test::write_zip(
        scratch / "libro.epub", {{"mimetype", "application/epub+zip"},
                                 {"META-INF/container.xml",
                                  "<?xml version=\"1.0\"?><container version=\"1.0\" "
                                  "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
                                  "<rootfile full-path=\"OEBPS/content.opf\" "
                                  "media-type=\"application/oebps-package+xml\"/></rootfiles></container>"},
                                 {"OEBPS/content.opf", opf},
                                 {"OEBPS/c1.xhtml", chapter("Uno")},
                                 {"OEBPS/c2.xhtml", chapter("Dos")}}));
}

// Members that try to leave the extraction folder, beside ordinary ones.
std::string hostile_zip_bytes(const fs::path& scratch) {
    // Each odd name leaves by another route: a leading "..", an absolute path, a drive letter with
    // backslashes, and a path that climbs only once normalised, as a/../../escape.json does to
    // ../escape.json. SweepHostileZip expects exactly six results, so its count must follow any
    // change here.
    return test::read_file(test::write_zip(scratch / "lote.zip", {{"datos/tabla.csv", "a,b\n1,2\n"},
                                                                  {"../fuera.txt", "arriba"},
                                                                  {"/absoluto/raiz.txt", "raíz"},
                                                                  {"C:\\Windows\\unidad.txt", "unidad"},
                                                                  {"a/../../escape.json", "{\"x\": 1}"},
                                                                  {"nota.txt", "Una nota."}}));
}

std::string office_bytes(const fs::path& scratch) {
    test::DocxSpec spec;
    spec.body = test::w_p(test::w_r("Título"), "Heading1") + test::w_p(test::w_r("Párrafo."));
    return test::read_file(test::write_docx(scratch / "generado.docx", spec));
}

// A small picture of a line of text in the image formats tolvane reads by OCR.
std::vector<Fixture> image_fixtures(const fs::path& scratch) {
    // One rendered page is the source of all three images: it is saved as PNG, read back by
    // Leptonica and encoded again in the other two formats.
    const fs::path pdf = test::write_text_pages(scratch / "linea.pdf", {"Hola 42"});
    const fs::path png = scratch / "linea.png";
    test::Rendered(pdf, 0, 72, false).save_png(png);
    std::vector<Fixture> out{{"linea.png", test::read_file(png)}};
    PIX* pix = pixRead(path_to_utf8(png).c_str());
    if (pix == nullptr) throw std::runtime_error("cannot read " + png.string());
    for (const auto& [name, format] :
         {std::pair{"linea.jpg", IFF_JFIF_JPEG}, std::pair{"linea.tif", IFF_TIFF_ZIP}}) {
        l_uint8* data = nullptr;
        size_t size = 0;
        // pixWriteMem returns 0 on success. The string copies the encoded bytes, because the
        // buffer belongs to Leptonica's allocator and is released just below.
        if (pixWriteMem(&data, &size, pix, format) == 0)
            out.push_back({name, std::string(reinterpret_cast<char*>(data), size)});
        lept_free(data);
    }
    pixDestroy(&pix);
    return out;
}

// Built on first use and then kept for the whole run. Test parameters are indexes into this list,
// so it must not change afterwards. An entry inserted in the middle shifts the index of those
// behind it, and with it their test names and random seeds.
const std::vector<Fixture>& fixtures() {
    static const std::vector<Fixture> all = [] {
        std::vector<Fixture> out;
        // Three steps up from this file: tests/core, tests, then the root of the source tree.
        const fs::path root = fs::path(__FILE__).parent_path().parent_path().parent_path();
        for (const char* dir : {"tests/fixtures", "tests/core/fixtures"}) {
            for (const auto& entry : fs::recursive_directory_iterator(root / dir)) {
                if (!entry.is_regular_file()) continue;
                // Only the immediate parent folder is compared, so files in a folder nested below
                // "sources" would still be taken in.
                if (entry.path().parent_path().filename() == "sources") continue;
                out.push_back({entry.path().filename().string(), test::read_file(entry.path())});
            }
        }
        out.push_back({"acta.txt", test::read_file(root / "examples" / "Acta de junio.txt")});
        // Covers both quoting rules of CSV: a comma inside quotes, and a doubled quote that stands
        // for a single one.
        out.push_back({"tabla.csv", "nombre,edad\n\"Ana, B\",30\nLuis,\"4\"\"5\"\n"});
        out.push_back({"tabla.tsv", "a\tb\n1\t2\n"});
        out.push_back({"datos.json", "{\"a\": [1, 2.5, {\"b\": null}], \"c\": \"ñ\"}"});
        out.push_back({"pagina.html",
                       "<!DOCTYPE html><html><head><title>T</title></head><body><h2>Hola</h2>"
                       "<table><tr><th>a</th><th>b</th></tr><tr><td>1</td><td>2</td></tr></table>"
                       "<blockquote><p>cita <strong>fuerte</strong></p></blockquote></body></html>"});
        out.push_back(
            {"correo.eml",
             "From: Ana <ana@example.com>\r\nTo: b@example.com\r\nSubject: =?UTF-8?Q?Hola_=C3=B1?=\r\n"
             "Date: Tue, 4 Jun 2024 10:00:00 +0200\r\nMIME-Version: 1.0\r\n"
             "Content-Type: multipart/alternative; boundary=\"xx\"\r\n\r\n--xx\r\n"
             "Content-Type: text/plain; charset=utf-8\r\n\r\nTexto plano\r\n--xx\r\n"
             "Content-Type: text/html; charset=utf-8\r\n\r\n<p>Texto <b>HTML</b></p>\r\n"
             "--xx--\r\n"});
        // The builders need real files, but only their bytes are kept, so this folder may go when
        // the lambda returns.
        const TempDir scratch;
        out.push_back({"mensaje.msg", msg_bytes(scratch.path())});
        out.push_back({"libro.epub", epub_bytes(scratch.path())});
        out.push_back({"lote.zip", hostile_zip_bytes(scratch.path())});
        out.push_back({"generado.docx", office_bytes(scratch.path())});
        out.push_back({"texto.pdf", test::read_file(test::write_text_pages(
                                        scratch / "texto.pdf",
                                        {"Primera página con texto suficiente para leerlo.",
                                         "Segunda página: más texto, acentos y números 123."},
                                        10))});
        for (Fixture& image : image_fixtures(scratch.path())) out.push_back(std::move(image));
        return out;
    }();
    return all;
}

// A small deterministic generator, so that a failing variant is the same on every run.
class Lcg {
public:
    // Seeds are small neighbouring numbers; the multiplication spreads them out, so fixtures next
    // to each other start from distant states.
    explicit Lcg(std::uint64_t seed) : state_(seed * 6364136223846793005ULL + 1) {}
    // Gives a value from 0 to n - 1, or 0 when n is 0, which avoids a division by zero. The shift
    // keeps the upper 31 bits, since the low bits of such a generator repeat after short cycles.
    std::size_t below(std::size_t n) {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return n ? static_cast<std::size_t>(state_ >> 33) % n : 0;
    }

private:
    std::uint64_t state_;
};

struct Variant {
    std::string label;
    std::string name;
    std::string bytes;
};

// The dot is included and only the last one counts: "a.tar.gz" gives ".gz". A name without a dot
// gives an empty string.
std::string ext_of(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? "" : name.substr(dot);
}

// The untouched copy carries the label "original", which the sweep test looks for to demand a
// successful conversion. The same fixture and seed give the same list.
std::vector<Variant> variants(const Fixture& f, std::uint64_t seed) {
    std::vector<Variant> out{{"original", f.name, f.bytes}};
    const std::size_t n = f.bytes.size();
    // For 100 bytes the cuts are 1, 10, 25, 50, 75, 90 and 99. The test against n drops cuts that
    // would shorten nothing, as well as the huge value that n - 1 wraps to for an empty file. Very
    // short files may repeat a cut or be cut to nothing.
    for (const std::size_t cut : {std::size_t{1}, n / 10, n / 4, n / 2, n - n / 4, n - n / 10, n - 1})
        if (cut < n) out.push_back({"truncated@" + std::to_string(cut), f.name, f.bytes.substr(0, cut)});
    Lcg random(seed);
    for (int round = 0; round < 6; ++round) {
        std::string flipped = f.bytes;
        const int flips = 1 << (2 * (round % 3));  // 1, 4 or 16 bytes
        // XOR with FF inverts all eight bits, so a single hit always changes the byte. A position
        // drawn twice returns to its first value.
        for (int i = 0; i < flips && n; ++i) flipped[random.below(n)] ^= static_cast<char>(0xFF);
        out.push_back({"flipped#" + std::to_string(round), f.name, flipped});
    }
    for (const std::size_t at : {n / 4, n / 3}) {
        std::string zeroed = f.bytes;
        // For 1200 bytes this blanks 64 bytes from 300, then 400 bytes from 400. The length is
        // capped at what is left, and the replacement is equally long, so the file keeps its size
        // and later offsets stay put.
        const std::size_t len = std::min<std::size_t>(at == n / 4 ? 64 : n / 3, n - at);
        zeroed.replace(at, len, std::string(len, '\0'));
        out.push_back({"zeroed@" + std::to_string(at), f.name, zeroed});
    }
    const std::string stem = f.name.substr(0, f.name.size() - ext_of(f.name).size());
    // The bytes stay intact under a wrong extension, so the converter meets content that
    // contradicts the name. The fixture's own extension is left out, as that would repeat the
    // original.
    for (const char* ext : {".pdf", ".docx", ".csv", ".json", ".html", ".zip", ".msg"})
        if (ext_of(f.name) != ext) out.push_back({std::string("as") + ext, stem + ext, f.bytes});
    return out;
}

// Folders are listed as well as files, so a stray empty folder is noticed too.
std::set<fs::path> files_below(const fs::path& root) {
    std::set<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        out.insert(e.path().lexically_relative(root));
    return out;
}

// The order of the kinds matters: the sweep test uses them as indexes into a three-element tally.
// A refusal with a readable message is an acceptable end; broken is not.
struct Outcome {
    enum Kind { converted, refused, broken } kind;
    std::string detail;  // the error's message, or what went wrong
};

Outcome convert_bounded(const fs::path& source, const fs::path& out_dir) {
    // The promise is shared with the thread and the paths are copied into it, because the detached
    // thread may outlive this call and must not refer to its locals.
    auto done = std::make_shared<std::promise<Outcome>>();
    std::future<Outcome> outcome = done->get_future();
    std::thread([done, source, out_dir] {
        try {
            // Two threads, so that damaged PDFs also meet the page readers that run side by side.
            BatchOptions two_threads;
            two_threads.jobs = 2;
            convert_to_markdown(source.string(), out_dir.string(), "never", {}, two_threads);
            done->set_value({Outcome::converted, ""});
        } catch (const std::exception& e) {
            const std::string what = e.what();
            // An error with nothing to show the user counts as a defect, even though it was thrown
            // properly.
            if (what.empty())
                done->set_value({Outcome::broken, "an error without a message"});
            else
                done->set_value({Outcome::refused, what});
        } catch (...) {
            done->set_value({Outcome::broken, "an exception that is not a std::exception"});
        }
    }).detach();
    if (outcome.wait_for(HANG_BOUND) == std::future_status::ready) return outcome.get();
    // A stuck thread cannot be joined or stopped: end the run with the culprit named.
    std::fprintf(stderr, "HANG: %s did not finish within the bound\n", source.string().c_str());
    std::fflush(stderr);
    // quick_exit skips the destructors of static objects, which the stuck thread may still be
    // using.
    std::quick_exit(1);
}

// The process's temporary folder is pointed at a scratch folder of its own, so that a
// leftover is seen and no other suite's files are mistaken for one.
class SweepEnvironment : public ::testing::Environment {
public:
    // googletest calls this before the first test. The helpers below dereference root_, so they
    // work only between SetUp and TearDown.
    void SetUp() override {
        root_ = std::make_unique<TempDir>();
        fs::create_directories(temp());
        // Platforms look up the temporary folder under different names, so all three are set.
        for (const char* var : {"TMPDIR", "TMP", "TEMP"}) platform::set_env(var, temp().string());
    }
    void TearDown() override { root_.reset(); }
    static fs::path temp() { return root_->path() / "tmp"; }
    // Scratch for one conversion, emptied first.
    static fs::path fresh_work() {
        // A sibling of the temporary folder, not its parent, so that files in one are never
        // counted as leftovers in the other.
        const fs::path work = root_->path() / "work";
        fs::remove_all(work);
        fs::create_directories(work);
        return work;
    }

private:
    static std::unique_ptr<TempDir> root_;
};

std::unique_ptr<TempDir> SweepEnvironment::root_;
// Registered during static initialisation, so it is in place before the tests run. googletest
// takes ownership of the object, which must therefore not be deleted here.
const auto* const sweep_environment = ::testing::AddGlobalTestEnvironment(new SweepEnvironment);

class Sweep : public ::testing::TestWithParam<std::size_t> {};

// The index also serves as seed, raised by one. Each variant gets an emptied work folder, so
// whatever is found there afterwards comes from that one conversion.
TEST_P(Sweep, DamagedCopiesEndInMarkdownOrAnErrorAndWriteOnlyTheirOutput) {
    const Fixture& fixture = fixtures().at(GetParam());
    int tally[3] = {};
    for (const Variant& v : variants(fixture, GetParam() + 1)) {
        SCOPED_TRACE(fixture.name + " " + v.label);
        const fs::path work = SweepEnvironment::fresh_work();
        const fs::path source = test::write_file(work / "src" / v.name, v.bytes);
        const fs::path out_dir = work / "out";
        fs::create_directories(out_dir);

        const Outcome outcome = convert_bounded(source, out_dir);
        EXPECT_NE(outcome.kind, Outcome::broken) << outcome.detail;
        // Only the undamaged copy has to convert. Without this check, a converter that refused
        // every file would pass the sweep.
        if (v.label == "original") {
            EXPECT_EQ(outcome.kind, Outcome::converted) << outcome.detail;
        }
        ++tally[outcome.kind];

        // Anything may appear below out, but src may hold only the input itself, so a file written
        // beside the source is caught as well.
        for (const fs::path& rel : files_below(work)) {
            const std::string top = rel.begin()->string();
            EXPECT_TRUE(top == "out" || rel == fs::path("src") || rel == fs::path("src") / v.name)
                << "written outside the output folder: " << rel;
        }
        // Checked after every variant, so a leftover is blamed on the conversion that made it,
        // including those that ended in an error.
        EXPECT_TRUE(fs::is_empty(SweepEnvironment::temp())) << "temporary files left behind";
    }
    // The counts go into the test report and decide nothing; they show how many damaged copies
    // still convert.
    RecordProperty("converted", tally[Outcome::converted]);
    RecordProperty("refused", tally[Outcome::refused]);
}

// Test names allow only letters, digits and underscores, so tabla.csv at index 3 becomes
// tabla_csv_3. The index keeps names unique when two folders hold files of the same name.
std::string fixture_label(const ::testing::TestParamInfo<std::size_t>& info) {
    std::string label = fixtures().at(info.param).name;
    for (char& c : label)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return label + "_" + std::to_string(info.param);
}

// The upper end is exclusive, and the size is read from the list, so a new file in the fixture
// folders joins the sweep by itself.
INSTANTIATE_TEST_SUITE_P(AllFixtures, Sweep, ::testing::Range<std::size_t>(0, fixtures().size()),
                         fixture_label);

TEST(SweepHostileZip, MembersThatClimbOutStayInsideTheOutputTree) {
    const fs::path work = SweepEnvironment::fresh_work();
    const fs::path source = test::write_file(work / "src" / "lote.zip", hostile_zip_bytes(work));
    // The builder left its own copy of the archive directly in the work folder; it would fail the
    // check on top-level names below.
    fs::remove(work / "lote.zip");
    const auto written = convert_to_markdown(source.string(), (work / "out").string(), "never");
    // All six members must be converted, so names that climb out are brought inside the output
    // tree and not dropped. An archive yields a list of paths, unlike a single document.
    EXPECT_EQ(std::get<std::vector<fs::path>>(written).size(), 6u);
    for (const fs::path& rel : files_below(work)) {
        const std::string top = rel.begin()->string();
        EXPECT_TRUE(top == "out" || top == "src") << rel;
    }
    EXPECT_TRUE(fs::is_empty(SweepEnvironment::temp()));
}

}  // namespace
}  // namespace tolvane
