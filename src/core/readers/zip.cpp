#include "core/readers/zip.h"

#include <algorithm>
#include <array>
#include <bzlib.h>
#include <cstring>
#include <fstream>
#include <libdeflate.h>
#include <memory>
#include <minizip/unzip.h>
#include <ostream>
#include <utility>
#include <vector>
#include <zlib.h>

#include "core/errors.h"
#include "core/file_io.h"
#include "core/paths.h"
#include "core/readers/iconv_text.h"
#include "core/text.h"

namespace tolvane {

namespace {

constexpr std::uint16_t METHOD_STORED = 0, METHOD_DEFLATED = 8, METHOD_BZIP2 = 12;
constexpr std::uint16_t FLAG_ENCRYPTED = 1, FLAG_UTF8_NAME = 1 << 11;
// A record's 32-bit field holding this defers to the Zip64 field.
constexpr std::uint64_t ZIP64_MARK = 0xFFFFFFFF;

// The archive, and the member when there is one, as a message names them.
std::string place(const std::string& archive, const std::string& member) {
    if (member.empty()) return "«" + archive + "»";
    return "«" + member + "» de «" + archive + "»";
}

// Failures in our words, naming the archive (and the member); the reader's own short
// text stays at the end for diagnosis.
[[noreturn]] void throw_invalid(const std::string& archive, const std::string& detail) {
    throw ZipInvalidError("«" + archive + "» no es un ZIP válido o está dañado (" + detail + ")");
}

[[noreturn]] void throw_crc_error(const std::string& archive, const std::string& member) {
    throw ZipInvalidError("No se puede leer " + place(archive, member) +
                          ": sus datos están dañados, no superan la comprobación CRC (CRC error)");
}

// A minizip or zlib result code. Damaged compressed data is a damaged archive too, not a
// reader failure.
[[noreturn]] void throw_unzip_error(int code, const std::string& archive, const std::string& member) {
    if (code == UNZ_CRCERROR) throw_crc_error(archive, member);
    if (code == UNZ_BADZIPFILE) throw_invalid(archive, "Zip archive inconsistent");
    // The file gives fewer bytes than its records promise only past its end.
    if (code == UNZ_ERRNO) throw_invalid(archive, "Premature end of file");
    if (code == Z_DATA_ERROR || code == Z_STREAM_ERROR || code == Z_BUF_ERROR)
        throw_invalid(archive, std::string("Zlib error: ") + zError(code));
    throw std::runtime_error("No se pudo leer " + place(archive, member) + " (Internal error)");
}

std::uint32_t le(std::string_view b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

using Spans = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// What the end of the file says, read before minizip reads it.
struct ArchiveEnd {
    // An empty file, or one that is nothing but an end record without members, is an
    // archive without members as zip tools read it; minizip does not look for an end
    // record at the very start of a file.
    bool no_members = false;
    // Where each member's record begins and the least it must take (its fixed header and
    // its compressed bytes), as the central directory says. Empty when the directory is
    // not the plain kind (Zip64, or none found): minizip reads those on its own terms.
    Spans spans;
};

Spans member_spans(std::ifstream& in, std::streamoff dir_at, std::uint32_t dir_size) {
    std::string dir(dir_size, '\0');
    in.seekg(dir_at);
    in.read(dir.data(), dir_size);
    if (!in) return {};
    Spans spans;
    for (std::size_t at = 0; at + 46 <= dir.size() && dir.compare(at, 4, "PK\x01\x02") == 0;) {
        const std::uint32_t packed = le(dir, at + 20, 4), offset = le(dir, at + 42, 4);
        if (packed == ZIP64_MARK || offset == ZIP64_MARK) return {};
        spans.emplace_back(offset, std::uint64_t{offset} + 30 + packed);
        at += 46 + le(dir, at + 28, 2) + le(dir, at + 30, 2) + le(dir, at + 32, 2);
    }
    return spans;
}

ArchiveEnd archive_end(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const auto size = static_cast<std::streamoff>(in.tellg());
    if (size == 0) return {true, {}};
    const std::streamoff tail_size = std::min<std::streamoff>(size, 22 + 0xFFFF);
    std::string tail(static_cast<std::size_t>(tail_size), '\0');
    in.seekg(size - tail_size);
    in.read(tail.data(), tail_size);
    const std::size_t end_record = tail.rfind("PK\x05\x06");
    if (!in || end_record == std::string::npos || end_record + 22 > tail.size()) return {};
    const std::uint32_t count = le(tail, end_record + 10, 2), dir_size = le(tail, end_record + 12, 4),
                        dir_at = le(tail, end_record + 16, 4);
    if (count == 0 && size - tail_size + static_cast<std::streamoff>(end_record) == 0) return {true, {}};
    if (count == 0xFFFF || dir_at == ZIP64_MARK || std::streamoff{dir_at} + dir_size > size) return {};
    return {false, member_spans(in, dir_at, dir_size)};
}

// One compressed stream claimed by many members expands many times over while the
// archive stays small: the records of an honest archive never overlap.
void refuse_shared_data(Spans spans, const std::string& file_name) {
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second)
            throw ZipBombError("«" + file_name +
                               "» parece una bomba de descompresión: varios de sus miembros comparten los "
                               "mismos datos comprimidos");
}

// The archive file as minizip reads it. minizip reads a few bytes at a time, seeks
// before each read and goes back to the central directory for each member; two windows
// of our own answer those without a system call each, one of them mostly holding the
// directory.
class ArchiveFile {
public:
    explicit ArchiveFile(const std::filesystem::path& path) {
        file_.pubsetbuf(nullptr, 0);  // the windows are the buffer
        if (!file_.open(path, std::ios::in | std::ios::binary)) return;
        const auto end = file_.pubseekoff(0, std::ios::end, std::ios::in);
        if (end == std::streampos(std::streamoff(-1))) return;
        size_ = static_cast<std::uint64_t>(std::streamoff(end));
        open_ = true;
    }
    bool is_open() const { return open_; }
    // minizip's positions lie `shift_` bytes before the file's own ones: for a member
    // whose local header lies past what the record's 32 bits reach, minizip looks for it
    // at the mark the record holds instead.
    std::uint64_t tell() const { return pos_ - shift_; }
    void shift(std::uint64_t by) { shift_ = by; }
    // minizip reads a member whose compressed size it misread as 4 GiB in whole chunks
    // of its own, past the member's data, and fails where the file ends first. Once the
    // member's data, which ends at `end`, is whole in the file, what it asks for past
    // the file's end is none of the member's and reads as zeros.
    static constexpr std::uint64_t NOT_PADDED = static_cast<std::uint64_t>(-1);
    void pad_past(std::uint64_t end) { padded_past_ = end; }
    // Where minizip last went with an absolute seek: it goes so to each record it reads.
    std::uint64_t sought() const { return sought_; }

