// A read-only ZIP archive over libzip: member names, one member's bytes, and a
// distinction between "not a valid archive" and other failures.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct zip;
struct zip_file;

namespace tolvane {

// The archive's structure cannot be read: no central directory, inconsistent
// records, a wrong checksum.
class ZipInvalidError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ZipArchive {
public:
    explicit ZipArchive(const std::filesystem::path& path);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    std::size_t size() const;
    // Raw member name as stored, in central-directory order.
    std::string name(std::size_t index) const;
    std::vector<std::string> names() const;
    // The name as the format prescribes: UTF-8 when the member is flagged so
    // (general-purpose bit 11), code page 437 otherwise.
    std::string decoded_name(std::size_t index) const;
    // The member's decompressed bytes, at most `limit` of them; absent when no member
    // has that exact name.
    std::optional<std::string> read(const std::string& name,
                                    std::size_t limit = static_cast<std::size_t>(-1)) const;
    std::string read(std::size_t index, std::size_t limit = static_cast<std::size_t>(-1)) const;

private:
    friend class ZipMemberStream;
    ::zip* za_ = nullptr;
};

// One member read in chunks, for parsers that must not hold a large member whole.
// The archive must outlive the stream.
class ZipMemberStream {
public:
    // Raises std::runtime_error when no member has that exact name.
    ZipMemberStream(const ZipArchive& archive, const std::string& name);
    ~ZipMemberStream();
    ZipMemberStream(const ZipMemberStream&) = delete;
    ZipMemberStream& operator=(const ZipMemberStream&) = delete;

    // Up to `size` further decompressed bytes into `buf`; 0 at the end of the member.
    std::size_t read(char* buf, std::size_t size);

private:
    ::zip_file* file_ = nullptr;
};

}  // namespace tolvane
