// Web pages against a real HTTP server on 127.0.0.1 that the test runs on a thread.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <tuple>
#include <unistd.h>

#include "core/converter.h"
#include "core/errors.h"
#include "core/formats/converters.h"
#include "support/deflate.h"
#include "support/test_support.h"

namespace tolvane {
namespace {

// One canned answer. HttpServer::answer adds Content-Length and Connection itself, so headers must
// not repeat them.
struct Reply {
    std::string status;   // "200 OK"
    std::string headers;  // each line ending in CR LF
    std::string body;
};

// A few kilobytes on the wire, 3 MiB of HTML once inflated.
const std::string INFLATING_PAGE =
    test::deflated("<html><body>" + std::string(3 << 20, 'a') + "</body></html>", 31);

// Keyed by the exact request path. INFLATING_PAGE has to stay defined above, because globals in
// one file are built in order and the map copies it. The server thread reads the map without a
// lock, which works because it is const.
const std::map<std::string, Reply> ROUTES = {
    {"/inflating", {"200 OK", "Content-Type: text/html\r\nContent-Encoding: gzip\r\n", INFLATING_PAGE}},
    {"/dir/page",
     {"200 OK", "Content-Type: text/html; charset=utf-8\r\n",
      "<html><head><title>Mi   página</title></head><body><h1>Hola</h1>"
      "<p><a href=\"other\">rel</a> <img src=\"/img.png\" alt=\"i\"></p></body></html>"}},
    {"/plain", {"200 OK", "Content-Type: text/plain\r\n", "<HTML><body><p>plain page</p></body></HTML>"}},
    {"/json", {"200 OK", "Content-Type: application/json\r\n", "{\"a\": 1}"}},
    {"/untyped", {"200 OK", "", "<p>untyped</p>"}},
    {"/missing", {"404 Not Found", "Content-Type: text/html\r\n", "<p>gone</p>"}},
    {"/moved", {"302 Found", "Location: /dir/page\r\n", ""}},
    {"/to-file", {"302 Found", "Location: file:///etc/hostname\r\n", ""}},
    {"/latin1",
     {"200 OK", "Content-Type: text/html; charset=ISO-8859-1\r\n",
      "<title>Caf\xe9</title><p>ni\xf1o \x80</p>"}},
    {"/utf8-labelled-latin1",
     {"200 OK", "Content-Type: text/html; charset=iso-8859-1\r\n", "<p>ni\xc3\xb1o</p>"}},
    {"/notitle", {"200 OK", "Content-Type: text/html\r\n", "<p>sin título</p>"}},
};

// A socket listening on 127.0.0.1 at a port the system picks.
int listen_on_loopback(int& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which asks the system for a free one.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The order matters: bind assigns the port, and getsockname then writes it back into addr,
    // where it is read below.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("test server cannot listen");
    port = ntohs(addr.sin_port);
    return listener;
}

// One request per connection, answered from ROUTES; remembers the User-Agent seen.
class HttpServer {
public:
    HttpServer() : listener_(listen_on_loopback(port_)) {
        // Started in the constructor body, once every member exists. In the initialiser list it
        // would run before mutex_ and user_agent_ were built, as they are declared later.
        thread_ = std::thread([this] { serve(); });
    }
    ~HttpServer() {
        // Set before the shutdown, which wakes the blocked accept: serve() then finds the flag and
        // leaves its loop instead of calling accept again.
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        // Waits for a connection still being answered. The members that serve() uses must outlive
        // the thread.
        thread_.join();
    }
    // A copy would close the same listener twice.
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::string user_agent() {
        // The server thread may be writing the string, so a copy is taken under the lock.
        std::lock_guard lock(mutex_);
        return user_agent_;
    }

private:
    int port_ = 0;  // set while listener_ is initialised, so declared first
    int listener_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::string user_agent_;

    void serve() {
        // Connections are answered one at a time, so an endless route holds up all later requests
        // until its client hangs up.
        while (!stopping_) {
            const int conn = ::accept(listener_, nullptr, nullptr);
            // A failed accept goes back to the loop condition, which is how a shutdown is noticed.
            if (conn < 0) continue;
            answer(conn);
            ::close(conn);
        }
    }