    bool seek(std::uint64_t offset, int origin) {
        const std::uint64_t base = origin == ZLIB_FILEFUNC_SEEK_CUR   ? pos_
                                   : origin == ZLIB_FILEFUNC_SEEK_END ? size_
                                                                      : shift_;
        pos_ = base + offset;
        if (origin == ZLIB_FILEFUNC_SEEK_SET) sought_ = pos_;
        return true;
    }

    // The file's own bytes at `at`, as many as there are up to `size`, minizip's position
    // left as it was.
    std::string bytes_at(std::uint64_t at, std::size_t size) {
        std::string bytes(size, '\0');
        bytes.resize(read_at(at, bytes.data(), size));
        return bytes;
    }

    std::size_t read(char* to, std::size_t wanted) {
        const auto size =
            static_cast<std::size_t>(std::min<std::uint64_t>(wanted, pos_ < size_ ? size_ - pos_ : 0));
        std::size_t done = 0;
        while (done < size) {
            std::size_t n = 0;
            if (const Window* w = holding(pos_)) {
                n = std::min(size - done, static_cast<std::size_t>(w->at + w->size - pos_));
                std::memcpy(to + done, w->bytes.get() + (pos_ - w->at), n);
            } else if (size - done >= WINDOW_BYTES) {  // large reads go straight to the caller
                n = read_at(pos_, to + done, size - done);
            } else if (fill(pos_, size - done)) {
                continue;
            }
            if (n == 0) break;
            done += n;
            pos_ += n;
        }
        if (pos_ >= size_ && padded_past_ <= size_) {
            std::memset(to + done, 0, wanted - done);
            pos_ += wanted - done;
            done = wanted;
        }
        return done;
    }

private:
    // minizip's own reads of member data are 16 KiB; headers are far smaller.
    static constexpr std::size_t WINDOW_BYTES = std::size_t{1} << 14;

