// Compiles a pattern once, then runs searches and substitutions on it through PCRE2's C interface,
// turning its error codes into exceptions. The compiled code lives in Impl as long as the Regex
// owns it; match state is made afresh for each search, so const calls change nothing they share.
// The width must be defined before pcre2.h is included, since it selects the 8-bit functions and
// types.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "core/regex.h"

#include <pcre2.h>
#include <stdexcept>

namespace tolvane {

namespace {

std::string pcre2_message(int code) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(code, buf, sizeof buf);
    return reinterpret_cast<const char*>(buf);
}

// Frees the match block however search() ends, its throws included.
struct MatchData {
    pcre2_match_data* md;
    explicit MatchData(const pcre2_code* code) : md(pcre2_match_data_create_from_pattern(code, nullptr)) {
        if (!md) throw std::bad_alloc();
    }
    ~MatchData() { pcre2_match_data_free(md); }
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
};

}  // namespace

struct Regex::Impl {
    pcre2_code* code = nullptr;
    ~Impl() { pcre2_code_free(code); }
};

Regex::Regex(std::string_view pattern, std::uint32_t flags) : impl_(std::make_unique<Impl>()) {
    // PCRE2_MATCH_INVALID_UTF lets a subject hold malformed UTF-8: those bytes never match,
    // instead of making the call fail.
    std::uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (flags & caseless) options |= PCRE2_CASELESS;
    if (flags & multiline) options |= PCRE2_MULTILINE;
    if (flags & dotall) options |= PCRE2_DOTALL;
    int err = 0;
    PCRE2_SIZE offset = 0;
    impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &err,
                                &offset, nullptr);
    if (!impl_->code)
        throw std::invalid_argument("bad pattern at " + std::to_string(offset) + ": " + pcre2_message(err));
    // The result is ignored because matching falls back to the interpreter when there is no JIT
    // code.
    pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE);  // optional speed-up
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::optional<Regex::Match> Regex::search(std::string_view subject, std::size_t start) const {
    MatchData data(impl_->code);
    const int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                               start, 0, data.md, nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    if (rc < 0) throw std::runtime_error("regex: " + pcre2_message(rc));
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.md);
    Match m;
    m.begin = ov[0];
    m.end = ov[1];
    const std::uint32_t pairs = pcre2_get_ovector_count(data.md);
    for (std::uint32_t g = 1; g < pairs; ++g) {
        // rc is one more than the highest group that matched: (a)|(b)|(c) on "b" gives 3, so group
        // 1 is unset and group 3 lies past rc. The views point into subject, which must outlive
        // the Match.
        if (ov[2 * g] == PCRE2_UNSET || static_cast<int>(g) >= rc)
            m.groups.emplace_back();
        else
            m.groups.emplace_back(subject.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]));
    }
    return m;
}

std::string Regex::replace_all(std::string_view subject, std::string_view replacement) const {
    std::string out(subject.size() + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        PCRE2_SIZE out_len = out.size();
        const int rc =
            pcre2_substitute(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0,
                             PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, nullptr, nullptr,
                             reinterpret_cast<PCRE2_SPTR>(replacement.data()), replacement.size(),
                             reinterpret_cast<PCRE2_UCHAR*>(out.data()), &out_len);
        // The overflow option makes out_len the length needed, closing NUL included, so the second
        // attempt has room.
        if (rc == PCRE2_ERROR_NOMEMORY) {
            out.resize(out_len);
            continue;
        }
        if (rc < 0) throw std::runtime_error("regex: " + pcre2_message(rc));
        // On success out_len leaves out the NUL, so this cuts the buffer down to the text.
        out.resize(out_len);
        return out;
    }
    throw std::runtime_error("regex: substitution did not fit");
}

}  // namespace tolvane
