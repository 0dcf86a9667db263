// A small RAII wrapper over PCRE2 (UTF mode, Unicode properties).
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

class Regex {
public:
    enum Flags : std::uint32_t {
        none = 0,
        caseless = 1u << 0,
        multiline = 1u << 1,
        dotall = 1u << 2,
    };
    struct Match {
        std::size_t begin = 0, end = 0;
        // Groups that did not take part are empty optionals.
        std::vector<std::optional<std::string_view>> groups;
    };

    explicit Regex(std::string_view pattern, std::uint32_t flags = none);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    std::optional<Match> search(std::string_view subject, std::size_t start = 0) const;
    bool contains(std::string_view subject) const { return search(subject).has_value(); }
    // Replaces every match by `replacement` (PCRE2 substitution syntax, $1 etc.).
    std::string replace_all(std::string_view subject, std::string_view replacement) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tolvane
