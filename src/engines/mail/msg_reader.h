// Outlook message (.msg) files: the MAPI properties of the message read from its OLE
// compound file through libgsf.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/mail_engine.h"
#include "core/readers/gobject_ptr.h"

typedef struct _GsfInfile GsfInfile;

namespace tolvane {

// One open message. Opening fails with a message naming the file when the file is not
// an OLE compound file or holds no Outlook message, and with PasswordProtectedError for
// an encrypted Office document; the file is closed on destruction.
class MsgReader : public MsgMessage {
public:
    explicit MsgReader(const std::filesystem::path& path);

    std::optional<std::string> subject() const override;
    // "Name <address>" with the SMTP address; either half alone when the other is missing.
    std::optional<std::string> sender() const override;
    // Submit time, else delivery time (UTC); else the Date: line of the transport
    // headers, with its offset; else the creation time (UTC).
    std::optional<DateTime> date() const override;
    std::optional<std::string> body() const override;
    // Binary bodies are UTF-8 when valid as such, else in the message's Internet code page.
    std::optional<std::string> html_body() const override;
    // The decompressed RTF body; raises an error when it is damaged.
    std::optional<std::string> rtf_body() const override;

private:
    std::optional<std::string> stream_named(const std::string& upper_name) const;
    std::optional<std::string> stream(std::uint16_t id, std::uint16_t type) const;
    std::optional<std::string> text(std::uint16_t id) const;
    std::optional<std::uint64_t> fixed(std::uint16_t id, std::uint16_t type) const;
    std::optional<int> long_value(std::uint16_t id) const;
    std::optional<std::string> in_codepage(std::string_view bytes, std::optional<int> first_choice) const;
    std::string ansi_text(std::string_view bytes) const;

    std::string name_;
    GObjectPtr<GsfInfile> root_;
    std::map<std::string, int, std::less<>> children_;     // stream name -> index
    std::map<std::uint32_t, std::uint64_t> fixed_values_;  // property tag -> value
};

}  // namespace tolvane
