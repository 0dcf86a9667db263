/*
 * Makes a randomly tagged folder under the system's temporary one, trying new tags while names are
 * taken, and deletes it with its contents in the destructor.
 */
#include "core/temp_folder.h"

#include <cstdio>
#include <random>
#include <string>
#include <system_error>

#include "core/paths.h"
#include "core/platform.h"

namespace tolvane {

namespace fs = std::filesystem;

TempFolder::TempFolder(std::string_view prefix) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    const fs::path base = platform::temp_folder();
    for (int attempt = 0;; ++attempt) {
        char tag[16];
        std::snprintf(tag, sizeof tag, "%012llx",
                      static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFull));
        const fs::path candidate = base / (std::string(prefix) + tag);
        std::error_code ec;
        // A false result with ec clear means the folder already exists, and only then is another
        // tag tried; an error throws at once, as does the 101st taken name.
        if (fs::create_directory(candidate, ec)) {
            fs::permissions(candidate, fs::perms::owner_all, ec);
            path_ = resolve_path(candidate);
            return;
        }
        if (ec || attempt >= 100)
            throw fs::filesystem_error("No se pudo crear la carpeta temporal", candidate,
                                       ec ? ec : std::make_error_code(std::errc::file_exists));
    }
}

TempFolder::~TempFolder() {
    // The error_code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

}  // namespace tolvane
