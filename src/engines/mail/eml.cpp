// Internet messages (.eml) parsed by GMime: header texts and the text body.
#include <gmime/gmime.h>
#include <optional>
#include <string>

#include "core/errors.h"
#include "core/readers/gobject_ptr.h"
#include "core/text.h"
#include "engines/mail/glib_diagnostics.h"
#include "engines/mail/mail_reader.h"
#include "engines/mail/mime_words.h"

namespace tolvane {

namespace {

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

}  // namespace

EmlMessage MailReader::read_eml(const std::string& bytes, const std::string& name) {
    const auto message = parse_message(bytes, name);
    GMimeObject* headers = GMIME_OBJECT(message.get());
    EmlMessage read;
    read.subject = header_text(headers, "Subject");
    read.from = address_text(headers, "From");
    read.to = address_text(headers, "To");
    read.date = header_text(headers, "Date");
    GMimeObject* top = g_mime_message_get_mime_part(message.get());
    if (GMimePart* plain = find_text_part(top, "plain")) {
        read.body_kind = EmlMessage::BodyKind::plain;
        read.body = part_text(plain);
    } else if (GMimePart* html = find_text_part(top, "html")) {
        read.body_kind = EmlMessage::BodyKind::html;
        read.body = part_text(html);
    }
    return read;
}

}  // namespace tolvane
