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

// What a batch did with one file, as plain values that cross process boundaries.
struct FileRecord {
    // Both paths are UTF-8 text, converted from the library's path type in `convert`.
    std::string source;
    std::string target;
    // Absent when the batch reports an empty kind; Python then sees None.
    std::optional<std::string> kind;
    std::string status;
    std::string message;
};

// What a call of convert() wrote and, for a single document, what it found in it.
struct Result {
    // One entry for a single document, or the whole list the library returns for a batch.
    std::vector<std::string> paths;
    // This and the other document details stay empty unless the library returns a single-document
    // result.
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::optional<std::string> date;
    std::optional<std::string> format;  // absent for folders and archives
    std::vector<std::string> assets;
    std::vector<FileRecord> files;  // batches: every file, failures included
};

// Plain tuples, so that a Result travels through pickle to another process (a Dask
// worker's result, a process pool's return value).
py::tuple record_state(const FileRecord& r) {
    // The order is the pickled form: `record_from` reads the same five positions by index, so a
    // new or moved field must change in both.
    return py::make_tuple(r.source, r.target, r.kind, r.status, r.message);
}

FileRecord record_from(const py::tuple& t) {
    return {t[0].cast<std::string>(), t[1].cast<std::string>(), t[2].cast<std::optional<std::string>>(),
            t[3].cast<std::string>(), t[4].cast<std::string>()};
}

py::tuple result_state(const Result& r) {
    // The records become tuples one by one because `FileRecord` is not registered with pybind11,
    // which could not convert the vector by itself.
    py::list files;
    for (const FileRecord& f : r.files) files.append(record_state(f));
    return py::make_tuple(r.paths, r.title, r.author, r.date, r.format, r.assets, files);
}

Result result_from(const py::tuple& t) {
    // Seven is the number of items `result_state` packs. The check runs before any item is read,
    // and Python sees a failure as a RuntimeError.
    if (t.size() != 7) throw std::runtime_error("Estado de tolvane.Result no válido.");
    // The braces fill the members in declaration order, so reordering the fields of `Result` would
    // put values in the wrong place. The files start empty and are rebuilt below.
    Result r{t[0].cast<std::vector<std::string>>(),
             t[1].cast<std::optional<std::string>>(),
             t[2].cast<std::optional<std::string>>(),
             t[3].cast<std::optional<std::string>>(),
             t[4].cast<std::optional<std::string>>(),
             t[5].cast<std::vector<std::string>>(),
             {}};
    for (const py::handle item : t[6].cast<py::list>())
        r.files.push_back(record_from(item.cast<py::tuple>()));
    return r;
}

// These keys are what Python code sees in `Result.files`; an absent kind becomes None.
py::dict record_dict(const FileRecord& r) {
    py::dict d;
    d["source"] = r.source;
    d["target"] = r.target;
    d["kind"] = r.kind;
    d["status"] = r.status;
    d["message"] = r.message;
    return d;
}

std::vector<std::string> utf8_paths(const std::vector<fs::path>& paths) {
    std::vector<std::string> names;
    names.reserve(paths.size());
    // pybind11 decodes a `std::string` as UTF-8 when it makes a Python string, so paths must be in
    // that encoding before they leave C++.
    for (const fs::path& path : paths) names.push_back(tolvane::path_to_utf8(path));
    return names;
}