    struct Window {
        std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(WINDOW_BYTES);
        std::uint64_t at = 0;
        std::size_t size = 0;
    };

    const Window* holding(std::uint64_t at) {
        for (std::size_t i = 0; i < windows_.size(); ++i)
            if (at >= windows_[i].at && at < windows_[i].at + windows_[i].size) {
                recent_ = i;
                return &windows_[i];
            }
        return nullptr;
    }

    // Fills the window used less lately from `at` on or, where reading goes backwards
    // (minizip looks for the end record so), with the bytes before the `wanted` ones.
    bool fill(std::uint64_t at, std::size_t wanted) {
        const bool backwards = at < windows_[recent_].at;
        recent_ = 1 - recent_;
        Window& w = windows_[recent_];
        w.at = !backwards ? at : at + wanted > WINDOW_BYTES ? at + wanted - WINDOW_BYTES : 0;
        w.size = read_at(w.at, w.bytes.get(),
                         static_cast<std::size_t>(std::min<std::uint64_t>(WINDOW_BYTES, size_ - w.at)));
        return holding(at) != nullptr;
    }

    std::size_t read_at(std::uint64_t at, char* to, std::size_t size) {
        if (at != file_at_ && file_.pubseekpos(static_cast<std::streamoff>(at), std::ios::in) ==
                                  std::streampos(std::streamoff(-1)))
            return 0;
        const auto n = static_cast<std::size_t>(file_.sgetn(to, static_cast<std::streamsize>(size)));
        file_at_ = at + n;
        return n;
    }

