// OLE compound files built in test code with libgsf's writer: Outlook messages and the
// containers Office wraps around encrypted documents.
#pragma once
#include <filesystem>
#include <glib-object.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-output.h>
#include <map>
#include <stdexcept>
#include <string>

namespace tolvane::test {

// Writes one top-level stream per entry (name -> bytes), in name order.
inline std::filesystem::path write_ole(const std::filesystem::path& path,
                                       const std::map<std::string, std::string>& streams) {
    GsfOutput* sink = gsf_output_stdio_new(path.c_str(), nullptr);
    if (!sink) throw std::runtime_error("cannot create " + path.string());
    GsfOutfile* ole = gsf_outfile_msole_new(sink);
    for (const auto& [name, bytes] : streams) {
        GsfOutput* child = gsf_outfile_new_child(ole, name.c_str(), FALSE);
        gsf_output_write(child, bytes.size(), reinterpret_cast<const guint8*>(bytes.data()));
        gsf_output_close(child);
        g_object_unref(child);
    }
    gsf_output_close(GSF_OUTPUT(ole));
    g_object_unref(ole);
    g_object_unref(sink);
    return path;
}

}  // namespace tolvane::test
