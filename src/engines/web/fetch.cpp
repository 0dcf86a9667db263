// Web pages downloaded with libcurl, within the limits a conversion sets.
#include <algorithm>
#include <chrono>
#include <curl/curl.h>
#include <memory>
#include <stdexcept>

#include "core/text.h"
#include "engines/web/curl_engine.h"

namespace tolvane {

namespace {

constexpr const char* USER_AGENT = "tolvane/2.2";
constexpr long TIMEOUT_SECONDS = 60;
constexpr long MAX_REDIRECTS = 20;
// Only web protocols are fetched, redirects included: a page must not be able to send
// the converter to file:, ftp: or any other scheme.
constexpr const char* WEB_PROTOCOLS = "http,https";

struct EasyFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

void ensure_curl_ready() {
    static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (init != CURLE_OK) throw std::runtime_error(curl_easy_strerror(init));
}

// Enough of a page to hold its first 1000 characters in any reading (four bytes each
// at most, after a byte-order mark), and so the "<html" that makes it HTML.
constexpr std::size_t HTML_HEAD_BYTES = 4 * 1000 + 3 + 5;

bool head_mentions_html(std::string_view head) {
    const std::string_view needle = "<html";
    const auto it = std::search(head.begin(), head.end(), needle.begin(), needle.end(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
    });
    return it != head.end();
}

// A page as it arrives, and why its transfer was cut short.
struct Download {
    enum class Cut { none, too_big, not_html, too_long, stopped };
    CURL* curl;
    const WebLimits& limits;
    const StopFlag* stop_flag;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    WebResponse response{};
    Cut cut = Cut::none;
    bool type_seen = false;
    bool html_type = false;

    // The header decides before the body is read: a page that does not call itself HTML
    // is read only as far as it takes to find "<html" near its top.
    void see_type() {
        const char* type = nullptr;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
        response.content_type = type ? type : "text/html";
        html_type = to_lower(response.content_type).find("html") != std::string::npos;
        type_seen = true;
    }
    bool take(std::string_view data) {
        if (!type_seen) see_type();
        if (response.body.size() + data.size() > limits.max_bytes) return stop(Cut::too_big);
        response.body.append(data);
        const std::string_view head(response.body.data(), std::min(response.body.size(), HTML_HEAD_BYTES));
        if (!html_type && head.size() == HTML_HEAD_BYTES && !head_mentions_html(head))
            return stop(Cut::not_html);
        return true;
    }
    bool stop(Cut why) {
        cut = why;
        return false;
    }
};

std::size_t receive(char* data, std::size_t size, std::size_t count, void* target) {
    return static_cast<Download*>(target)->take({data, size * count}) ? size * count : 0;
}

// Called by the client at least once a second while the transfer runs.
int keep_going(void* target, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    Download& download = *static_cast<Download*>(target);
    if (stop_requested(download.stop_flag)) download.cut = Download::Cut::stopped;
    const auto elapsed = std::chrono::steady_clock::now() - download.started;
    if (elapsed >= std::chrono::seconds(download.limits.total_seconds))
        download.cut = Download::Cut::too_long;
    return download.cut == Download::Cut::none ? 0 : 1;
}

void set_options(CURL* curl, const std::string& url, Download& download, char* error_buffer) {
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, WEB_PROTOCOLS);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, WEB_PROTOCOLS);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, USER_AGENT);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, TIMEOUT_SECONDS);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, download.limits.low_speed_bytes);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, download.limits.low_speed_seconds);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &download);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, keep_going);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &download);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
}

// A transfer the client gave up on: it slowed to a trickle, or the server never answered.
std::string timeout_failure(CURL* curl, const std::string& url, const WebLimits& limits) {
    curl_off_t connected = 0;
    curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
    if (connected > 0)
        return "La descarga de " + url + " es demasiado lenta (menos de " +
               std::to_string(limits.low_speed_bytes) + " bytes/s durante " +
               std::to_string(limits.low_speed_seconds) + " s)";
    return "El servidor de " + url + " no respondió a tiempo";
}

// The client's failure in our words, naming the address; the client's own text stays at
// the end for diagnosis.
std::string fetch_failure(const std::string& url, CURLcode rc) {
    switch (rc) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return "No se encontró el servidor de " + url;
        case CURLE_COULDNT_CONNECT: return "El servidor de " + url + " rechazó la conexión o no responde";
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR: return "No se pudo establecer una conexión segura con " + url;
        case CURLE_OPERATION_TIMEDOUT: return "El servidor de " + url + " no respondió a tiempo";
        case CURLE_HTTP_RETURNED_ERROR: return "La dirección " + url + " respondió con un error HTTP";
        case CURLE_TOO_MANY_REDIRECTS: return "La dirección " + url + " redirige demasiadas veces";
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "La dirección " + url + " lleva a un protocolo que no se descarga";
        default: return "No se pudo descargar " + url;
    }
}

[[noreturn]] void fail_fetch(const std::string& message, const std::string& detail) {
    throw std::runtime_error(message + " (" + detail + ")");
}

// A transfer cut short by us says why; one cut short by the client says what happened.
[[noreturn]] void fail_download(const Download& download, const std::string& url, CURLcode rc,
                                const std::string& detail) {
    switch (download.cut) {
        case Download::Cut::too_big:
            throw std::runtime_error("La página " + url + " ocupa más de " +
                                     std::to_string(download.limits.max_bytes >> 20) +
                                     " MB una vez descomprimida; no se descarga entera");
        case Download::Cut::too_long:
            throw std::runtime_error("La descarga de " + url + " no terminó en " +
                                     std::to_string(download.limits.total_seconds) + " s");
        case Download::Cut::stopped: throw ConversionStopped();
        case Download::Cut::not_html:
        case Download::Cut::none: break;
    }
    if (rc == CURLE_OPERATION_TIMEDOUT)
        fail_fetch(timeout_failure(download.curl, url, download.limits), detail);
    fail_fetch(fetch_failure(url, rc), detail);
}

}  // namespace

WebResponse CurlEngine::fetch(const std::string& url, const WebLimits& limits, const StopFlag* stop) {
    ensure_curl_ready();
    std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
    if (!curl) throw std::runtime_error(curl_easy_strerror(CURLE_FAILED_INIT));
    Download download{curl.get(), limits, stop};
    char error_buffer[CURL_ERROR_SIZE] = {};
    set_options(curl.get(), url, download, error_buffer);
    const CURLcode rc = curl_easy_perform(curl.get());
    if (download.cut == Download::Cut::not_html) {
        download.response.not_html = true;
        return std::move(download.response);
    }
    if (rc != CURLE_OK)
        fail_download(download, url, rc, error_buffer[0] ? error_buffer : curl_easy_strerror(rc));
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    // Error statuses fail inside curl; what is left outside 2xx is a final 1xx or 3xx.
    if (status < 200 || status > 299)
        fail_fetch(fetch_failure(url, CURLE_HTTP_RETURNED_ERROR),
                   "The requested URL returned error: " + std::to_string(status));
    if (!download.type_seen) download.see_type();  // an empty body
    const char* effective = nullptr;
    curl_easy_getinfo(curl.get(), CURLINFO_EFFECTIVE_URL, &effective);
    download.response.final_url = effective ? effective : url;
    return std::move(download.response);
}

}  // namespace tolvane