    std::filebuf file_;
    bool open_ = false;
    std::uint64_t size_ = 0, pos_ = 0, shift_ = 0, sought_ = 0;
    std::uint64_t padded_past_ = NOT_PADDED;
    std::uint64_t file_at_ = static_cast<std::uint64_t>(-1);  // where the next read of file_ starts
    std::array<Window, 2> windows_;
    std::size_t recent_ = 0;  // the window read last
};

ArchiveFile& file_of(voidpf stream) { return *static_cast<ArchiveFile*>(stream); }

// minizip's file functions over ArchiveFile: the "file name" it passes on is our path,
// and the file it opens is left in `*opened` as well.
zlib_filefunc64_def archive_file_functions(ArchiveFile** opened) {
    zlib_filefunc64_def f{};
    f.opaque = opened;
    f.zopen64_file = [](voidpf opened, const void* path, int) -> voidpf {
        auto file = std::make_unique<ArchiveFile>(*static_cast<const std::filesystem::path*>(path));
        if (!file->is_open()) return nullptr;
        return *static_cast<ArchiveFile**>(opened) = file.release();
    };
    f.zread_file = [](voidpf, voidpf stream, void* buf, uLong size) -> uLong {
        return file_of(stream).read(static_cast<char*>(buf), size);
    };
    f.zwrite_file = [](voidpf, voidpf, const void*, uLong) -> uLong { return 0; };
    f.ztell64_file = [](voidpf, voidpf stream) -> ZPOS64_T { return file_of(stream).tell(); };
    f.zseek64_file = [](voidpf, voidpf stream, ZPOS64_T offset, int origin) -> long {
        return file_of(stream).seek(offset, origin) ? 0 : -1;
    };
    f.zclose_file = [](voidpf, voidpf stream) -> int {
        delete &file_of(stream);
        return 0;
    };
    f.zerror_file = [](voidpf, voidpf) -> int { return 0; };
    return f;
}

std::string mebibytes(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// Names without bytes outside printable ASCII read the same in every encoding.
bool is_plain_ascii(std::string_view name) {
    return std::all_of(name.begin(), name.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return (b > 31 && b < 128) || c == '\r' || c == '\n' || c == '\t';
    });
}

std::string from_cp437(const std::string& name) { return decode_charset(name, "CP437").value_or(name); }

// The extra field of the given id within a record's extra data.
std::optional<std::string_view> extra_field(std::string_view extra, std::uint32_t id) {
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const std::uint32_t size = le(extra, at + 2, 2);
        if (at + 4 + size > extra.size()) break;
        if (le(extra, at, 2) == id) return extra.substr(at + 4, size);
        at += 4 + size;
    }
    return std::nullopt;
}

std::uint64_t le64(std::string_view b, std::size_t at) {
    return le(b, at, 4) | std::uint64_t{le(b, at + 4, 4)} << 32;
}

// The UTF-8 name that an Info-ZIP Unicode path field gives, when the field is there and
// was written for the name as it stands.
std::optional<std::string> unicode_path(std::string_view extra, std::string_view name) {
    const auto field = extra_field(extra, 0x7075);
    if (!field || field->size() < 5 || (*field)[0] != 1 ||
        le(*field, 1, 4) !=
            crc32(0, reinterpret_cast<const Bytef*>(name.data()), static_cast<uInt>(name.size())) ||
        !is_valid_utf8(field->substr(5)))
        return std::nullopt;
    return std::string(field->substr(5));
}

// The sizes that a Zip64 field gives in place of those the record marks as too large.
// The minizip that Debian ships compares the marks with a 64-bit -1 and so never
// reads them there.
bool read_zip64_sizes(std::string_view extra, std::uint64_t& size, std::uint64_t& packed) {
    const auto field = extra_field(extra, 0x0001);
    if (!field || (size != ZIP64_MARK && packed != ZIP64_MARK)) return false;
    std::size_t at = 0;
    for (std::uint64_t* value : {&size, &packed}) {
        if (*value != ZIP64_MARK) continue;
        if (at + 8 > field->size()) return false;
        *value = le64(*field, at);
        at += 8;
    }
    return true;
}

// How far past where minizip looks for it the member's local header lies: the record
// marks its offset as too large and the Zip64 field gives it after the marked sizes,
// where Debian's minizip does not read it either. `file` has just read the record.
std::uint64_t local_header_shift(ArchiveFile& file, std::string_view extra, const unz_file_info64& info) {
    const auto field = extra_field(extra, 0x0001);
    if (!field) return 0;
    const std::size_t at =
        (info.uncompressed_size == ZIP64_MARK ? 8 : 0) + (info.compressed_size == ZIP64_MARK ? 8 : 0);
    if (at + 8 > field->size()) return 0;
    // Some writers give the offset there unmarked; minizip then finds the header itself.
    const std::string record = file.bytes_at(file.sought(), 46);
    if (record.size() < 46 || record.compare(0, 4, "PK\x01\x02") != 0 || le(record, 42, 4) != ZIP64_MARK)
        return 0;
    return le64(*field, at) - ZIP64_MARK;
}

}  // namespace

class ZipArchive::Unzip {
public:
    explicit Unzip(const std::filesystem::path& path) {
        zlib_filefunc64_def functions = archive_file_functions(&file_);
        uf_ = unzOpen2_64(&path, &functions);
    }
    ~Unzip() {
        if (uf_) unzClose(uf_);
    }
    Unzip(const Unzip&) = delete;
    Unzip& operator=(const Unzip&) = delete;
    unzFile get() const { return uf_; }
    ArchiveFile& file() const { return *file_; }

    // Makes the member minizip's current one and opens it, raw or inflated; a minizip
    // result code.
    int open_member(const Entry& e, bool raw) {
        file_->shift(0);  // the directory lies where minizip says
        file_->pad_past(ArchiveFile::NOT_PADDED);
        const unz64_file_pos at{e.record_at, e.number};
        if (const int rc = unzGoToFilePos64(uf_, &at); rc != UNZ_OK) return rc;
        file_->shift(e.local_shift);
        const int rc = unzOpenCurrentFile2(uf_, nullptr, nullptr, raw);
        if (rc == UNZ_OK && e.zip64_sizes)
            file_->pad_past(unzGetCurrentFileZStreamPos64(uf_) + e.local_shift + e.packed);
        return rc;
    }

private:
    unzFile uf_ = nullptr;
    ArchiveFile* file_ = nullptr;  // minizip's, closed with it
};