// `shard` (K, N) converts part K of N of a folder or archive, as the command line's
// --shard does, so that N processes anywhere share one batch.
Result convert(const std::string& source, const std::optional<std::string>& output, const std::string& ocr,
               unsigned jobs, const std::optional<std::pair<unsigned, unsigned>>& shard, bool skip_existing) {
    tolvane::ConvertOptions options;
    options.batch.jobs = jobs;
    if (shard) {
        const auto [k, n] = *shard;
        // Parts count from 1: (1, 3) and (3, 3) pass, while (0, 3) and (4, 3) are refused. Python
        // receives the exception as a ValueError.
        if (n == 0 || k == 0 || k > n)
            throw std::invalid_argument("shard debe ser (K, N) con 1 <= K <= N; se recibió (" +
                                        std::to_string(k) + ", " + std::to_string(n) + ").");
        options.batch.shard = k;
        options.batch.shard_count = n;
    }
    options.batch.skip_existing = skip_existing;
    Result result;
    // The callback holds a reference to `result`, which must outlive the conversion, and appends
    // without a lock, so its calls must not overlap. It runs while the interpreter lock is
    // released, which is why it stores plain C++ values and builds no Python objects.
    options.batch.report = [&result](const tolvane::BatchFileReport& r) {
        result.files.push_back({tolvane::path_to_utf8(r.source), tolvane::path_to_utf8(r.target),
                                r.kind.empty() ? std::nullopt : std::optional<std::string>(r.kind), r.status,
                                r.message});
    };
    tolvane::DetailedOutput done = tolvane::convert_with_result(source, output, ocr, {}, options);
    // The output holds either one path or a list; both end up as a list, so Python callers handle
    // a single form.
    if (const auto* one = std::get_if<fs::path>(&done.output))
        result.paths = utf8_paths({*one});
    else
        result.paths = utf8_paths(std::get<std::vector<fs::path>>(done.output));
    // For a batch there is no single result, and title, author, date and format remain None.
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
    // Declared first and so destroyed last: the input stream below closes before the folder goes,
    // on the error path as well.
    const tolvane::TempFolder folder("tolvane_py_");
    tolvane::ConvertOptions options;
    options.batch.jobs = 0;
    // The output given is the folder, so the library picks the file name and the code reads it
    // back from the result.
    const tolvane::DetailedOutput done =
        tolvane::convert_with_result(source, tolvane::path_to_utf8(folder.path()), ocr, {}, options);
    const auto* written = std::get_if<fs::path>(&done.output);
    // A list instead of one path means the source was a batch. This is known only from the result,
    // so the check follows the conversion.
    if (!written)
        throw std::invalid_argument(
            "to_markdown convierte un solo documento; para carpetas y "
            "archivos ZIP use convert().");
    // Binary mode delivers the bytes unchanged on every platform; line ends are handled explicitly
    // below.
    std::ifstream in(*written, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string lf;
    lf.reserve(text.size());
    // Drops a carriage return only when a line feed follows: "a\r\nb\rc" becomes "a\nb\rc". The
    // bound check keeps one that is the very last character.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
    return lf;
}

}  // namespace

// The name given here must match the extension file's module name, or Python's import finds no
// entry point.
PYBIND11_MODULE(tolvane, m) {
    m.doc() = "Converts documents into GitHub-Flavored Markdown.";
    m.attr("__version__") = tolvane::APP_VERSION;

    // Deriving from ValueError lets callers catch it without importing this module's own class.
    py::register_exception<tolvane::UnsupportedFormatError>(m, "UnsupportedFormatError", PyExc_ValueError);
    // Maps the library's error to Python's built-in FileNotFoundError. Any other exception escapes
    // the lambda, and pybind11 passes it on to the next translator.
    py::register_exception_translator([](std::exception_ptr raised) {
        try {
            if (raised) std::rethrow_exception(raised);
        } catch (const tolvane::FileNotFoundError& error) {
            PyErr_SetString(PyExc_FileNotFoundError, error.what());
        }
    });

    // No constructor is exposed, so Python obtains a Result only from `convert` or by unpickling
    // one.
    py::class_<Result>(m, "Result", "What convert() wrote and found.")
        .def_readonly("paths", &Result::paths, "Markdown files written.")
        .def_readonly("title", &Result::title)
        .def_readonly("author", &Result::author)
        .def_readonly("date", &Result::date)
        .def_readonly("format", &Result::format, "Source format; None for a batch.")
        .def_readonly("assets", &Result::assets, "Pictures saved beside the Markdown.")
        .def_property_readonly(
            "files",
            [](const Result& r) {
                // Each access builds a new list of new dicts, so editing them leaves the Result
                // unchanged.
                py::list out;
                for (const FileRecord& f : r.files) out.append(record_dict(f));
                return out;
            },
            "Batches: one dict per file (source, target, kind, status, message), failures included.")
        .def(py::pickle(&result_state, &result_from))
        .def("__repr__", [](const Result& r) {
            // Gives, for example, `<tolvane.Result 1 file(s) format=txt>`; a batch has no format
            // part. The number counts paths written, not batch records.
            std::ostringstream text;
            text << "<tolvane.Result " << r.paths.size() << " file(s)";
            if (r.format) text << " format=" << *r.format;
            text << ">";
            return text.str();
        });

    // The guard releases the interpreter lock after the arguments have become C++ values and takes
    // it back before the return value is converted, so the function itself must not touch Python
    // objects. Arguments after `kw_only` must be passed by name.
    m.def("convert", &convert, py::arg("source"), py::arg("output") = py::none(), py::arg("ocr") = "auto",
          py::arg("jobs") = 0u, py::kw_only(), py::arg("shard") = py::none(),
          py::arg("skip_existing") = false, py::call_guard<py::gil_scoped_release>(),
          "Converts a file, folder, ZIP archive or http(s) address; returns a Result. For a folder or\n"
          "archive, shard=(K, N) converts part K of N and skip_existing keeps targets newer than\n"
          "their sources, as the command line's --shard and --skip-existing do.");
    // The same guard applies here, so `to_markdown` likewise works with C++ values alone.
    m.def("to_markdown", &to_markdown, py::arg("source"), py::arg("ocr") = "auto",
          py::call_guard<py::gil_scoped_release>(),
          "The Markdown of one document or web page, front matter included; writes nothing.");
}
