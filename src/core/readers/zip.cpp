#include "core/readers/zip.h"

#include <zip.h>

#include <algorithm>
#include <fstream>
#include <libdeflate.h>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/file_io.h"
#include "core/paths.h"

namespace tolvane {

namespace {

bool is_structure_error(int code) {
    // Damaged compressed data is a damaged archive too, not a reader failure.
    return code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS || code == ZIP_ER_CRC || code == ZIP_ER_EOF ||
           code == ZIP_ER_ZLIB || code == ZIP_ER_COMPRESSED_DATA;
}

// The archive, and the member when there is one, as a message names them.
std::string place(const std::string& archive, const std::string& member) {
    if (member.empty()) return "«" + archive + "»";
    return "«" + member + "» de «" + archive + "»";
}

// libzip's failures in our words, naming the archive (and the member); libzip's own
// text stays at the end for diagnosis.
[[noreturn]] void throw_zip_error(zip_error_t* err, const std::string& archive,
                                  const std::string& member = {}, bool owned = false) {
    const int code = zip_error_code_zip(err);
    const std::string detail = " (" + std::string(zip_error_strerror(err)) + ")";
    if (owned) zip_error_fini(err);
    const std::string where = place(archive, member);
    if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP)
        throw PasswordProtectedError(archive);
    if (code == ZIP_ER_COMPNOTSUPP)
        throw std::runtime_error("No se puede leer " + where +
                                 ": está comprimido con un método que no se admite" + detail);
    if (code == ZIP_ER_CRC)
        throw ZipInvalidError("No se puede leer " + where +
                              ": sus datos están dañados, no superan la comprobación CRC" + detail);
    if (is_structure_error(code))
        throw ZipInvalidError("«" + archive + "» no es un ZIP válido o está dañado" + detail);
    throw std::runtime_error("No se pudo leer " + where + detail);
}

std::uint32_t le(std::string_view b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

// Where each member's record begins and the least it must take (its fixed header and its
// compressed bytes), as the central directory says. Empty when the directory is not the
// plain kind (Zip64, or none found): libzip reads those on its own terms.
std::vector<std::pair<std::uint64_t, std::uint64_t>> member_spans(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
    const std::streamoff tail_size = std::min<std::streamoff>(size, 22 + 0xFFFF);
    std::string tail(static_cast<std::size_t>(tail_size), '\0');
    in.seekg(size - tail_size);
    in.read(tail.data(), tail_size);
    const std::size_t end_record = tail.rfind("PK\x05\x06");
    if (!in || end_record == std::string::npos || end_record + 22 > tail.size()) return {};
    const std::uint32_t count = le(tail, end_record + 10, 2), dir_size = le(tail, end_record + 12, 4),
                        dir_at = le(tail, end_record + 16, 4);
    if (count == 0xFFFF || dir_at == 0xFFFFFFFF || std::streamoff{dir_at} + dir_size > size) return {};
    std::string dir(dir_size, '\0');
    in.seekg(dir_at);
    in.read(dir.data(), dir_size);
    if (!in) return {};
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    for (std::size_t at = 0; at + 46 <= dir.size() && dir.compare(at, 4, "PK\x01\x02") == 0;) {
        const std::uint32_t packed = le(dir, at + 20, 4), offset = le(dir, at + 42, 4);
        if (packed == 0xFFFFFFFF || offset == 0xFFFFFFFF) return {};
        spans.emplace_back(offset, std::uint64_t{offset} + 30 + packed);
        at += 46 + le(dir, at + 28, 2) + le(dir, at + 30, 2) + le(dir, at + 32, 2);
    }
    return spans;
}

// One compressed stream claimed by many members expands many times over while the
// archive stays small: the records of an honest archive never overlap.
void refuse_shared_data(const std::filesystem::path& path, const std::string& file_name) {
    auto spans = member_spans(path);
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second)
            throw ZipBombError("«" + file_name +
                               "» parece una bomba de descompresión: varios de sus miembros comparten los "
                               "mismos datos comprimidos");
}

struct ZipFile {
    zip_file_t* f;
    ~ZipFile() { zip_fclose(f); }
};

std::string mebibytes(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

zip_stat_t stat_of(::zip* za, std::size_t index, const std::string& archive) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, index, 0, &st) < 0) throw_zip_error(zip_get_error(za), archive);
    return st;
}

