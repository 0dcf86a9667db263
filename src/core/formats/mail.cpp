// Mail messages: Internet messages (.eml) parsed by GMime and Outlook messages (.msg)
// read by our MSG reader, both written as a heading, Spanish header lines and the body.
#include <gmime/gmime.h>
#include <optional>
#include <string>
#include <vector>

#include "core/diagnostics.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/formats/converters.h"
#include "core/gfm/gfm.h"
#include "core/paths.h"
#include "core/readers/gobject_ptr.h"
#include "core/readers/mime_words.h"
#include "core/readers/msg.h"
#include "core/readers/rtf.h"
#include "core/text.h"

namespace tolvane {

namespace {

constexpr const char* NO_BODY = "(Sin cuerpo de mensaje)";

std::string join_parts(const std::vector<std::string>& parts) {
    std::vector<std::string> kept;
    for (const auto& part : parts)
        if (!part.empty()) kept.push_back(part);
    return std::string(trim(join(kept, "\n\n")));
}

void add_header_line(std::vector<std::string>& parts, std::string_view label,
                     const std::optional<std::string>& value) {
    if (value && !value->empty()) parts.push_back(gfm::strong(label) + " " + *value);
}

std::optional<std::string> non_empty(std::optional<std::string> value) {
    if (value && value->empty()) return std::nullopt;
    return value;
}

// Mail bodies carry CR LF; the Markdown writer expects lines that end in LF alone.
std::string plain_body(std::string_view text) { return std::string(trim(normalize_newlines(text))); }

// --- EML ---

// Raw 8-bit headers and unknown charsets read as UTF-8, then as Windows-1252. GMime
// keeps a pointer to the options in every header it parses, so they live for the
// whole process.
GMimeParserOptions* parser_options() {
    static GMimeParserOptions* const options = [] {
        route_library_diagnostics();
        g_mime_init();
        GMimeParserOptions* created = g_mime_parser_options_new();
        const char* fallback[] = {"utf-8", "windows-1252", nullptr};
        g_mime_parser_options_set_fallback_charsets(created, fallback);
        return created;
    }();
    return options;
}

GObjectPtr<GMimeMessage> parse_message(const std::string& bytes, const std::string& name) {
    GMimeParserOptions* options = parser_options();
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
    GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GObjectPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), options));
    if (!message) throw NotAMessageError(name);
    return message;
}

// The header as the message writes it, before GMime's own decoding of encoded words.
std::optional<std::string> raw_header(GMimeObject* object, const char* name) {
    GMimeHeader* header = g_mime_header_list_get_header(g_mime_object_get_header_list(object), name);
    const char* raw = header ? g_mime_header_get_raw_value(header) : nullptr;
    if (!raw) return std::nullopt;
    return std::string(raw);
}

std::optional<std::string> header_text(GMimeObject* object, const char* name) {
    const auto raw = raw_header(object, name);
    if (!raw) return std::nullopt;
    return std::string(trim(decode_header_text(*raw)));
}

// Address headers read as their addresses written out again, decoded; a header that
// holds no parsable address keeps its own decoded text. GMime parses the addresses
// once each run of encoded words is one word it decodes whole.
std::optional<std::string> address_text(GMimeObject* object, const char* name) {
    const auto raw = raw_header(object, name);
    if (!raw) return std::nullopt;
    std::string text(trim(decode_header_text(*raw)));
    GObjectPtr<InternetAddressList> list(
        internet_address_list_parse(parser_options(), merge_encoded_words(*raw).c_str()));
    if (!list || internet_address_list_length(list.get()) == 0) return text;
    char* formatted = internet_address_list_to_string(list.get(), nullptr, FALSE);
    std::string result = formatted ? decode_utf8(formatted, Utf8Errors::replace) : "";
    g_free(formatted);
    return is_blank(result) ? text : std::string(trim(result));
}

bool is_attachment(GMimeObject* object) {
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(object);
    return disposition && g_mime_content_disposition_is_attachment(disposition);
}