    void answer(int conn) {
        std::string request;
        char buf[4096];
        // The request may arrive in several pieces, so reading goes on until the blank line that
        // ends the headers. A client that closes early gets no answer.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(conn, buf, sizeof buf, 0);
            if (n <= 0) return;
            request.append(buf, static_cast<std::size_t>(n));
        }
        remember_agent(request);
        // For "GET /dir/page HTTP/1.1" start is 4 and the next space is at 13, so the path is the
        // 9 characters between.
        const std::size_t start = request.find(' ') + 1;
        const std::string path = request.substr(start, request.find(' ', start) - start);
        // These paths are not in ROUTES and would otherwise get the 404 below.
        if (answer_endless(conn, path)) return;
        const auto route = ROUTES.find(path);
        const Reply reply = route != ROUTES.end() ? route->second : Reply{"404 Not Found", "", ""};
        // Content-Length counts the body as sent, so for the gzip page it is the compressed size.
        const std::string response = "HTTP/1.1 " + reply.status + "\r\n" + reply.headers +
                                     "Content-Length: " + std::to_string(reply.body.size()) +
                                     "\r\nConnection: close\r\n\r\n" + reply.body;
        ::send(conn, response.data(), response.size(), MSG_NOSIGNAL);
    }

    // Bodies that announce a gigabyte and never end: one that stops after its first
    // bytes and waits for the client to hang up, and ones that trickle a byte at a time
    // until it does.
    static bool answer_endless(int conn, const std::string& path) {
        const bool binary = path == "/stalled-binary";
        // Zero doubles as "not a trickle path". The pauses give roughly 3 and 20 bytes per second,
        // rates that the limits in the hostile page test are chosen around.
        const int pause_ms = path == "/trickle" ? 300 : path == "/steady-trickle" ? 50 : 0;
        if (!binary && pause_ms == 0) return false;
        // MSG_NOSIGNAL makes a send to a closed connection fail instead of raising SIGPIPE, which
        // would end the test process. The trickle loop stops on that failure.
        const std::string head = std::string("HTTP/1.1 200 OK\r\nContent-Type: ") +
                                 (binary ? "application/octet-stream" : "text/html") +
                                 "\r\nContent-Length: 1073741824\r\nConnection: close\r\n\r\n";
        ::send(conn, head.data(), head.size(), MSG_NOSIGNAL);
        if (binary) {
            const std::string bytes(64 * 1024, '\x01');
            ::send(conn, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            char buf[256];
            // Blocks until the client closes the connection, discarding whatever it sends.
            while (::recv(conn, buf, sizeof buf, 0) > 0) {
            }
            return true;
        }
        while (::send(conn, "<", 1, MSG_NOSIGNAL) == 1) ::usleep(pause_ms * 1000);
        return true;
    }

    void remember_agent(const std::string& request) {
        const std::size_t at = request.find("User-Agent: ");
        if (at == std::string::npos) return;
        // 12 is the length of "User-Agent: ", so the copy starts at the value and runs to the end
        // of that line.
        const std::size_t from = at + 12;
        std::lock_guard lock(mutex_);
        user_agent_ = request.substr(from, request.find("\r\n", from) - from);
    }
};

// One server is shared by the whole suite, so the remembered User-Agent carries over from test to
// test.
class Web : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new HttpServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static HttpServer* server_;
};
HttpServer* Web::server_ = nullptr;

TEST_F(Web, ConvertsAnHtmlPage) {
    test::Progress progress;
    const std::string url = server_->url("/dir/page");
    const ConversionResult r = convert_url(url, "x.md", progress.callback());
    EXPECT_EQ(progress.messages, std::vector<std::string>{"Descargando URL…"});
    // The server stores the agent before it sends the reply, so it is already there once
    // convert_url returns.
    EXPECT_EQ(server_->user_agent(), "tolvane/2.2");
    EXPECT_EQ(r.title, "Mi página");
    // "other" resolves against the folder of /dir/page, and "/img.png" against the root of the
    // server.
    EXPECT_EQ(r.markdown_body,
              "# Hola\n\n[rel](" + server_->url("/dir/other") + ") ![i](" + server_->url("/img.png") + ")");
    EXPECT_EQ(r.source_format, "url");
    EXPECT_EQ(r.source_name, url);
    // ASSERT stops the test here, since the next line dereferences the pointer.
    ASSERT_NE(r.extra_meta.find("source_url"), nullptr);
    EXPECT_EQ(std::get<std::string>(*r.extra_meta.find("source_url")), url);
}

TEST_F(Web, FollowsRedirectsAndResolvesAgainstTheFinalAddress) {
    const ConversionResult r = convert_url(server_->url("/moved"), "x.md");
    // The page was reached through /moved, where "other" would have meant /other. Resolving to
    // /dir/other proves that the final address is the base, while source_name keeps the address
    // asked for.
    EXPECT_NE(r.markdown_body.find("(" + server_->url("/dir/other") + ")"), std::string::npos)
        << r.markdown_body;
    EXPECT_EQ(r.source_name, server_->url("/moved"));
}

TEST_F(Web, ContentTypeRules) {
    // HTML sent as text/plain, or with no Content-Type at all, is still converted.
    EXPECT_EQ(convert_url(server_->url("/plain"), "x.md").markdown_body, "plain page");
    EXPECT_EQ(convert_url(server_->url("/untyped"), "x.md").markdown_body, "untyped");
    const ConversionResult untitled = convert_url(server_->url("/notitle"), "x.md");
    // Without a title element the address serves as title.
    EXPECT_EQ(untitled.title, server_->url("/notitle"));
    try {
        convert_url(server_->url("/json"), "x.md");
        FAIL() << "JSON was accepted";
    } catch (const UnsupportedFormatError& e) {
        EXPECT_STREQ(e.what(), "La URL no devolvió HTML convertible (Content-Type: application/json).");
    }
}

TEST_F(Web, DeclaredLatin1IsReadWhenTheBytesAreNotUtf8) {
    const ConversionResult r = convert_url(server_->url("/latin1"), "x.md");
    EXPECT_EQ(r.title, "Café");
    // Byte 0x80 is a control character in ISO-8859-1 but the euro sign in Windows-1252, so the
    // label is read as the latter.
    EXPECT_EQ(r.markdown_body, "niño €");
    // Bytes that form valid UTF-8 win over the declared charset.
    EXPECT_EQ(convert_url(server_->url("/utf8-labelled-latin1"), "x.md").markdown_body, "niño");
}

TEST_F(Web, FailuresCarryTheClientsMessage) {
    // /to-file redirects to a file: address, which must fail rather than read from disk.
    for (const char* path : {"/missing", "/to-file"}) {
        try {
            convert_url(server_->url(path), "x.md");
            FAIL() << path << " succeeded";
        } catch (const UnsupportedFormatError&) {
            FAIL() << path << " reported as a format problem";
        } catch (const std::runtime_error& e) {
            EXPECT_FALSE(std::string(e.what()).empty());
        }
    }
    try {
        convert_url(server_->url("/missing"), "x.md");
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("404"), std::string::npos) << e.what();
    }
    // Relies on nothing listening on port 1.
    EXPECT_THROW(convert_url("http://127.0.0.1:1/", "x.md"), std::runtime_error);
}

