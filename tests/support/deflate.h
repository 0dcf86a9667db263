// Compressed test inputs made with zlib itself.
#pragma once
#include <string>
#include <zlib.h>

namespace tolvane::test {

// `text` deflated at zlib's best compression: `window_bits` -15 gives a raw stream (a ZIP
// member's), 31 a gzip one (what a server sends as Content-Encoding: gzip).
inline std::string deflated(const std::string& text, int window_bits) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, text.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace tolvane::test
