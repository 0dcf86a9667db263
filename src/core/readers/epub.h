// A read-only EPUB book over the ZIP reader and pugixml: META-INF/container.xml leads to the
// package document, which gives the Dublin Core metadata, the manifest and the spine.
#pragma once
#include <filesystem>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/readers/zip.h"

namespace tolvane {

struct EpubItem {
    std::string id;
    std::string path;  // member name inside the archive
    std::string media_type;
    std::string href;  // as the manifest writes it
};

class EpubBook {
public:
    // Fails with the archive's own error, or a runtime error naming what is missing.
    explicit EpubBook(const std::filesystem::path& path);

    // The values of the Dublin Core entries of one name ("title", "creator"), in order.
    const std::vector<std::string>& metadata(std::string_view name) const;
    // The XHTML items: those of the spine in reading order, then the others in
    // manifest order; the navigation document only when the spine lists it.
    const std::vector<EpubItem>& documents() const { return documents_; }
    // An item's bytes; absent when the archive lacks the member.
    std::optional<std::string> read(const EpubItem& item) const;

private:
    ZipArchive zip_;
    std::vector<std::string> titles_, creators_, none_;
    std::vector<EpubItem> documents_;

    void load_package(const std::string& opf_path);
    void collect_metadata(pugi::xml_node parent, int depth);
};

}  // namespace tolvane