// Answers every connection at once with a plain-text HTTP reply, whatever was asked: a
// TLS client meets bytes that are no handshake.
class PlainTextAnswerer {
public:
    PlainTextAnswerer() : listener_(listen_on_loopback(port_)) {
        thread_ = std::thread([this] {
            // The first failed accept ends the loop, so no stop flag is needed: the shutdown in
            // the destructor causes that failure. The request is not read before the reply goes
            // out.
            for (int conn; (conn = ::accept(listener_, nullptr, nullptr)) >= 0;) {
                const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
                ::send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
                ::close(conn);
            }
        });
    }
    ~PlainTextAnswerer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    int port() const { return port_; }

private:
    int port_ = 0;  // set while listener_ is initialised, so declared first
    int listener_ = -1;
    std::thread thread_;
};

TEST_F(Web, FailuresAreExplainedNamingTheAddressAndKeepTheClientsText) {
    // Lives to the end of the test, so it is still listening when the loop reaches the https case.
    const PlainTextAnswerer plain;
    const std::string tls = "https://127.0.0.1:" + std::to_string(plain.port()) + "/";
    // Each pair is an address and the start of its message, up to the bracket that opens the
    // client's own text. Names under .invalid are reserved and do not resolve.
    const std::pair<std::string, std::string> cases[] = {
        {"http://nadie.invalid/", "No se encontró el servidor de http://nadie.invalid/ ("},
        {"http://127.0.0.1:1/", "El servidor de http://127.0.0.1:1/ rechazó la conexión o no responde ("},
        {tls, "No se pudo establecer una conexión segura con " + tls + " ("},
        {server_->url("/missing"),
         "La dirección " + server_->url("/missing") + " respondió con un error HTTP ("},
    };
    for (const auto& [url, start] : cases) {
        const std::string message = test::error_of<std::runtime_error>([&] { convert_url(url, "x.md"); });
        // rfind with position 0 can match just at the start, which makes it a prefix test.
        EXPECT_EQ(message.rfind(start, 0), 0u) << message;
        // The extra 1 allows for the closing bracket, so an empty pair of brackets fails.
        EXPECT_GT(message.size(), start.size() + 1) << message;  // the client's own text
        EXPECT_EQ(message.back(), ')') << message;
    }
}

