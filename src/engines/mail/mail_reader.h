// The mail engine's shared object: Internet messages through GMime and Outlook
// messages through libgsf.
#pragma once
#include "core/mail_engine.h"

namespace tolvane {

class MailReader : public MailEngine {
public:
    EmlMessage read_eml(const std::string& bytes, const std::string& name) override;
    std::unique_ptr<MsgMessage> open_msg(const std::filesystem::path& path) override;
};

}  // namespace tolvane
