// The `tolvane` Python module: the conversion library called from Python, its errors
// raised as Python exceptions, the interpreter left free while a document converts.
#include <fstream>
#include <iterator>
#include <optional>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>
#include <sstream>
#include <string>
#include <vector>

#include "core/converter.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/temp_folder.h"

namespace py = pybind11;
namespace fs = std::filesystem;

namespace {

// What a call of convert() wrote and, for a single document, what it found in it.
struct Result {
    std::vector<std::string> paths;
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::optional<std::string> date;
    std::optional<std::string> format;  // absent for folders and archives
    std::vector<std::string> assets;
};

std::vector<std::string> utf8_paths(const std::vector<fs::path>& paths) {
    std::vector<std::string> names;
    names.reserve(paths.size());
    for (const fs::path& path : paths) names.push_back(tolvane::path_to_utf8(path));
    return names;
}

Result convert(const std::string& source, const std::optional<std::string>& output, const std::string& ocr,
               unsigned jobs) {
    tolvane::ConvertOptions options;
    options.batch.jobs = jobs;
    tolvane::DetailedOutput done = tolvane::convert_with_result(source, output, ocr, {}, options);
    Result result;
    if (const auto* one = std::get_if<fs::path>(&done.output))
        result.paths = utf8_paths({*one});
    else
        result.paths = utf8_paths(std::get<std::vector<fs::path>>(done.output));
    if (done.single) {
        result.title = done.single->title;
        result.author = done.single->author;
        result.date = done.single->date;
        result.format = done.single->source_format;
        result.assets = utf8_paths(done.single->asset_files);
    }
    return result;
}

// The Markdown a file would hold, front matter included, with Python's line ends; the
// file and its pictures live in a private folder only while the document converts.
std::string to_markdown(const std::string& source, const std::string& ocr) {
    const tolvane::TempFolder folder("tolvane_py_");
    tolvane::ConvertOptions options;
    options.batch.jobs = 0;
    const tolvane::DetailedOutput done =
        tolvane::convert_with_result(source, tolvane::path_to_utf8(folder.path()), ocr, {}, options);
    const auto* written = std::get_if<fs::path>(&done.output);
    if (!written)
        throw std::invalid_argument(
            "to_markdown convierte un solo documento; para carpetas y "
            "archivos ZIP use convert().");
    std::ifstream in(*written, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string lf;
    lf.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
    return lf;
}

}  // namespace

PYBIND11_MODULE(tolvane, m) {
    m.doc() = "Converts documents into GitHub-Flavored Markdown.";
    m.attr("__version__") = tolvane::APP_VERSION;

    py::register_exception<tolvane::UnsupportedFormatError>(m, "UnsupportedFormatError", PyExc_ValueError);
    py::register_exception_translator([](std::exception_ptr raised) {
        try {
            if (raised) std::rethrow_exception(raised);
        } catch (const tolvane::FileNotFoundError& error) {
            PyErr_SetString(PyExc_FileNotFoundError, error.what());
        }
    });

    py::class_<Result>(m, "Result", "What convert() wrote and found.")
        .def_readonly("paths", &Result::paths, "Markdown files written.")
        .def_readonly("title", &Result::title)
        .def_readonly("author", &Result::author)
        .def_readonly("date", &Result::date)
        .def_readonly("format", &Result::format, "Source format; None for a batch.")
        .def_readonly("assets", &Result::assets, "Pictures saved beside the Markdown.")
        .def("__repr__", [](const Result& r) {
            std::ostringstream text;
            text << "<tolvane.Result " << r.paths.size() << " file(s)";
            if (r.format) text << " format=" << *r.format;
            text << ">";
            return text.str();
        });

    m.def("convert", &convert, py::arg("source"), py::arg("output") = py::none(), py::arg("ocr") = "auto",
          py::arg("jobs") = 0u, py::call_guard<py::gil_scoped_release>(),
          "Converts a file, folder, ZIP archive or http(s) address; returns a Result.");
    m.def("to_markdown", &to_markdown, py::arg("source"), py::arg("ocr") = "auto",
          py::call_guard<py::gil_scoped_release>(),
          "The Markdown of one document or web page, front matter included; writes nothing.");
}
