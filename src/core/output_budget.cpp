/*
 * Holds one conversion's output to a limit through a thread-local pointer to its budget. The
 * outermost ScopedOutputBudget on a thread installs the budget, count_output adds to its running
 * total, and check_output_size compares a single size without adding it. Both return at once on a
 * thread that has no budget.
 */
#include "core/output_budget.h"

#include <algorithm>
#include <system_error>

#include "core/readers/zip.h"

namespace tolvane {

struct ScopedOutputBudget::Budget {
    std::string file_name;
    std::uint64_t limit = 0;
    std::atomic<std::uint64_t> used{0};
};

namespace {

thread_local ScopedOutputBudget::Budget* current = nullptr;

[[noreturn]] void throw_too_large(const std::string& name, std::uint64_t limit) {
    throw OutputTooLargeError("«" + name + "» produciría más de " + std::to_string(limit >> 20) +
                              " MiB de salida, más de " + std::to_string(OUTPUT_MAX_RATIO) +
                              " veces su contenido; se detiene para no agotar la memoria ni el disco.");
}

bool is_package(const std::string& kind) {
    return kind == "docx" || kind == "pptx" || kind == "xlsx" || kind == "odt" || kind == "epub";
}

}  // namespace

std::uint64_t output_limit(std::uint64_t source_bytes) {
    // Saturates, because a wrapped product could give a huge source a tiny limit. Sources up to
    // 5,368,709 bytes get the floor, since 200 times that is still below 1 GiB.
    const std::uint64_t scaled =
        source_bytes > UINT64_MAX / OUTPUT_MAX_RATIO ? UINT64_MAX : source_bytes * OUTPUT_MAX_RATIO;
    return std::max(scaled, OUTPUT_FLOOR_BYTES);
}

std::uint64_t uncompressed_source_bytes(const std::filesystem::path& path, const std::string& kind) {
    std::error_code ec;
    const std::uint64_t file = std::filesystem::file_size(path, ec);
    // A size of 0 makes output_limit return its floor.
    if (ec) return 0;
    if (!is_package(kind)) return file;
    try {
        // Declared sizes cost nothing to inflate; the archive's ratio bound caps them.
        return std::min(ZipArchive(path).declared_bytes(), file * ZIP_MAX_RATIO);
    } catch (const std::exception&) {
        return file;  // the converter will say what is wrong with the archive
    }
}

ScopedOutputBudget::ScopedOutputBudget(std::string file_name, std::uint64_t limit) {
    // Leaves installed_ null, so the inner object's destructor does not clear the outer budget.
    if (current != nullptr) return;
    installed_ = std::make_unique<Budget>();
    installed_->file_name = std::move(file_name);
    installed_->limit = limit;
    current = installed_.get();
}

ScopedOutputBudget::~ScopedOutputBudget() {
    if (installed_) current = nullptr;
}

void count_output(std::uint64_t bytes) {
    if (current == nullptr) return;
    // fetch_add returns the previous total, hence the second addition; landing exactly on the
    // limit passes.
    if (current->used.fetch_add(bytes) + bytes > current->limit)
        throw_too_large(current->file_name, current->limit);
}

void check_output_size(std::uint64_t bytes) {
    if (current != nullptr && bytes > current->limit) throw_too_large(current->file_name, current->limit);
}

}  // namespace tolvane