TEST_F(Web, AHostilePageIsCutOffWithItsOwnMessage) {
    WebLimits small;
    // 1 MiB, against the 3 MiB that /inflating expands to from a few kilobytes.
    small.max_bytes = 1 << 20;
    WebLimits slow = small;
    // One second below the default speed floor is enough to give up, and /trickle sends about 3
    // bytes per second.
    slow.low_speed_seconds = 1;
    WebLimits short_lived = small;
    // A floor of one byte per second lets /steady-trickle pass the speed check at about 20, so the
    // total time is what ends it.
    short_lived.low_speed_bytes = 1;
    short_lived.total_seconds = 2;
    const std::string inflating = server_->url("/inflating"), binary = server_->url("/stalled-binary");
    const std::string trickle = server_->url("/trickle"), steady = server_->url("/steady-trickle");
    // The binary case keeps the default limits: its body stalls for good, and the message must
    // still name the content type rather than a size or a timeout.
    const std::tuple<std::string, WebLimits, std::string> cases[] = {
        {inflating, small,
         "La página " + inflating + " ocupa más de 1 MB una vez descomprimida; no se descarga entera"},
        {binary, WebLimits{},
         "La URL no devolvió HTML convertible (Content-Type: application/octet-stream)."},
        {trickle, slow,
         "La descarga de " + trickle + " es demasiado lenta (menos de 1024 bytes/s durante 1 s) ("},
        {steady, short_lived, "La descarga de " + steady + " no terminó en 2 s"},
    };
    // Each refusal has to close the connection as well, because the single server thread is stuck
    // on an endless reply until then.
    for (const auto& [url, limits, start] : cases) {
        const std::string message = test::error_of([&] { convert_url(url, "x.md", {}, limits); });
        EXPECT_EQ(message.rfind(start, 0), 0u) << message;
    }
    // The same page under the usual limit converts.
    EXPECT_EQ(convert_url(inflating, "x.md").markdown_body.size(), std::size_t{3} << 20);
}

// The current folder changes for one test and comes back afterwards.
class InFolder {
public:
    // saved_ is filled before the body changes folder. The current folder belongs to the whole
    // process, so other threads see the change too.
    explicit InFolder(const fs::path& dir) : saved_(fs::current_path()) { fs::current_path(dir); }
    ~InFolder() { fs::current_path(saved_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    fs::path saved_;
};

TEST_F(Web, OutputNaming) {
    test::TempDir dir;
    // Declared after dir so that it is destroyed first, and the process has left the folder before
    // dir goes.
    InFolder here(dir.path());
    fs::create_directory(dir / "out");
    // The surrounding white space must not stop the text from being taken as an address.
    const std::string url = "  " + server_->url("/dir/page") + "\n";
    // No name and an empty name both give url_page.md, and the second run must reuse that name.
    // "out" exists as a folder and receives the default name, while "nueva/out" does not, so its
    // parent is created and .md is added. An extension of .MD is kept as written.
    const std::pair<std::optional<std::string>, fs::path> cases[] = {
        {std::nullopt, dir / "url_page.md"},
        {std::string(), dir / "url_page.md"},
        {std::string("page.html"), dir / "page.md"},
        {std::string("out"), dir / "out" / "url_page.md"},
        {std::string("nueva/out"), dir / "nueva" / "out.md"},
        {std::string("x.MD"), dir / "x.MD"},
    };
    for (const auto& [output, expected] : cases) {
        // std::get throws if the result holds something other than a path, which fails the test.
        const auto written = std::get<fs::path>(convert_to_markdown(url, output));
        EXPECT_EQ(written, expected);
        EXPECT_NE(test::read_file(written).find("# Hola"), std::string::npos);
    }
}

TEST_F(Web, RoadReportsAndWritesNothingOnFailure) {
    test::TempDir dir;
    InFolder here(dir.path());
    test::Progress progress;
    convert_to_markdown(server_->url("/dir/page"), std::nullopt, "auto", progress.callback());
    // The message about converting comes first, ahead of the one from the download.
    EXPECT_EQ(progress.messages, (std::vector<std::string>{"Convirtiendo URL…", "Descargando URL…"}));
    EXPECT_THROW(convert_to_markdown(server_->url("/json"), std::string("sub/x.md")), UnsupportedFormatError);
    // The parent folder must not be created before the conversion has succeeded.
    EXPECT_FALSE(fs::exists(dir / "sub"));
    // The format name is case-sensitive: "auto" was accepted above, "AUTO" is not.
    EXPECT_THROW(convert_to_markdown(server_->url("/dir/page"), std::nullopt, "AUTO"), std::invalid_argument);
}

}  // namespace
}  // namespace tolvane