// Holds one member's decompression to the bounds, counting into the archive's total.
class MemberMeter {
public:
    MemberMeter(const ZipArchive& archive, std::size_t index, bool whole)
        : archive_(archive), entry_(archive.entry(index)) {
        // We hold no password: say so before any byte of it is read.
        if (entry_.flags & FLAG_ENCRYPTED) throw PasswordProtectedError(archive_.file_name_);
        if (whole && entry_.size > ZIP_MEMBER_MAX_BYTES) throw_too_large();
    }

    void count(std::size_t n) {
        produced_ += n;
        archive_.expanded_ += n;
        if (produced_ > ZIP_MEMBER_MAX_BYTES) throw_too_large();
        if (produced_ > ZIP_RATIO_FLOOR && produced_ / ZIP_MAX_RATIO > entry_.packed)
            throw ZipBombError("«" + archive_.file_name_ + "» parece una bomba de descompresión: «" +
                               member() + "» se expande más de " + std::to_string(ZIP_MAX_RATIO) +
                               " veces su tamaño comprimido.");
        if (archive_.expanded_ > ZIP_ARCHIVE_MAX_BYTES)
            throw ZipBombError("«" + archive_.file_name_ + "» pasa de " + mebibytes(ZIP_ARCHIVE_MAX_BYTES) +
                               " al descomprimirlo; no se lee más para no agotar la memoria ni el disco.");
    }

    // The member's name for messages: as stored when that reads as UTF-8.
    std::string member() const {
        return entry_.utf8 || is_valid_utf8(entry_.name) ? entry_.name : from_cp437(entry_.name);
    }

private:
    [[noreturn]] void throw_too_large() const {
        throw ZipBombError("«" + archive_.file_name_ + "» contiene «" + member() +
                           "», que descomprimido pasa de " + mebibytes(ZIP_MEMBER_MAX_BYTES) +
                           "; no se lee para no agotar la memoria ni el disco.");
    }

    const ZipArchive& archive_;
    const ZipArchive::Entry& entry_;
    std::uint64_t produced_ = 0;
};

// One member's decompressed bytes from an open archive, checked against the size and the
// checksum the directory gives. minizip inflates stored and deflated members itself and
// gives bzip2 members as they are stored, for libbz2.
class MemberReader {
public:
    MemberReader(ZipArchive::Unzip& unzip, const ZipArchive& archive, std::size_t index,
                 const MemberMeter& meter)
        : uf_(unzip.get()),
          entry_(archive.entry(index)),
          archive_(archive.file_name_),
          member_(meter.member()) {
        const std::uint16_t method = entry_.method;
        if (method != METHOD_STORED && method != METHOD_DEFLATED && method != METHOD_BZIP2)
            throw std::runtime_error("No se puede leer " + place(archive_, member_) +
                                     ": está comprimido con un método que no se admite "
                                     "(Compression method not supported)");
        if (method == METHOD_BZIP2) {
            bzip2_ = std::make_unique<Bzip2>();
            packed_.resize(std::size_t{1} << 16);
        }
        own_crc_ = bzip2_ || entry_.zip64_sizes;
        if (const int rc = unzip.open_member(entry_, method == METHOD_BZIP2); rc != UNZ_OK)
            throw_unzip_error(rc, archive_, member_);
        open_ = true;
    }
    ~MemberReader() {
        if (open_) unzCloseCurrentFile(uf_);
    }
    MemberReader(const MemberReader&) = delete;
    MemberReader& operator=(const MemberReader&) = delete;