bool is_encrypted(const zip_stat_t& st) {
    return (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
}

}  // namespace

// Holds one member's decompression to the bounds, counting into the archive's total.
class MemberMeter {
public:
    MemberMeter(const ZipArchive& archive, std::size_t index, bool whole)
        : archive_(archive), stat_(stat_of(archive.za_, index, archive.file_name_)) {
        // We hold no password: say so in our words before libzip says it in its own.
        if (is_encrypted(stat_)) throw PasswordProtectedError(archive_.file_name_);
        if (whole && (stat_.valid & ZIP_STAT_SIZE) && stat_.size > ZIP_MEMBER_MAX_BYTES) throw_too_large();
    }

    void count(std::size_t n) {
        produced_ += n;
        archive_.expanded_ += n;
        if (produced_ > ZIP_MEMBER_MAX_BYTES) throw_too_large();
        if (produced_ > ZIP_RATIO_FLOOR && (stat_.valid & ZIP_STAT_COMP_SIZE) &&
            produced_ / ZIP_MAX_RATIO > stat_.comp_size)
            throw ZipBombError("«" + archive_.file_name_ + "» parece una bomba de descompresión: «" +
                               member() + "» se expande más de " + std::to_string(ZIP_MAX_RATIO) +
                               " veces su tamaño comprimido.");
        if (archive_.expanded_ > ZIP_ARCHIVE_MAX_BYTES)
            throw ZipBombError("«" + archive_.file_name_ + "» pasa de " + mebibytes(ZIP_ARCHIVE_MAX_BYTES) +
                               " al descomprimirlo; no se lee más para no agotar la memoria ni el disco.");
    }

    std::string member() const { return stat_.name ? stat_.name : "?"; }
    const std::string& archive_name() const { return archive_.file_name_; }

private:
    [[noreturn]] void throw_too_large() const {
        throw ZipBombError("«" + archive_.file_name_ + "» contiene «" + member() +
                           "», que descomprimido pasa de " + mebibytes(ZIP_MEMBER_MAX_BYTES) +
                           "; no se lee para no agotar la memoria ni el disco.");
    }

    const ZipArchive& archive_;
    zip_stat_t stat_;
    std::uint64_t produced_ = 0;
};

namespace {

// Hands the member to `sink` chunk by chunk, `limit` bytes at most.
template <typename Sink>
void read_member(zip_file_t* f, MemberMeter& meter, std::size_t limit, Sink&& sink) {
    ZipFile guard{f};
    std::size_t total = 0;
    char buf[1 << 16];
    while (total < limit) {
        const auto want = std::min<std::size_t>(sizeof buf, limit - total);
        const zip_int64_t got = zip_fread(f, buf, want);
        if (got < 0) throw_zip_error(zip_file_get_error(f), meter.archive_name(), meter.member());
        if (got == 0) break;
        const auto n = static_cast<std::size_t>(got);
        meter.count(n);
        sink(buf, n);
        total += n;
    }
}

}  // namespace

ZipArchive::ZipArchive(const std::filesystem::path& path) : file_name_(file_name_utf8(path)) {
    refuse_shared_data(path, file_name_);
    zip_error_t err;
    zip_error_init(&err);
#ifdef _WIN32
    zip_source_t* src = zip_source_win32w_create(path.c_str(), 0, -1, &err);
#else
    zip_source_t* src = zip_source_file_create(path.c_str(), 0, -1, &err);
#endif
    if (!src) throw_zip_error(&err, file_name_, {}, true);
    za_ = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!za_) {
        zip_source_free(src);
        throw_zip_error(&err, file_name_, {}, true);
    }
    zip_error_fini(&err);
}

