// Legacy character sets and Windows code pages to UTF-8 through iconv. Every call to
// iconv goes through Iconv, which says what happens to bytes that cannot be decoded:
// dropped, or replaced by U+FFFD, so that a damaged byte never fails the whole text.
#pragma once
#include <iconv.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace tolvane {

enum class InvalidBytes { drop, replace };  // one U+FFFD per byte skipped

// An open converter to UTF-8; closed when it goes out of scope.
class Iconv {
public:
    // From a charset as iconv names it ("WINDOWS-1252", "CP932"…).
    static Iconv from_charset(const char* charset);
    // From a Windows code page number, as the OLE formats store it.
    static Iconv from_codepage(int codepage);

    bool ok() const { return cd_ != nullptr; }
    // Appends `bytes` decoded to `out`; the converter must be ok().
    void to_utf8(std::string_view bytes, InvalidBytes policy, std::string& out);

private:
    struct Close {
        void operator()(iconv_t cd) const { iconv_close(cd); }
    };
    explicit Iconv(iconv_t cd);
    std::unique_ptr<std::remove_pointer_t<iconv_t>, Close> cd_;
};

// `bytes` in the charset that iconv knows as `charset`; absent when iconv does not
// know it. Undecodable bytes are replaced.
std::optional<std::string> decode_charset(std::string_view bytes, const char* charset);
// `bytes` in a Windows code page (1252, 1251, 932, 65001…); absent for an unknown one.
std::optional<std::string> decode_codepage(std::string_view bytes, int codepage);
// Text of unknown or unusable encoding: UTF-8 when it is valid UTF-8, else Windows-1252.
std::string decode_utf8_or_1252(std::string_view bytes);

}  // namespace tolvane
