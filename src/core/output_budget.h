// What one conversion may produce. A file can be built to repeat itself: one shared
// string referenced by thousands of cells, one picture drawn thousands of times, a style
// that refers to itself. Its Markdown body and the files written beside it are held to a
// bound set by the source's size, as ZIP members are held to theirs, and passing it ends
// the conversion with an error before anything more is written or kept in memory.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace tolvane {

inline constexpr std::uint64_t OUTPUT_MAX_RATIO = 200;
inline constexpr std::uint64_t OUTPUT_FLOOR_BYTES = std::uint64_t{1} << 30;  // 1 GiB

// A conversion produced more than its source's bound.
class OutputTooLargeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The bound for a source of `source_bytes` bytes once uncompressed: OUTPUT_MAX_RATIO
// times as much, and never less than OUTPUT_FLOOR_BYTES.
std::uint64_t output_limit(std::uint64_t source_bytes);

// The source's size once uncompressed: the members of an Office package or e-book as
// the archive declares them (at most what the archive's own bounds let expand), the
// file's size for anything else.
std::uint64_t uncompressed_source_bytes(const std::filesystem::path& path, const std::string& kind);

// The bound of the conversion that runs on this thread while the object lives. A bound
// already in force on the thread (a caller's tighter one) stays in force instead.
class ScopedOutputBudget {
public:
    ScopedOutputBudget(std::string file_name, std::uint64_t limit);
    ~ScopedOutputBudget();
    ScopedOutputBudget(const ScopedOutputBudget&) = delete;
    ScopedOutputBudget& operator=(const ScopedOutputBudget&) = delete;

    struct Budget;

private:
    std::unique_ptr<Budget> installed_;
};

// Counts `bytes` more output of the running conversion; raises OutputTooLargeError when
// they pass its bound. Nothing happens on a thread without a bound.
void count_output(std::uint64_t bytes);
// Raises OutputTooLargeError when a finished body of `bytes` alone passes the bound.
void check_output_size(std::uint64_t bytes);

}  // namespace tolvane
