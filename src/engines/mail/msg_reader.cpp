/*
 * Reads an Outlook message kept as an OLE file. Opening it checks the kind of file, indexes its
 * top-level streams by upper-case name and loads the fixed-size properties into a table keyed by
 * tag. The accessors work from these two: texts and bodies are read from their streams on each
 * call, while dates and code page numbers come from the table. Text prefers the UTF-16 stream;
 * 8-bit text needs a code page, chosen from the fixed properties. A missing property comes back
 * absent, whereas a file of the wrong kind or a stream that cannot be read throws.
 */
#include "engines/mail/msg_reader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gmime/gmime.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>
#include <stdexcept>
#include <vector>

#include "core/errors.h"
#include "core/paths.h"
#include "core/readers/iconv_text.h"
#include "core/readers/msg.h"
#include "engines/mail/glib_diagnostics.h"

namespace tolvane {

namespace {

// MAPI property ids and types (MS-OXPROPS).
constexpr std::uint16_t PT_LONG = 0x0003;
constexpr std::uint16_t PT_SYSTIME = 0x0040;
constexpr std::uint16_t PT_STRING8 = 0x001E;
constexpr std::uint16_t PT_UNICODE = 0x001F;
constexpr std::uint16_t PT_BINARY = 0x0102;
constexpr std::uint16_t PR_SUBJECT = 0x0037;
constexpr std::uint16_t PR_TRANSPORT_MESSAGE_HEADERS = 0x007D;
constexpr std::uint16_t PR_CREATION_TIME = 0x3007;
constexpr std::uint16_t PR_MESSAGE_LOCALE_ID = 0x3FF1;
constexpr std::uint16_t PR_LOCALE_ID = 0x66A1;
constexpr std::uint16_t PR_CLIENT_SUBMIT_TIME = 0x0039;
constexpr std::uint16_t PR_SENDER_NAME = 0x0C1A;
constexpr std::uint16_t PR_SENDER_ADDRTYPE = 0x0C1E;
constexpr std::uint16_t PR_SENDER_EMAIL_ADDRESS = 0x0C1F;
constexpr std::uint16_t PR_MESSAGE_DELIVERY_TIME = 0x0E06;
constexpr std::uint16_t PR_BODY = 0x1000;
constexpr std::uint16_t PR_RTF_COMPRESSED = 0x1009;
constexpr std::uint16_t PR_HTML = 0x1013;
constexpr std::uint16_t PR_INTERNET_CPID = 0x3FDE;
constexpr std::uint16_t PR_MESSAGE_CODEPAGE = 0x3FFD;
constexpr std::uint16_t PR_SENDER_SMTP_ADDRESS = 0x5D01;

// These names are in upper case because they are compared with child names that went through
// ascii_upper().
constexpr std::string_view PROPERTIES_STREAM = "__PROPERTIES_VERSION1.0";
constexpr std::string_view SUBSTG_PREFIX = "__SUBSTG1.0_";
constexpr std::string_view ENCRYPTED_PACKAGE_STREAM = "ENCRYPTEDPACKAGE";
// The top-level message's property stream starts with a 32-byte header; each entry
// is a tag, flags and an 8-byte value.
constexpr std::size_t PROPERTIES_HEADER = 32;
constexpr std::size_t PROPERTY_ENTRY = 16;

// unique_ptr calls its deleter only for a non-null pointer, so g_error_free() is not reached when
// no error was set.
struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// Changes a to z only, whatever the C locale, so the bytes of non-ASCII characters in UTF-8 stay
// intact.
std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::uint64_t u64_le(std::string_view s, std::size_t at) {
    // The low half comes first. The high half is widened before the shift, since shifting a 32-bit
    // value by 32 is undefined. Bytes 01 00 00 00 02 00 00 00 give 0x0000000200000001.
    return u32_le(s, at) | (static_cast<std::uint64_t>(u32_le(s, at + 4)) << 32);
}

std::string read_all(GsfInput* input) {
    const gsf_off_t size = gsf_input_size(input);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // An empty stream is a valid empty result, so the read is skipped and its null return is left
    // to mean failure.
    if (size > 0 && !gsf_input_read(input, bytes.size(), reinterpret_cast<guint8*>(bytes.data())))
        throw std::runtime_error("No se pudo leer el flujo «" + std::string(gsf_input_name(input)) + "».");
    return bytes;
}

// Works on decoded UTF-8. On raw UTF-16LE it would also remove the zero high byte of a final ASCII
// letter, "A" being 41 00.
std::string strip_trailing_nuls(std::string s) {
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
}

std::optional<std::string> non_blank(std::optional<std::string> s) {
    if (!s || is_blank(*s)) return std::nullopt;
    return std::string(trim(*s));
}

// FILETIME: 100-nanosecond ticks since 1601-01-01 UTC.
DateTime filetime_to_datetime(std::uint64_t ticks) {
    using namespace std::chrono;
    // 116444736000000000 ticks are 11644473600 seconds, which is 134774 whole days after
    // 1601-01-01 with none left over: 1970-01-01 00:00:00.
    const std::uint64_t seconds = ticks / 10'000'000;
    const auto day = sys_days{year{1601} / January / 1} + days{seconds / 86'400};
    const year_month_day ymd{day};
    const std::uint64_t in_day = seconds % 86'400;
    DateTime dt;
    dt.year = static_cast<int>(ymd.year());
    dt.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    dt.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    dt.hour = static_cast<int>(in_day / 3600);
    dt.minute = static_cast<int>(in_day / 60 % 60);
    dt.second = static_cast<int>(in_day % 60);
    // The ticks left after whole seconds, ten to a microsecond: a remainder of 2345678 gives
    // 234567, the last digit being dropped.
    dt.microsecond = static_cast<int>(ticks % 10'000'000 / 10);
    // An offset of zero states that the time is UTC; an empty offset would leave the zone unknown.
    dt.utc_offset_minutes = 0;
    return dt;
}

// The Windows code page of a locale id, as Windows gives it for the locale's ANSI
// strings; absent for no locale. Locales not listed write Western text (1252).
std::optional<int> locale_codepage(std::uint32_t lcid) {
    if (lcid == 0) return std::nullopt;
    // Looked up before the language table, because these locales differ from the rest of their
    // language: 0x0C1A gives 1251 here, though its language 0x1A is listed as 1250.
    static const std::map<std::uint32_t, int> by_locale = {
        {0x0404, 950},  {0x0C04, 950},  {0x1404, 950},  {0x0804, 936},  {0x1004, 936},
        {0x081A, 1250}, {0x141A, 1250}, {0x0C1A, 1251}, {0x201A, 1251}, {0x1C1A, 1251},
        {0x0843, 1251}, {0x082C, 1251}, {0x0443, 1254}, {0x042C, 1254}};
    if (const auto found = by_locale.find(lcid); found != by_locale.end()) return found->second;
    static const std::map<std::uint32_t, int> by_language = {
        {0x11, 932},  {0x12, 949},  {0x04, 936},  {0x1E, 874},  {0x2A, 1258}, {0x05, 1250}, {0x0E, 1250},
        {0x15, 1250}, {0x18, 1250}, {0x1B, 1250}, {0x24, 1250}, {0x1C, 1250}, {0x1A, 1250}, {0x19, 1251},
        {0x22, 1251}, {0x23, 1251}, {0x02, 1251}, {0x2F, 1251}, {0x3F, 1251}, {0x40, 1251}, {0x44, 1251},
        {0x50, 1251}, {0x08, 1253}, {0x1F, 1254}, {0x0D, 1255}, {0x01, 1256}, {0x29, 1256}, {0x20, 1256},
        {0x25, 1257}, {0x26, 1257}, {0x27, 1257}};
    // The low ten bits of a locale id are its primary language: 0x0411 gives 0x11 and so 932, and
    // 0x0409 gives 0x09, which is not listed, so 1252.
    const auto found = by_language.find(lcid & 0x3FF);
    return found == by_language.end() ? 1252 : found->second;
}

// The Windows code page of the family an Internet code page belongs to: the message
// is sent in ISO-2022-JP (50220) but Outlook keeps its 8-bit properties in 932.
int windows_family(int internet_cpid) {
    static const std::map<int, int> family = {
        {50220, 932},  {50221, 932},  {50222, 932},  {20932, 932},  {51932, 932},  {50225, 949},
        {51949, 949},  {52936, 936},  {54936, 936},  {20936, 936},  {51936, 936},  {51950, 950},
        {20127, 1252}, {28591, 1252}, {28605, 1252}, {28592, 1250}, {28595, 1251}, {20866, 1251},
        {21866, 1251}, {28597, 1253}, {28599, 1254}, {28598, 1255}, {38598, 1255}, {28596, 1256},
        {28594, 1257}, {28603, 1257}, {28601, 874}};
    const auto found = family.find(internet_cpid);
    // A number outside the table is returned unchanged, so one that is already a Windows code
    // page, such as 1251, stands for itself.
    return found == family.end() ? internet_cpid : found->second;
}

bool is_euc_jp(int internet_cpid) { return internet_cpid == 20932 || internet_cpid == 51932; }

// Bytes that decode without a replacement character.
std::optional<std::string> decoded_whole(std::string_view bytes, int codepage) {
    auto text = decode_codepage(bytes, codepage);
    // Finding U+FFFD counts as failure, which lets the caller try another encoding instead of
    // accepting partly lost text.
    if (!text || text->find("\uFFFD") != std::string::npos) return std::nullopt;
    return text;
}

// An Internet date (RFC 5322) with its offset; absent when the text is none.
std::optional<DateTime> parse_mail_date(const std::string& text) {
    std::string unfolded = text;
    // Folded lines arrive with LF only, as header_date() has normalized them; a space in its place
    // keeps the date on one line.
    std::replace(unfolded.begin(), unfolded.end(), '\n', ' ');
    GDateTime* parsed = g_mime_utils_header_decode_date(unfolded.c_str());
    if (!parsed) return std::nullopt;
    DateTime dt;
    dt.year = g_date_time_get_year(parsed);
    dt.month = g_date_time_get_month(parsed);
    dt.day = g_date_time_get_day_of_month(parsed);
    dt.hour = g_date_time_get_hour(parsed);
    dt.minute = g_date_time_get_minute(parsed);
    dt.second = g_date_time_get_second(parsed);
    // GLib gives the offset in microseconds: +02:00 is 7200000000, divided by 60000000 to make 120
    // minutes.
    dt.utc_offset_minutes = static_cast<int>(g_date_time_get_utc_offset(parsed) / G_TIME_SPAN_MINUTE);
    g_date_time_unref(parsed);
    // GMime answers the epoch for a text it cannot read.
    if (dt.year == 1970 && dt.month == 1 && dt.day == 1 && dt.hour == 0 && dt.minute == 0 && dt.second == 0)
        return std::nullopt;
    return dt;
}

// The Date: line of Internet headers, unfolded; absent when there is none or it does
// not read as a date.
std::optional<DateTime> header_date(std::string_view headers) {
    // With all line ends turned into LF, the scan below needs to look for one character only.
    const std::string text = normalize_newlines(headers);
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        // A line break followed by a space or tab continues the same header, so the end moves on
        // to the next break until a line starts in the first column.
        while (end != std::string::npos && end + 1 < text.size() &&
               (text[end + 1] == ' ' || text[end + 1] == '\t'))
            end = text.find('\n', end + 1);
        const std::string line = text.substr(start, end == std::string::npos ? end : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        if (line.empty()) break;  // the end of the header block
        if (!starts_with_ci_ascii(line, "date:")) continue;
        // The first Date: line decides, even when it cannot be read as a date; later ones are not
        // tried. The 5 skips "date:".
        return parse_mail_date(line.substr(5));
    }
    return std::nullopt;
}

}  // namespace

MsgReader::MsgReader(const std::filesystem::path& path) : name_(file_name_utf8(path)) {
    // Runs once per process. The diagnostics are routed before gsf_init() so that whatever libgsf
    // logs goes to the debug channel from the start.
    static const bool gsf_ready = (route_library_diagnostics(), gsf_init(), true);
    (void)gsf_ready;
    GError* raw_error = nullptr;
    GObjectPtr<GsfInput> input(gsf_input_stdio_new(path_to_utf8(path).c_str(), &raw_error));
    // Ownership is taken after the call, once the library has had its chance to store an error
    // through the raw pointer.
    GErrorPtr error(raw_error);
    if (!input)
        throw std::runtime_error("No se pudo abrir «" + name_ +
                                 "»: " + (error ? error->message : "error desconocido") + ".");
    // libgsf holds its own reference to the input, so the local one may end with the constructor
    // while root_ goes on reading.
    root_.reset(GSF_INFILE(gsf_infile_msole_new(input.get(), nullptr)));
    if (!root_)
        throw UnsupportedFormatError("«" + name_ +
                                     "» no es un mensaje de Outlook: no es un archivo OLE válido.");
    bool has_substg = false;
    for (int i = 0; i < gsf_infile_num_children(root_.get()); ++i) {
        const char* child = gsf_infile_name_by_index(root_.get(), i);
        if (!child) continue;
        // Names are folded to upper case so that lookups do not depend on how the writing program
        // spelled them.
        std::string upper = ascii_upper(child);
        has_substg = has_substg || upper.starts_with(SUBSTG_PREFIX);
        children_.emplace(std::move(upper), i);
    }
    // Office keeps a password-protected DOCX, XLSX or PPTX as an OLE file whose
    // EncryptedPackage stream holds the encrypted package.
    if (children_.contains(ENCRYPTED_PACKAGE_STREAM)) throw PasswordProtectedError(name_);
    if (!has_substg && !children_.contains(PROPERTIES_STREAM))
        throw UnsupportedFormatError("«" + name_ +
                                     "» no es un mensaje de Outlook: el archivo OLE no contiene "
                                     "propiedades de mensaje.");
    const auto properties = stream_named(std::string(PROPERTIES_STREAM));
    // A file with property streams but no table of fixed values is still accepted; its dates can
    // then come only from the Internet headers.
    if (!properties) return;
    // The first tag is at 32 and its value at 40; a tail shorter than 16 bytes is ignored. Read as
    // little-endian, a tag has the id in its high half and the type in its low half: 39 00 after
    // 40 00 gives 0x00390040, the key that fixed() builds for the submit time. A repeated tag
    // keeps its last value.
    for (std::size_t at = PROPERTIES_HEADER; at + PROPERTY_ENTRY <= properties->size(); at += PROPERTY_ENTRY)
        fixed_values_[u32_le(*properties, at)] = u64_le(*properties, at + 8);
}

// The name must already be in upper case, as the index is. Each call opens the child anew and
// returns its whole content.
std::optional<std::string> MsgReader::stream_named(const std::string& upper_name) const {
    const auto found = children_.find(upper_name);
    if (found == children_.end()) return std::nullopt;
    GObjectPtr<GsfInput> child(gsf_infile_child_by_index(root_.get(), found->second));
    if (!child) return std::nullopt;
    return read_all(child.get());
}

std::optional<std::string> MsgReader::stream(std::uint16_t id, std::uint16_t type) const {
    char name[32];
    // Id 0x0037 with type 0x001F gives "__SUBSTG1.0_0037001F", 20 characters that fit the buffer
    // with their NUL. The prefix must stay the same as SUBSTG_PREFIX, and the digits in upper
    // case.
    std::snprintf(name, sizeof name, "__SUBSTG1.0_%04X%04X", static_cast<unsigned>(id),
                  static_cast<unsigned>(type));
    return stream_named(name);
}

std::optional<std::uint64_t> MsgReader::fixed(std::uint16_t id, std::uint16_t type) const {
    const auto found = fixed_values_.find((static_cast<std::uint32_t>(id) << 16) | type);
    if (found == fixed_values_.end()) return std::nullopt;
    return found->second;
}

std::optional<int> MsgReader::long_value(std::uint16_t id) const {
    const auto value = fixed(id, PT_LONG);
    if (!value) return std::nullopt;
    // A PT_LONG fills only the first four bytes of its 8-byte value, so the upper half is cut off.
    return static_cast<int>(static_cast<std::uint32_t>(*value));
}

// 8-bit strings are in the message's code page; a code page iconv does not know
// degrades to the usual guess instead of losing the text.
std::optional<std::string> MsgReader::in_codepage(std::string_view bytes,
                                                  std::optional<int> first_choice) const {
    const int codepage = first_choice.value_or(MSG_DEFAULT_CODEPAGE);
    if (auto text = decode_codepage(bytes, codepage)) return text;
    // This last step gives a text for any bytes, so the result is never absent and callers may
    // dereference it directly.
    return decode_utf8_or_1252(bytes);
}

// 8-bit MAPI strings are read as Outlook reads them: in the message's own code page,
// else in that of its locale, else in the Windows family of the code page it was sent
// in, else in 1252. A code page iconv cannot open gives way to the next choice.
std::string MsgReader::ansi_text(std::string_view bytes) const {
    // Absent both when there is no code page to try and when decoding fails, so each step below
    // simply falls through to the next.
    const auto usable = [&](std::optional<int> codepage) {
        return codepage ? decode_codepage(bytes, *codepage) : std::nullopt;
    };
    if (auto text = usable(long_value(PR_MESSAGE_CODEPAGE))) return *text;
    auto locale = long_value(PR_MESSAGE_LOCALE_ID);
    // The message's own locale goes first; the second property is read only when that one is
    // missing.
    if (!locale) locale = long_value(PR_LOCALE_ID);
    if (auto text = usable(locale ? locale_codepage(static_cast<std::uint32_t>(*locale)) : std::nullopt))
        return *text;
    if (const auto internet = long_value(PR_INTERNET_CPID)) {
        // EUC-JP messages keep their strings in 932 as well, unless the bytes say otherwise.
        if (is_euc_jp(*internet)) {
            // 932 is accepted only if every byte decodes, since EUC-JP bytes read that way could
            // come out as wrong characters; EUC-JP is tried next.
            if (auto text = decoded_whole(bytes, 932)) return *text;
            if (auto text = decode_charset(bytes, "EUC-JP")) return *text;
        }
        if (auto text = usable(windows_family(*internet))) return *text;
    }
    return *in_codepage(bytes, MSG_DEFAULT_CODEPAGE);
}

std::optional<std::string> MsgReader::text(std::uint16_t id) const {
    // The UTF-16 stream wins whenever it exists, as it needs no guess about the code page. NULs
    // are stripped after decoding, when each is a single byte.
    if (const auto wide = stream(id, PT_UNICODE))
        return strip_trailing_nuls(decode_charset(*wide, "UTF-16LE").value_or(""));
    const auto narrow = stream(id, PT_STRING8);
    if (!narrow) return std::nullopt;
    return strip_trailing_nuls(ansi_text(*narrow));
}

std::optional<std::string> MsgReader::subject() const { return text(PR_SUBJECT); }

std::optional<std::string> MsgReader::sender() const {
    const auto name = non_blank(text(PR_SENDER_NAME));
    auto address = non_blank(text(PR_SENDER_SMTP_ADDRESS));
    if (!address) {
        const auto type = non_blank(text(PR_SENDER_ADDRTYPE));
        // An address of another type, such as an Exchange directory path, is not a mail address,
        // so the sender is then shown by name alone.
        if (type && ascii_upper(*type) == "SMTP") address = non_blank(text(PR_SENDER_EMAIL_ADDRESS));
    }
    // When name and address are the same, the address appears once. With only one of them that one
    // is returned, and with neither the result is absent.
    if (name && address && *name != *address) return *name + " <" + *address + ">";
    if (address) return address;
    return name;
}

std::optional<DateTime> MsgReader::date() const {
    // Sending time comes before delivery time. Zero ticks count as unset; otherwise they would
    // show as a date in 1601.
    for (const std::uint16_t id : {PR_CLIENT_SUBMIT_TIME, PR_MESSAGE_DELIVERY_TIME})
        if (const auto ticks = fixed(id, PT_SYSTIME); ticks && *ticks != 0)
            return filetime_to_datetime(*ticks);
    // Messages saved from elsewhere may keep their date only in the Internet headers
    // they arrived with; a message never sent has at least its creation time.
    if (const auto headers = text(PR_TRANSPORT_MESSAGE_HEADERS))
        if (auto sent = header_date(*headers)) return sent;
    // Creation comes last because it may be the time of a saved copy, not of the sending.
    if (const auto ticks = fixed(PR_CREATION_TIME, PT_SYSTIME); ticks && *ticks != 0)
        return filetime_to_datetime(*ticks);
    return std::nullopt;
}

std::optional<std::string> MsgReader::body() const { return text(PR_BODY); }

std::optional<std::string> MsgReader::html_body() const {
    const auto bytes = stream(PR_HTML, PT_BINARY);
    // Without a binary stream the HTML may still be stored as a string property, which text()
    // decodes.
    if (!bytes) return text(PR_HTML);
    // Valid UTF-8 is taken as such before the declared code pages are looked at; plain ASCII
    // passes here too, with the same result.
    if (is_valid_utf8(*bytes)) return strip_trailing_nuls(*bytes);
    // The order is the reverse of ansi_text(): the HTML is in the encoding it was sent in, so the
    // Internet code page goes before the one for 8-bit properties.
    auto codepage = long_value(PR_INTERNET_CPID);
    if (!codepage) codepage = long_value(PR_MESSAGE_CODEPAGE);
    return strip_trailing_nuls(*in_codepage(*bytes, codepage));
}

std::optional<std::string> MsgReader::rtf_body() const {
    const auto data = stream(PR_RTF_COMPRESSED, PT_BINARY);
    if (!data) return std::nullopt;
    // No RTF stream gives an absent body, while a damaged one fails, with the file name added to
    // the decompressor's message.
    try {
        return decompress_rtf(*data);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("El cuerpo RTF comprimido de «" + name_ + "» está dañado: " + e.what());
    }
}

}  // namespace tolvane