// Depth-first, in document order; attached messages are not entered.
GMimePart* find_text_part(GMimeObject* object, const char* subtype) {
    if (!object || is_attachment(object)) return nullptr;
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
            if (GMimePart* found = find_text_part(g_mime_multipart_get_part(multipart, i), subtype))
                return found;
        return nullptr;
    }
    if (!GMIME_IS_PART(object)) return nullptr;
    GMimeContentType* type = g_mime_object_get_content_type(object);
    return type && g_mime_content_type_is_type(type, "text", subtype) ? GMIME_PART(object) : nullptr;
}

std::string part_text(GMimePart* part) {
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content) return "";
    GObjectPtr<GMimeStream> sink(g_mime_stream_mem_new());
    if (g_mime_data_wrapper_write_to_stream(content, sink.get()) < 0)
        throw std::runtime_error("No se pudo decodificar el cuerpo del mensaje.");
    const GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(sink.get()));
    const std::string_view raw(reinterpret_cast<const char*>(bytes->data), bytes->len);
    return decode_mime_charset(raw, g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset"));
}

std::string eml_body(GMimeMessage* message) {
    GMimeObject* top = g_mime_message_get_mime_part(message);
    if (GMimePart* plain = find_text_part(top, "plain")) return plain_body(part_text(plain));
    if (GMimePart* html = find_text_part(top, "html")) return _html_to_markdown(part_text(html)).body;
    return NO_BODY;
}

// --- MSG ---

std::string rtf_body_markdown(const std::string& rtf) {
    if (const auto html = html_from_rtf(rtf)) return _html_to_markdown(*html).body;
    return plain_body(rtf_to_text(rtf));
}

// Plain text first, then HTML; many Outlook messages keep their body only as
// compressed RTF, read when neither of the others gives any text.
std::string msg_body(const MsgReader& reader) {
    std::string body = plain_body(reader.body().value_or(""));
    if (!body.empty()) return body;
    if (const auto html = reader.html_body(); html && !is_blank(*html)) body = _html_to_markdown(*html).body;
    if (!body.empty()) return body;
    if (const auto rtf = reader.rtf_body()) body = rtf_body_markdown(*rtf);
    return body.empty() ? NO_BODY : body;
}

}  // namespace

ConversionResult _convert_eml(const fs::path& path, const fs::path&, std::string_view,
                              const ProgressCallback& progress) {
    _report(progress, "Convirtiendo EML…");
    const std::string name = file_name_utf8(path);
    const std::string stem = split_ext(name).stem;
    const auto message = parse_message(read_file_bytes(path), name);
    GMimeObject* headers = GMIME_OBJECT(message.get());
    const auto subject = header_text(headers, "Subject");
    const auto from = address_text(headers, "From");
    const auto to = address_text(headers, "To");
    const auto date = header_text(headers, "Date");

    std::vector<std::string> parts;
    parts.push_back(heading(1, subject && !subject->empty() ? *subject : stem));
    add_header_line(parts, "De:", from);
    add_header_line(parts, "Para:", to);
    add_header_line(parts, "Fecha:", date);
    parts.push_back(eml_body(message.get()));

    ConversionResult result;
    result.markdown_body = join_parts(parts);
    result.title = subject.value_or(stem);
    result.author = non_empty(from);
    result.date = non_empty(date);
    return result;
}

ConversionResult _convert_msg(const fs::path& path, const fs::path&, std::string_view,
                              const ProgressCallback& progress) {
    _report(progress, "Convirtiendo MSG…");
    const MsgReader reader(path);
    std::string subject(trim(reader.subject().value_or("")));
    if (subject.empty()) subject = split_ext(file_name_utf8(path)).stem;
    const auto sender = reader.sender();
    const auto when = reader.date();
    const std::optional<std::string> date =
        when ? std::optional<std::string>(format_datetime(*when)) : std::nullopt;

    std::vector<std::string> parts;
    parts.push_back(heading(1, subject));
    add_header_line(parts, "De:", sender);
    add_header_line(parts, "Fecha:", date);
    parts.push_back(msg_body(reader));

    ConversionResult result;
    result.markdown_body = join_parts(parts);
    result.title = subject;
    result.author = non_empty(sender);
    result.date = date;
    return result;
}

}  // namespace tolvane