    // Up to `size` further bytes into `buf`; 0 at the end of the member.
    std::size_t read(char* buf, std::size_t size) {
        if (!open_) return 0;
        // minizip stops at the declared size, except where it misread that size.
        const std::size_t n = bzip2_ ? expand_bzip2(buf, size)
                                     : from_minizip(buf, static_cast<std::size_t>(std::min<std::uint64_t>(
                                                             size, entry_.size - produced_)));
        if (own_crc_) crc_ = static_cast<std::uint32_t>(libdeflate_crc32(crc_, buf, n));
        produced_ += n;
        if (produced_ > entry_.size) throw_invalid(archive_, "Zip archive inconsistent");
        if (n == 0) finish();
        return n;
    }

private:
    static constexpr std::size_t MOST_AT_ONCE = std::size_t{1} << 30;  // minizip counts in int

    // Inflated, or as stored when minizip does not inflate the method.
    std::size_t from_minizip(char* buf, std::size_t size) {
        const int got = unzReadCurrentFile(uf_, buf, static_cast<unsigned>(std::min(size, MOST_AT_ONCE)));
        if (got < 0) throw_unzip_error(got, archive_, member_);
        return static_cast<std::size_t>(got);
    }

    std::size_t expand_bzip2(char* buf, std::size_t size) {
        bz_stream& s = bzip2_->stream;
        s.next_out = buf;
        s.avail_out = static_cast<unsigned>(std::min(size, MOST_AT_ONCE));
        const unsigned wanted = s.avail_out;
        while (s.avail_out > 0 && !bzip2_ended_) {
            if (s.avail_in == 0 && !packed_ended_) {
                s.next_in = packed_.data();
                s.avail_in = static_cast<unsigned>(from_minizip(packed_.data(), packed_.size()));
                packed_ended_ = s.avail_in == 0;
            }
            const unsigned before = s.avail_out;
            const int rc = BZ2_bzDecompress(&s);
            if (rc == BZ_STREAM_END)
                bzip2_ended_ = true;
            else if (rc != BZ_OK || (packed_ended_ && s.avail_out == before))
                throw_invalid(archive_, "Compressed data invalid");
        }
        return wanted - s.avail_out;
    }

    // minizip checks the checksum of what it inflated itself when the member gave every
    // byte of the size it knows.
    void finish() {
        open_ = false;
        const int rc = unzCloseCurrentFile(uf_);
        if (produced_ != entry_.size) throw_invalid(archive_, "Zip archive inconsistent");
        if (rc == UNZ_CRCERROR || (own_crc_ && crc_ != entry_.crc)) throw_crc_error(archive_, member_);
        if (rc != UNZ_OK) throw_unzip_error(rc, archive_, member_);
    }

    unzFile uf_;
    const ZipArchive::Entry& entry_;
    const std::string& archive_;
    std::string member_;
    bool open_ = false;
    bool own_crc_ = false;  // the checksum is ours to check, not minizip's
    std::uint64_t produced_ = 0;
    struct Bzip2 {
        Bzip2() {
            if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) throw std::bad_alloc();
        }
        ~Bzip2() { BZ2_bzDecompressEnd(&stream); }
        Bzip2(const Bzip2&) = delete;
        Bzip2& operator=(const Bzip2&) = delete;
        bz_stream stream{};
    };
    std::unique_ptr<Bzip2> bzip2_;
    std::vector<char> packed_;
    bool packed_ended_ = false, bzip2_ended_ = false;
    std::uint32_t crc_ = 0;
};

namespace {

// Hands the member to `sink` chunk by chunk, `limit` bytes at most.
template <typename Sink>
void read_member(MemberReader& reader, MemberMeter& meter, std::size_t limit, Sink&& sink) {
    std::size_t total = 0;
    char buf[1 << 16];
    while (total < limit) {
        const std::size_t n = reader.read(buf, std::min(sizeof buf, limit - total));
        if (n == 0) break;
        meter.count(n);
        sink(buf, n);
        total += n;
    }
}

}  // namespace

ZipArchive::ZipArchive(const std::filesystem::path& path) : path_(path), file_name_(file_name_utf8(path)) {
    ArchiveEnd end = archive_end(path);
    refuse_shared_data(std::move(end.spans), file_name_);
    if (end.no_members) return;
    unzip_ = std::make_unique<Unzip>(path);
    if (!unzip_->get()) {
        if (!std::ifstream(path, std::ios::binary))
            throw std::runtime_error("No se pudo leer " + place(file_name_, {}) + " (Can't open file)");
        throw_invalid(file_name_, "Not a zip archive");
    }
    index_members();
}