ZipArchive::~ZipArchive() {
    if (za_) zip_discard(za_);
}

std::size_t ZipArchive::size() const {
    const zip_int64_t n = zip_get_num_entries(za_, 0);
    return n < 0 ? 0 : static_cast<std::size_t>(n);
}

std::string ZipArchive::name(std::size_t index) const {
    const char* n = zip_get_name(za_, index, ZIP_FL_ENC_RAW);
    if (!n) throw_zip_error(zip_get_error(za_), file_name_);
    return n;
}

std::vector<std::string> ZipArchive::names() const {
    std::vector<std::string> out;
    const std::size_t n = size();
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(name(i));
    return out;
}

std::string ZipArchive::decoded_name(std::size_t index) const {
    const char* n = zip_get_name(za_, index, ZIP_FL_ENC_STRICT);
    if (!n) throw_zip_error(zip_get_error(za_), file_name_);
    return n;
}

std::uint64_t ZipArchive::declared_bytes() const {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < size(); ++i) {
        const zip_stat_t st = stat_of(za_, i, file_name_);
        if (st.valid & ZIP_STAT_SIZE) total += st.size;
    }
    return total;
}

bool ZipArchive::encrypted(std::size_t index) const { return is_encrypted(stat_of(za_, index, file_name_)); }

std::optional<std::string> ZipArchive::read(const std::string& member, std::size_t limit) const {
    const zip_int64_t idx = zip_name_locate(za_, member.c_str(), ZIP_FL_ENC_RAW);
    if (idx < 0) {
        if (zip_error_code_zip(zip_get_error(za_)) == ZIP_ER_NOENT) return std::nullopt;
        throw_zip_error(zip_get_error(za_), file_name_, member);
    }
    return read(static_cast<std::size_t>(idx), limit);
}

namespace {

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// A deflated member whose sizes and checksum the directory gives, inflated in one call
// by libdeflate, which takes about half of zlib's time. Anything unusual (another
// method, a prefix wanted, a member past the ratio floor, data that does not inflate
// to the declared size and checksum) is left to libzip, which reads it or reports it.
std::optional<std::string> inflate_whole(::zip* za, std::size_t index, std::size_t limit) {
    zip_stat_t st;
    zip_stat_init(&st);
    constexpr zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
    if (zip_stat_index(za, index, 0, &st) < 0 || (st.valid & needed) != needed) return std::nullopt;
    if (st.comp_method != ZIP_CM_DEFLATE || st.size > limit || st.size > ZIP_RATIO_FLOOR) return std::nullopt;
    zip_file_t* f = zip_fopen_index(za, index, ZIP_FL_COMPRESSED);
    if (!f) return std::nullopt;
    const ZipFile guard{f};
    std::string packed(st.comp_size, '\0');
    if (zip_fread(f, packed.data(), packed.size()) != static_cast<zip_int64_t>(packed.size()))
        return std::nullopt;
    const std::unique_ptr<libdeflate_decompressor, DecompressorFree> inflater(
        libdeflate_alloc_decompressor());
    if (!inflater) return std::nullopt;
    std::string data(st.size, '\0');
    std::size_t produced = 0;
    if (libdeflate_deflate_decompress(inflater.get(), packed.data(), packed.size(), data.data(), data.size(),
                                      &produced) != LIBDEFLATE_SUCCESS ||
        produced != data.size() || libdeflate_crc32(0, data.data(), data.size()) != st.crc)
        return std::nullopt;
    return data;
}

}  // namespace

