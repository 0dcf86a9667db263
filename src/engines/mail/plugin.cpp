// The entry of the mail engine's shared object.
#include "core/plugins.h"
#include "engines/mail/mail_reader.h"
#include "engines/mail/msg_reader.h"

namespace tolvane {

std::unique_ptr<MsgMessage> MailReader::open_msg(const std::filesystem::path& path) {
    return std::make_unique<MsgReader>(path);
}

}  // namespace tolvane

TOLVANE_PLUGIN_EXPORT void* TOLVANE_PLUGIN_ENTRY() {
    static tolvane::MailReader engine;
    return static_cast<tolvane::MailEngine*>(&engine);
}
