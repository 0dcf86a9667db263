// Small inputs that describe huge things, each run through the command line as a user
// would run it, under a 2 GiB address-space limit and a time-out: every one must end in
// a sound conversion or a clean Spanish error, never a crash, a kill or a time-out.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

#include "support/office_writer.h"
#include "support/pdf_fixture.h"
#include "support/test_support.h"

using namespace tolvane;
using test::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr rlim_t kMemoryLimit = rlim_t{2} << 30;
constexpr auto kTimeOut = std::chrono::seconds(60);

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer reserves terabytes of address space for its shadow memory, so an
// address-space limit would end every sanitized run at its start; there the rows are
// held to their time and outcome only.
constexpr bool kLimitAddressSpace = false;
#else
constexpr bool kLimitAddressSpace = true;
#endif

struct Outcome {
    bool finished = false;  // exited by itself within the time-out
    int code = -1;
    int signal = 0;
    std::string err;
    std::uint64_t peak_bytes = 0;  // the most memory it held at once
};

// The command line on `args`, its memory limited, killed when it outlives the time-out.
Outcome run_limited(const TempDir& dir, const std::vector<std::string>& args) {
    const fs::path err_file = dir / "stderr.txt";
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit limit{kMemoryLimit, kMemoryLimit};
        if (kLimitAddressSpace) ::setrlimit(RLIMIT_AS, &limit);
        ::freopen("/dev/null", "w", stdout);
        ::freopen(err_file.c_str(), "w", stderr);
        std::vector<char*> argv{const_cast<char*>(TOLVANE_CLI_PATH)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(TOLVANE_CLI_PATH, argv.data());
        ::_exit(127);
    }
    Outcome out;
    const auto deadline = std::chrono::steady_clock::now() + kTimeOut;
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            out.err = test::read_file(err_file);
            return out;
        }
        ::usleep(20000);
    }
    out.finished = true;
    out.peak_bytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    if (WIFEXITED(status)) out.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) out.signal = WTERMSIG(status);
    out.err = test::read_file(err_file);
    return out;
}

// `size` bytes of `unit` repeated after `head`, compressed in zlib's format or, with
// `gzip`, as a server sends Content-Encoding: gzip; built a megabyte at a time.
std::string compressed_repeated(const std::string& head, const std::string& unit, std::size_t size,
                                bool gzip) {
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, gzip ? 31 : 15, 9, Z_DEFAULT_STRATEGY);
    std::string out;
    char buf[1 << 16];
    const auto pump = [&](const std::string& in, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            deflate(&z, flush);
            out.append(buf, sizeof buf - z.avail_out);
        } while (z.avail_out == 0);
    };
    pump(head, Z_NO_FLUSH);
    std::string chunk;
    while (chunk.size() < (1u << 20)) chunk += unit;
    for (std::size_t done = 0; done < size; done += chunk.size()) pump(chunk, Z_NO_FLUSH);
    pump("", Z_FINISH);
    deflateEnd(&z);
    return out;
}

// Serves one prepared reply to every connection on 127.0.0.1, and waits for the client
// to hang up before closing (so a client that stops reading early is what ends it).
class OneReplyServer {
public:
    explicit OneReplyServer(std::string reply) : reply_(std::move(reply)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len);
        ::listen(listener_, 4);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            for (int conn; (conn = ::accept(listener_, nullptr, nullptr)) >= 0;) {
                char buf[4096];
                ::recv(conn, buf, sizeof buf, 0);
                ::send(conn, reply_.data(), reply_.size(), MSG_NOSIGNAL);
                ::shutdown(conn, SHUT_WR);
                while (::recv(conn, buf, sizeof buf, 0) > 0) {
                }
                ::close(conn);
            }
        });
    }
    ~OneReplyServer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    std::string reply_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

