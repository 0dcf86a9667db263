// Mail messages: Internet messages (.eml) and Outlook messages (.msg), read by the mail
// engine and written as a heading, Spanish header lines and the body.
#include <optional>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/formats/converters.h"
#include "core/gfm/gfm.h"
#include "core/mail_engine.h"
#include "core/paths.h"
#include "core/plugins.h"
#include "core/readers/msg.h"
#include "core/readers/rtf.h"
#include "core/text.h"

namespace tolvane {

namespace {

// Stands in for the body as a part of its own, so a message without one still says so in the
// Markdown.
constexpr const char* NO_BODY = "(Sin cuerpo de mensaje)";

// Empty parts are dropped before joining, so they leave no extra blank lines: "# A", "" and "x"
// give "# A", one blank line, then "x".
std::string join_parts(const std::vector<std::string>& parts) {
    std::vector<std::string> kept;
    for (const auto& part : parts)
        if (!part.empty()) kept.push_back(part);
    return std::string(trim(join(kept, "\n\n")));
}

// An absent or empty value adds no line at all, so a label never stands alone. Each line added
// becomes its own paragraph in join_parts.
void add_header_line(std::vector<std::string>& parts, std::string_view label,
                     const std::optional<std::string>& value) {
    if (value && !value->empty()) parts.push_back(gfm::strong(label) + " " + *value);
}

// Turns an empty string into an absent value, so the result's author and date are either real text
// or not set.
std::optional<std::string> non_empty(std::optional<std::string> value) {
    if (value && value->empty()) return std::nullopt;
    return value;
}

// Mail bodies carry CR LF; the Markdown writer expects lines that end in LF alone.
std::string plain_body(std::string_view text) { return std::string(trim(normalize_newlines(text))); }

// --- MSG ---

std::string rtf_body_markdown(const std::string& rtf) {
    // HTML recovered from the RTF goes through the same writer as other HTML bodies; plain text
    // extraction is the fallback when there is none.
    if (const auto html = html_from_rtf(rtf)) return _html_to_markdown(*html).body;
    return plain_body(rtf_to_text(rtf));
}

// Plain text first, then HTML; many Outlook messages keep their body only as
// compressed RTF, read when neither of the others gives any text.
std::string msg_body(const MsgMessage& reader) {
    std::string body = plain_body(reader.body().value_or(""));
    if (!body.empty()) return body;
    // Markup that isn't blank can still convert to nothing, for example tags with no text in them,
    // so the body is tested again before the RTF is tried.
    if (const auto html = reader.html_body(); html && !is_blank(*html)) body = _html_to_markdown(*html).body;
    if (!body.empty()) return body;
    if (const auto rtf = reader.rtf_body()) body = rtf_body_markdown(*rtf);
    return body.empty() ? NO_BODY : body;
}

std::string eml_body(const EmlMessage& message) {
    switch (message.body_kind) {
        case EmlMessage::BodyKind::plain: return plain_body(message.body);
        case EmlMessage::BodyKind::html: return _html_to_markdown(message.body).body;
        case EmlMessage::BodyKind::none: break;
    }
    return NO_BODY;
}

}  // namespace

// The cast is unchecked: what load_plugin returns for MAIL_PLUGIN must point to a MailEngine.
MailEngine& mail_engine() { return *static_cast<MailEngine*>(load_plugin(MAIL_PLUGIN)); }

ConversionResult _convert_eml(const fs::path& path, const fs::path&, std::string_view,
                              const ProgressCallback& progress) {
    _report(progress, "Convirtiendo EML…");
    const std::string name = file_name_utf8(path);
    const std::string stem = split_ext(name).stem;
    // No exception is caught here: a NotAMessageError has to reach run_converter, which may then
    // convert the file as plain text.
    const EmlMessage message = mail_engine().read_eml(read_file_bytes(path), name);
    const auto& subject = message.subject;
    const auto& from = message.from;
    const auto& date = message.date;

    std::vector<std::string> parts;
    parts.push_back(heading(1, subject && !subject->empty() ? *subject : stem));
    add_header_line(parts, "De:", from);
    add_header_line(parts, "Para:", message.to);
    add_header_line(parts, "Fecha:", date);
    parts.push_back(eml_body(message));

    ConversionResult result;
    result.markdown_body = join_parts(parts);
    // A subject that is present but empty passes through as an empty title; convert_detected then
    // puts the file's stem there, which matches the heading above.
    result.title = subject.value_or(stem);
    result.author = non_empty(from);
    result.date = non_empty(date);
    return result;
}

ConversionResult _convert_msg(const fs::path& path, const fs::path&, std::string_view,
                              const ProgressCallback& progress) {
    _report(progress, "Convirtiendo MSG…");
    const auto opened = mail_engine().open_msg(path);
    // Only a reference into what `opened` holds, so `opened` must stay in scope until msg_body has
    // run.
    const MsgMessage& reader = *opened;
    std::string subject(trim(reader.subject().value_or("")));
    // The subject was trimmed first, so one made only of spaces also falls back to the file's
    // stem, for both heading and title.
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