std::string ZipArchive::read(std::size_t index, std::size_t limit) const {
    MemberMeter meter(*this, index, limit > ZIP_MEMBER_MAX_BYTES);
    if (auto data = inflate_whole(za_, index, limit)) {
        meter.count(data->size());
        return std::move(*data);
    }
    zip_file_t* f = zip_fopen_index(za_, index, 0);
    if (!f) throw_zip_error(zip_get_error(za_), file_name_, meter.member());
    std::string data;
    read_member(f, meter, limit, [&data](const char* p, std::size_t n) { data.append(p, n); });
    return data;
}

void ZipArchive::extract(std::size_t index, const std::filesystem::path& target) const {
    MemberMeter meter(*this, index, true);
    write_file_replacing(target, [&](std::ostream& out) {
        // Opened here so that the member is closed (by read_member) on every path.
        zip_file_t* f = zip_fopen_index(za_, index, 0);
        if (!f) throw_zip_error(zip_get_error(za_), file_name_, meter.member());
        read_member(f, meter, static_cast<std::size_t>(-1),
                    [&out](const char* p, std::size_t n) { out.write(p, static_cast<std::streamsize>(n)); });
    });
}

ZipMemberStream::ZipMemberStream(const ZipArchive& archive, const std::string& name) {
    const zip_int64_t idx = zip_name_locate(archive.za_, name.c_str(), ZIP_FL_ENC_RAW);
    if (idx < 0) throw_zip_error(zip_get_error(archive.za_), archive.file_name_, name);
    meter_ = std::make_unique<MemberMeter>(archive, static_cast<std::size_t>(idx), true);
    file_ = zip_fopen_index(archive.za_, static_cast<zip_uint64_t>(idx), 0);
    if (!file_) throw_zip_error(zip_get_error(archive.za_), archive.file_name_, name);
}

ZipMemberStream::~ZipMemberStream() {
    if (file_) zip_fclose(file_);
}

std::size_t ZipMemberStream::read(char* buf, std::size_t size) {
    const zip_int64_t got = zip_fread(file_, buf, size);
    if (got < 0) throw_zip_error(zip_file_get_error(file_), meter_->archive_name(), meter_->member());
    meter_->count(static_cast<std::size_t>(got));
    return static_cast<std::size_t>(got);
}

namespace {
constexpr std::size_t AHEAD_CHUNK_BYTES = std::size_t{1} << 18;
constexpr std::size_t AHEAD_CHUNKS = 4;
}  // namespace

ZipMemberReadAhead::ZipMemberReadAhead(const ZipArchive& archive, const std::string& name)
    : stream_(archive, name), thread_([this] { inflate_ahead(); }) {}

ZipMemberReadAhead::~ZipMemberReadAhead() {
    {
        const std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void ZipMemberReadAhead::inflate_ahead() {
    try {
        for (;;) {
            std::string chunk;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return cancelled_ || ready_.size() < AHEAD_CHUNKS; });
                if (cancelled_) return;
                if (!spare_.empty()) {
                    chunk = std::move(spare_.back());
                    spare_.pop_back();
                }
            }
            chunk.resize(AHEAD_CHUNK_BYTES);
            chunk.resize(stream_.read(chunk.data(), chunk.size()));
            const bool end = chunk.empty();
            {
                const std::lock_guard lock(mutex_);
                if (end)
                    finished_ = true;
                else
                    ready_.push_back(std::move(chunk));
            }
            changed_.notify_all();
            if (end) return;
        }
    } catch (...) {
        {
            const std::lock_guard lock(mutex_);
            error_ = std::current_exception();
            finished_ = true;
        }
        changed_.notify_all();
    }
}

std::string_view ZipMemberReadAhead::next() {
    std::unique_lock lock(mutex_);
    if (!current_.empty()) spare_.push_back(std::move(current_));
    current_.clear();
    changed_.wait(lock, [&] { return !ready_.empty() || finished_; });
    if (ready_.empty()) {
        if (error_) std::rethrow_exception(error_);
        return {};
    }
    current_ = std::move(ready_.front());
    ready_.pop_front();
    lock.unlock();
    changed_.notify_all();
    return current_;
}

}  // namespace tolvane
