// Mail messages: the interface of the mail engine (GMime for Internet messages, libgsf
// for Outlook's compound files), which lives in a shared object of its own.
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/text.h"

namespace tolvane {

// What an Internet message (.eml) says: its header texts decoded, and the first text
// part that is not an attachment, plain text before HTML, decoded to UTF-8.
struct EmlMessage {
    std::optional<std::string> subject, from, to, date;
    enum class BodyKind { none, plain, html };
    BodyKind body_kind = BodyKind::none;
    std::string body;
};

// One open Outlook message (.msg).
class MsgMessage {
public:
    virtual ~MsgMessage() = default;
    virtual std::optional<std::string> subject() const = 0;
    // "Name <address>" with the SMTP address; either half alone when the other is missing.
    virtual std::optional<std::string> sender() const = 0;
    // Submit time, else delivery time (UTC); else the Date: line of the transport
    // headers, with its offset; else the creation time (UTC).
    virtual std::optional<DateTime> date() const = 0;
    virtual std::optional<std::string> body() const = 0;
    // Binary bodies are UTF-8 when valid as such, else in the message's Internet code page.
    virtual std::optional<std::string> html_body() const = 0;
    // The decompressed RTF body; raises an error when it is damaged.
    virtual std::optional<std::string> rtf_body() const = 0;
};

class MailEngine {
public:
    virtual ~MailEngine() = default;
    // The message in `bytes`; fails with NotAMessageError naming the file `name`.
    virtual EmlMessage read_eml(const std::string& bytes, const std::string& name) = 0;
    // Fails with a message naming the file when it is not an OLE compound file or holds
    // no Outlook message, and with PasswordProtectedError for an encrypted Office document.
    virtual std::unique_ptr<MsgMessage> open_msg(const std::filesystem::path& path) = 0;
};

// The engine the conversions use, loaded with its shared object on the first call.
MailEngine& mail_engine();

}  // namespace tolvane