void ZipArchive::index_members() {
    const unzFile uf = unzip_->get();
    unz_global_info64 global{};
    if (const int rc = unzGetGlobalInfo64(uf, &global); rc != UNZ_OK) throw_unzip_error(rc, file_name_, {});
    if (global.number_entry == 0) return;  // minizip would look for a first member all the same
    constexpr uLong MOST = 0xFFFF;         // a record's name and extra data take 16 bits each
    const auto name = std::make_unique_for_overwrite<char[]>(MOST + 1);
    const auto extra = std::make_unique_for_overwrite<char[]>(MOST);
    for (int rc = unzGoToFirstFile(uf); rc != UNZ_END_OF_LIST_OF_FILE; rc = unzGoToNextFile(uf)) {
        // minizip takes a count of 65535 for one too large to say and reads on past the
        // last record; what follows it is no record.
        if (rc == UNZ_BADZIPFILE && global.number_entry == 0xFFFF && entries_.size() >= 0xFFFF) break;
        unz_file_info64 info{};
        unz64_file_pos at{};
        if (rc == UNZ_OK)
            rc = unzGetCurrentFileInfo64(uf, &info, name.get(), MOST + 1, extra.get(), MOST, nullptr, 0);
        if (rc == UNZ_OK) rc = unzGetFilePos64(uf, &at);
        if (rc != UNZ_OK) throw_unzip_error(rc, file_name_, {});
        Entry e{std::string(name.get(), info.size_filename),
                (info.flag & FLAG_UTF8_NAME) != 0,
                static_cast<std::uint16_t>(info.flag),
                static_cast<std::uint16_t>(info.compression_method),
                static_cast<std::uint32_t>(info.crc),
                info.compressed_size,
                info.uncompressed_size,
                at.pos_in_zip_directory,
                at.num_of_file};
        // A name flagged UTF-8 that is not would become a path nobody can name.
        if (e.utf8 && !is_valid_utf8(e.name)) throw_invalid(file_name_, "Zip archive inconsistent");
        const std::string_view extras(extra.get(), info.size_file_extra);
        e.zip64_sizes = read_zip64_sizes(extras, e.size, e.packed);
        e.local_shift = local_header_shift(unzip_->file(), extras, info);
        if (auto unicode = unicode_path(extras, e.name)) {
            e.name = std::move(*unicode);
            e.utf8 = true;
        }
        e.name.resize(std::strlen(e.name.c_str()));  // a name ends at its first NUL, as C sees it
        by_name_.emplace(e.name, entries_.size());
        entries_.push_back(std::move(e));
    }
}

ZipArchive::~ZipArchive() = default;

const ZipArchive::Entry& ZipArchive::entry(std::size_t index) const {
    if (index >= entries_.size())
        throw std::runtime_error("No se pudo leer «" + file_name_ + "» (Invalid argument)");
    return entries_[index];
}

std::optional<std::size_t> ZipArchive::find(const std::string& name) const {
    const auto it = by_name_.find(name);
    if (it == by_name_.end()) return std::nullopt;
    return it->second;
}

std::size_t ZipArchive::size() const { return entries_.size(); }

std::string ZipArchive::name(std::size_t index) const { return entry(index).name; }

std::vector<std::string> ZipArchive::names() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const Entry& e : entries_) out.push_back(e.name);
    return out;
}

std::string ZipArchive::decoded_name(std::size_t index) const {
    const Entry& e = entry(index);
    return e.utf8 || is_plain_ascii(e.name) ? e.name : from_cp437(e.name);
}

std::uint64_t ZipArchive::declared_bytes() const {
    std::uint64_t total = 0;
    for (const Entry& e : entries_) total += e.size;
    return total;
}

bool ZipArchive::encrypted(std::size_t index) const { return (entry(index).flags & FLAG_ENCRYPTED) != 0; }

