// A read-only ZIP archive over minizip: member names, one member's bytes, and a
// distinction between "not a valid archive" and other failures. Every read is held to
// bounds on decompressed size so that a decompression bomb ends in an error, not in an
// exhausted memory or disk.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tolvane {

// The archive's structure cannot be read: no central directory, inconsistent
// records, a wrong checksum.
class ZipInvalidError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Generous for real documents: the largest office part or e-book chapter is far below
// them, and text compresses some 10:1, rarely past 100:1.
inline constexpr std::uint64_t ZIP_MEMBER_MAX_BYTES = std::uint64_t{1} << 30;   // 1 GiB
inline constexpr std::uint64_t ZIP_ARCHIVE_MAX_BYTES = std::uint64_t{8} << 30;  // all reads
inline constexpr std::uint64_t ZIP_MAX_RATIO = 200;
// Below this many bytes a member may expand at any ratio.
inline constexpr std::uint64_t ZIP_RATIO_FLOOR = std::uint64_t{64} << 20;  // 64 MiB

// A member or the archive decompresses past one of the bounds above.
class ZipBombError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class MemberMeter;
class MemberReader;

class ZipArchive {
public:
    explicit ZipArchive(const std::filesystem::path& path);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // The archive's file name, for messages.
    const std::string& file_name() const { return file_name_; }
    std::size_t size() const;
    // Raw member name as stored, in central-directory order.
    std::string name(std::size_t index) const;
    std::vector<std::string> names() const;
    // The name as the format prescribes: UTF-8 when the member is flagged so
    // (general-purpose bit 11), code page 437 otherwise.
    std::string decoded_name(std::size_t index) const;
    // The members' decompressed sizes as the archive declares them, added up.
    std::uint64_t declared_bytes() const;
    // Whether the member can only be read with a password. Reading such a member
    // raises PasswordProtectedError naming the archive.
    bool encrypted(std::size_t index) const;
    // The member's decompressed bytes, at most `limit` of them; absent when no member
    // has that exact name. Raises ZipBombError when a member read whole declares or
    // produces more than ZIP_MEMBER_MAX_BYTES, expands past ZIP_MAX_RATIO, or when this
    // archive's reads together pass ZIP_ARCHIVE_MAX_BYTES.
    std::optional<std::string> read(const std::string& name,
                                    std::size_t limit = static_cast<std::size_t>(-1)) const;
    std::string read(std::size_t index, std::size_t limit = static_cast<std::size_t>(-1)) const;

    // Writes a member's bytes to `target` in chunks, under the same bounds as read().
    void extract(std::size_t index, const std::filesystem::path& target) const;

private:
    friend class ZipMemberStream;
    friend class MemberMeter;
    friend class MemberReader;

    // One member as the central directory describes it.
    struct Entry {
        std::string name;   // as stored, or as its Unicode path field gives it
        bool utf8 = false;  // the name is known to be UTF-8
        std::uint16_t flags = 0;
        std::uint16_t method = 0;
        std::uint32_t crc = 0;
        std::uint64_t packed = 0;                 // compressed size
        std::uint64_t size = 0;                   // decompressed size
        std::uint64_t record_at = 0, number = 0;  // where minizip finds it again
        bool zip64_sizes = false;                 // from a Zip64 field, which minizip misreads
        std::uint64_t local_shift = 0;            // how far past minizip's idea the local header lies
    };
    class Unzip;  // the archive file as minizip has it open

    void index_members();
    const Entry& entry(std::size_t index) const;
    std::optional<std::size_t> find(const std::string& name) const;
    std::optional<std::string> inflate_whole(std::size_t index, std::size_t limit) const;

    std::filesystem::path path_;
    std::string file_name_;  // for messages
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> by_name_;  // the first member of each name
    std::unique_ptr<Unzip> unzip_;                          // for whole reads; each stream opens its own
    mutable std::uint64_t expanded_ = 0;                    // decompressed bytes of every read so far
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
    std::unique_ptr<ZipArchive::Unzip> unzip_;
    std::unique_ptr<MemberMeter> meter_;
    std::unique_ptr<MemberReader> reader_;
};

// One member decompressed ahead on a thread of its own, so that a parser reads one
// chunk while the next is inflated. A few chunks at most wait, so memory stays flat
// however large the member. The archive must outlive the stream and must not be read
// elsewhere meanwhile.
class ZipMemberReadAhead {
public:
    // Raises std::runtime_error when no member has that exact name.
    ZipMemberReadAhead(const ZipArchive& archive, const std::string& name);
    ~ZipMemberReadAhead();

    // The next decompressed bytes, valid until the next call; empty at the end of the
    // member. A read failure is raised here, after the bytes read before it.
    std::string_view next();

private:
    void inflate_ahead();

    ZipMemberStream stream_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> ready_;
    std::vector<std::string> spare_;  // chunks handed back, reused
    std::string current_;
    bool finished_ = false;
    bool cancelled_ = false;
    std::exception_ptr error_;
    std::thread thread_;  // started last, once the rest is built
};

}  // namespace tolvane