std::string http_reply(const std::string& headers, const std::string& body, std::uint64_t length) {
    return "HTTP/1.1 200 OK\r\n" + headers + "Content-Length: " + std::to_string(length) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// A blank image of w × h one-bit pixels, written by Leptonica in `format`.
fs::path blank_image(const fs::path& path, int w, int h, int format) {
    Pix* pix = pixCreate(w, h, 1);
    pixWrite(path.c_str(), pix, format);
    pixDestroy(&pix);
    return path;
}

std::string table_cells(const std::string& cell, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += cell;
    return out;
}

// A one-page PDF whose text (enough not to pass for a scan) comes with a picture of
// `side` × `side` one-bit pixels: a few hundred kilobytes that decode to side² bytes of
// grey. MuPDF rebuilds the missing cross-reference table.
fs::path pdf_with_huge_picture(const fs::path& path, int side) {
    const std::string picture =
        compressed_repeated("", std::string(4096, '\0'), static_cast<std::size_t>(side) / 8 * side, false);
    const std::string content =
        "BT /F1 11 Tf 50 650 Td (Informe con una imagen enorme dentro del documento PDF) Tj ET q 500 0 0 500 "
        "50 100 cm /Im1 Do Q";
    return test::write_file(
        path,
        "%PDF-1.4\n1 0 obj <</Type/Catalog/Pages 2 0 R>> endobj\n"
        "2 0 obj <</Type/Pages/Kids[3 0 R]/Count 1>> endobj\n"
        "3 0 obj <</Type/Page/Parent 2 0 R/MediaBox[0 0 600 720]/Resources<</XObject<</Im1 4 0 R>>"
        "/Font<</F1 6 0 R>>>>/Contents 5 0 R>> endobj\n"
        "4 0 obj <</Type/XObject/Subtype/Image/Width " +
            std::to_string(side) + "/Height " + std::to_string(side) +
            "/ColorSpace/DeviceGray/BitsPerComponent 1/Filter/FlateDecode/Length " +
            std::to_string(picture.size()) + ">> stream\n" + picture +
            "\nendstream endobj\n5 0 obj <</Length " + std::to_string(content.size()) + ">> stream\n" +
            content +
            "\nendstream endobj\n"
            "6 0 obj <</Type/Font/Subtype/Type1/BaseFont/Helvetica>> endobj\n"
            "trailer <</Root 1 0 R>>\n%%EOF\n");
}

struct HostileCase {
    const char* name;
    // Builds the input in the folder and returns the source to give the command line.
    std::function<std::string(const TempDir&)> build;
    std::string expected;  // a part of the error message; empty: converts
};

// The rows of the table, one per way of asking for too much.
std::vector<HostileCase> hostile_cases() {
    return {
        {"HTML table whose colspans and rowspans describe millions of cells",
         [](const TempDir& d) {
             const std::string spans = table_cells("<td colspan=1000 rowspan=65534>x", 10000);
             return test::write_file(d / "tabla.html", "<html><body><table><tr>" + spans +
                                                           table_cells("<tr><td>y", 20000) +
                                                           "</table></body></html>")
                 .string();
         },
         ""},
        {"Word table with a gridSpan and a gridBefore of millions",
         [](const TempDir& d) {
             const std::string cell = "<w:tc><w:tcPr><w:gridSpan w:val=\"4000000\"/></w:tcPr>" +
                                      test::w_p(test::w_r("c")) + "</w:tc>";
             const std::string row = "<w:tr><w:trPr><w:gridBefore w:val=\"2147483647\"/></w:trPr>" +
                                     table_cells(cell, 20) + "</w:tr>";
             return test::write_docx(d / "tabla.docx",
                                     {.body = "<w:tbl>" + table_cells(row, 200) + "</w:tbl>"})
                 .string();
         },
         ""},
        {"PNG of 20 000 × 20 000 pixels",
         [](const TempDir& d) { return blank_image(d / "enorme.png", 20000, 20000, IFF_PNG).string(); },
         "mide 20000 × 20000 píxeles, más de los 100 millones que se leen."},
        {"TIFF of 19 000 × 19 000 pixels",
         [](const TempDir& d) { return blank_image(d / "enorme.tif", 19000, 19000, IFF_TIFF_G4).string(); },
         "mide 19000 × 19000 píxeles, más de los 100 millones que se leen."},
        {"HTML page of two million small paragraphs",
         [](const TempDir& d) {
             return test::write_file(d / "parrafos.html", "<html><body>" + table_cells("<p>hola", 2000000))
                 .string();
         },
         "«parrafos.html»: El HTML tiene más de 1,5 millones de elementos"},
        {"EPUB whose chapter holds two million elements",
         [](const TempDir& d) {
             const std::string opf =
                 "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
                 "<metadata/><manifest><item id=\"c\" href=\"c.xhtml\" "
                 "media-type=\"application/xhtml+xml\"/></manifest><spine><itemref idref=\"c\"/></spine>"
                 "</package>";
             const std::string container =
                 "<?xml version=\"1.0\"?><container version=\"1.0\" "
                 "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
                 "full-path=\"content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles>"
                 "</container>";
             return test::write_zip(d / "libro.epub",
                                    {{"mimetype", "application/epub+zip"},
                                     {"META-INF/container.xml", container},
                                     {"content.opf", opf},
                                     {"c.xhtml", "<html><body>" + table_cells("<p>hola</p>", 2000000)}})
                 .string();
         },
         "«libro.epub»: capítulo «c.xhtml»: El HTML tiene más de 1,5 millones de elementos"},
        {"PDF page of 6000 × 7200 points read by OCR",
         [](const TempDir& d) {
             test::PdfPage page;
             page.width = 6000;
             page.height = 7200;
             page.pictures.push_back({{}, 0, 0, 0, 0, 6000, 7200});
             return test::write_pdf(d / "cartel.pdf", {page}).string();
         },
         "La conversión no produjo contenido Markdown útil."},
        {"PDF holding a picture of 40 000 × 40 000 pixels",
         [](const TempDir& d) { return pdf_with_huge_picture(d / "imagen.pdf", 40000).string(); }, ""},
        {"JPEG cut short",
         [](const TempDir& d) {
             Pix* pix = pixCreate(640, 480, 32);
             pixSetAllArbitrary(pix, 0xC0C0C000);
             l_uint8* data = nullptr;
             size_t size = 0;
             pixWriteMemJpeg(&data, &size, pix, 90, 0);
             pixDestroy(&pix);
             const std::string whole(reinterpret_cast<const char*>(data), size);
             lept_free(data);
             return test::write_file(d / "foto.jpg", whole.substr(0, whole.size() / 2)).string();
         },
         "No se pudo leer la imagen"},
        {"web page whose gzip body inflates to 1 GiB of HTML",
         [](const TempDir&) {
             static const OneReplyServer server([] {
                 const std::string body =
                     compressed_repeated("<html><body>", "<p>hola</p>", std::size_t{1} << 30, true);
                 return http_reply("Content-Type: text/html\r\nContent-Encoding: gzip\r\n", body,
                                   body.size());
             }());
             return server.url();
         },
         "ocupa más de 100 MB una vez descomprimida; no se descarga entera"},
        {"web address serving 1.5 GB of binary",
         [](const TempDir&) {
             static const OneReplyServer server(http_reply("Content-Type: application/octet-stream\r\n",
                                                           std::string(1 << 20, '\x01'), 1500000000));
             return server.url();
         },
         "La URL no devolvió HTML convertible (Content-Type: application/octet-stream)."},
    };
}

}  // namespace

TEST(Hostile, EveryRowEndsSoundlyWithinMemoryAndTime) {
    for (const HostileCase& c : hostile_cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string source = c.build(dir);
        const Outcome out =
            run_limited(dir, {"-q", "--jobs", "1", source, "-o", (dir / "salida.md").string()});
        ASSERT_TRUE(out.finished) << "timed out";
        if (kLimitAddressSpace) {
            EXPECT_LT(out.peak_bytes, std::uint64_t{1} << 30) << (out.peak_bytes >> 20) << " MiB";
        }
        EXPECT_EQ(out.signal, 0);
        EXPECT_EQ(out.err.find("std::"), std::string::npos) << out.err;
        // Quiet, the command line says one thing at most: nothing of the libraries' own.
        EXPECT_LE(std::count(out.err.begin(), out.err.end(), '\n'), 1) << out.err;
        if (c.expected.empty()) {
            EXPECT_EQ(out.code, 0) << out.err;
        } else {
            EXPECT_EQ(out.code, 1);
            EXPECT_NE(out.err.find(c.expected), std::string::npos) << out.err;
        }
    }
}