std::optional<std::string> ZipArchive::read(const std::string& member, std::size_t limit) const {
    const auto index = find(member);
    if (!index) return std::nullopt;
    return read(*index, limit);
}

namespace {

struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// The compressed bytes of the member open raw, as stored; absent when minizip cannot
// give them all.
std::optional<std::string> stored_bytes(unzFile uf, std::uint64_t packed) {
    std::string data(packed, '\0');
    std::size_t done = 0;
    for (int got = 1; done < data.size() && got > 0; done += static_cast<std::size_t>(std::max(got, 0)))
        got = unzReadCurrentFile(uf, data.data() + done,
                                 static_cast<unsigned>(std::min<std::size_t>(data.size() - done, 1 << 30)));
    unzCloseCurrentFile(uf);
    if (done != data.size()) return std::nullopt;
    return data;
}

}  // namespace

// A deflated member read whole is inflated in one call by libdeflate, which takes about
// half of zlib's time. Anything unusual (another method, a prefix wanted, a member past
// the ratio floor, data that does not inflate to the declared size and checksum) is left
// to the chunked reader, which reads it or reports it.
std::optional<std::string> ZipArchive::inflate_whole(std::size_t index, std::size_t limit) const {
    const Entry& e = entry(index);
    // Deflate adds a few bytes a block to data it cannot shrink, never more.
    if (e.method != METHOD_DEFLATED || e.size > limit || e.size > ZIP_RATIO_FLOOR ||
        e.packed > e.size + e.size / 256 + 1024)
        return std::nullopt;
    const auto packed =
        unzip_->open_member(e, true) == UNZ_OK ? stored_bytes(unzip_->get(), e.packed) : std::nullopt;
    const std::unique_ptr<libdeflate_decompressor, DecompressorFree> inflater(
        libdeflate_alloc_decompressor());
    if (!packed || !inflater) return std::nullopt;
    std::string data(e.size, '\0');
    std::size_t produced = 0;
    if (libdeflate_deflate_decompress(inflater.get(), packed->data(), packed->size(), data.data(),
                                      data.size(), &produced) != LIBDEFLATE_SUCCESS ||
        produced != data.size() || libdeflate_crc32(0, data.data(), data.size()) != e.crc)
        return std::nullopt;
    return data;
}

std::string ZipArchive::read(std::size_t index, std::size_t limit) const {
    MemberMeter meter(*this, index, limit > ZIP_MEMBER_MAX_BYTES);
    if (auto data = inflate_whole(index, limit)) {
        meter.count(data->size());
        return std::move(*data);
    }
    MemberReader reader(*unzip_, *this, index, meter);
    std::string data;
    read_member(reader, meter, limit, [&data](const char* p, std::size_t n) { data.append(p, n); });
    return data;
}

void ZipArchive::extract(std::size_t index, const std::filesystem::path& target) const {
    MemberMeter meter(*this, index, true);
    write_file_replacing(target, [&](std::ostream& out) {
        MemberReader reader(*unzip_, *this, index, meter);
        read_member(reader, meter, static_cast<std::size_t>(-1),
                    [&out](const char* p, std::size_t n) { out.write(p, static_cast<std::streamsize>(n)); });
    });
}

ZipMemberStream::ZipMemberStream(const ZipArchive& archive, const std::string& name) {
    const auto index = archive.find(name);
    if (!index)
        throw std::runtime_error("No se pudo leer " + place(archive.file_name_, name) + " (No such file)");
    meter_ = std::make_unique<MemberMeter>(archive, *index, true);
    // A handle of its own, so that the archive's other reads do not move this one.
    unzip_ = std::make_unique<ZipArchive::Unzip>(archive.path_);
    if (!unzip_->get()) throw_invalid(archive.file_name_, "Not a zip archive");
    reader_ = std::make_unique<MemberReader>(*unzip_, archive, *index, *meter_);
}

ZipMemberStream::~ZipMemberStream() = default;

std::size_t ZipMemberStream::read(char* buf, std::size_t size) {
    const std::size_t n = reader_->read(buf, size);
    meter_->count(n);
    return n;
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
