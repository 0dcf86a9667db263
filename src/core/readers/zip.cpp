#include "core/readers/zip.h"

#include <zip.h>


namespace tolvane {

namespace {

bool is_structure_error(int code) {
    // Damaged compressed data is a damaged archive too, not a reader failure.
    return code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS || code == ZIP_ER_CRC ||
           code == ZIP_ER_EOF || code == ZIP_ER_ZLIB || code == ZIP_ER_COMPRESSED_DATA;
}

[[noreturn]] void throw_zip_error(zip_error_t* err, bool owned = false) {
    const int code = zip_error_code_zip(err);
    const std::string msg = zip_error_strerror(err);
    if (owned) zip_error_fini(err);
    if (is_structure_error(code)) throw ZipInvalidError(msg);
    throw std::runtime_error(msg);
}

struct ZipFile {
    zip_file_t* f;
    ~ZipFile() { zip_fclose(f); }
};

std::string read_member(zip_file_t* f, std::size_t limit) {
    ZipFile guard{f};
    std::string data;
    char buf[1 << 16];
    while (data.size() < limit) {
        const auto want = std::min<std::size_t>(sizeof buf, limit - data.size());
        const zip_int64_t got = zip_fread(f, buf, want);
        if (got < 0) throw_zip_error(zip_file_get_error(f));
        if (got == 0) break;
        data.append(buf, static_cast<std::size_t>(got));
    }
    return data;
}

}  // namespace

ZipArchive::ZipArchive(const std::filesystem::path& path) {
    zip_error_t err;
    zip_error_init(&err);
#ifdef _WIN32
    zip_source_t* src = zip_source_win32w_create(path.c_str(), 0, -1, &err);
#else
    zip_source_t* src = zip_source_file_create(path.c_str(), 0, -1, &err);
#endif
    if (!src) throw_zip_error(&err, true);
    za_ = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!za_) {
        zip_source_free(src);
        throw_zip_error(&err, true);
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
    if (!n) throw_zip_error(zip_get_error(za_));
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
    if (!n) throw_zip_error(zip_get_error(za_));
    return n;
}

std::optional<std::string> ZipArchive::read(const std::string& member, std::size_t limit) const {
    const zip_int64_t idx = zip_name_locate(za_, member.c_str(), ZIP_FL_ENC_RAW);
    if (idx < 0) {
        if (zip_error_code_zip(zip_get_error(za_)) == ZIP_ER_NOENT) return std::nullopt;
        throw_zip_error(zip_get_error(za_));
    }
    return read(static_cast<std::size_t>(idx), limit);
}

std::string ZipArchive::read(std::size_t index, std::size_t limit) const {
    zip_file_t* f = zip_fopen_index(za_, index, 0);
    if (!f) throw_zip_error(zip_get_error(za_));
    return read_member(f, limit);
}

ZipMemberStream::ZipMemberStream(const ZipArchive& archive, const std::string& name)
    : file_(zip_fopen(archive.za_, name.c_str(), ZIP_FL_ENC_RAW)) {
    if (!file_) throw_zip_error(zip_get_error(archive.za_));
}

ZipMemberStream::~ZipMemberStream() { zip_fclose(file_); }

std::size_t ZipMemberStream::read(char* buf, std::size_t size) {
    const zip_int64_t got = zip_fread(file_, buf, size);
    if (got < 0) throw_zip_error(zip_file_get_error(file_));
    return static_cast<std::size_t>(got);
}

}  // namespace tolvane
