/*
 * Turns one source text, a URL, folder, ZIP or single document, into Markdown. convert_with_result
 * tells the cases apart, and the other converting functions here end up in it. A page or single
 * document gets its output path first, is converted, and then goes through deliver; folders and
 * ZIPs leave converting and writing to the batch functions. Whether the user named an output
 * matters twice: it picks the path and decides whether symbolic links are followed or refused.
 */
#include "core/converter.h"

#include "core/batch_engine.h"
#include "core/file_io.h"
#include "core/formats/converters.h"
#include "core/ocr_utils.h"
#include "core/paths.h"
#include "core/text.h"

namespace tolvane {

namespace {

// An empty string counts as no output, so it leads to the default path.
bool given(const std::optional<std::string>& output) { return output && !output->empty(); }

std::string md_name_for(const fs::path& source) { return replace_ext(file_name_utf8(source), ".md"); }

bool is_same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    // The path comparison comes first; equivalent also catches hard links to one file. With ec, an
    // output that does not exist yet yields false instead of throwing.
    return same_path(resolve_path(a), b) || fs::equivalent(a, b, ec);
}

// The Markdown never overwrites its own source: it goes beside it under another name.
fs::path protect_source(const fs::path& out, const fs::path& source) {
    if (!is_same_file(out, source)) return out;
    // For notes.md with no output named, the default would be notes.md itself, so the result goes
    // to notes.converted.md.
    return source.parent_path() / path_from_utf8(split_ext(file_name_utf8(source)).stem + ".converted.md");
}

// Only the output the user names may lead through a symbolic link.
LinkPolicy links_for(const std::optional<std::string>& output) {
    return given(output) ? LinkPolicy::follow : LinkPolicy::refuse;
}

fs::path single_file_output(const fs::path& source, const std::optional<std::string>& output) {
    fs::path out = given(output) ? resolve_user_path(*output)
                                 : source.parent_path() / path_from_utf8(md_name_for(source));
    if (!given(output)) refuse_link(out);  // a linked folder there would take the file elsewhere
    std::error_code ec;
    // An existing folder takes the file inside it: report.pdf sent to docs gives docs/report.md.
    // This must precede protect_source, because the name added here may be that of the source.
    if (fs::is_directory(out, ec)) out /= path_from_utf8(split_ext(file_name_utf8(source)).stem + ".md");
    return protect_source(out, source);
}

fs::path web_page_output(const std::optional<std::string>& output) {
    fs::path out = given(output) ? resolve_user_path(*output) : fs::current_path() / "url_page.md";
    // Must come before the extension rule, which would turn a device or FIFO path into another
    // file name.
    if (is_stream_target(out)) return out;
    const std::string name = file_name_utf8(out);
    // Any other ending is replaced, so page.html becomes page.md, unless the path is an existing
    // folder, which receives url_page.md.
    if (to_lower(split_ext(name).ext) != ".md") {
        std::error_code ec;
        if (fs::is_directory(out, ec))
            out /= "url_page.md";
        else
            out.replace_filename(path_from_utf8(replace_ext(name, ".md")));
    }
    return out;
}

// The result goes to the stream when one is given, else to its file.
void deliver(const fs::path& out, ConversionResult& result, const ConvertOptions& options, LinkPolicy links) {
    // Changes the caller's result in place, so the returned DetailedOutput carries this title too.
    if (options.title) result.title = *options.title;
    if (options.markdown_stream)
        write_markdown_to(*options.markdown_stream, result);
    else
        write_markdown(out, result, links);
}

// Pictures belong beside the Markdown file; a FIFO or a device has no folder of its own
// to hold them, so they go to the current folder as if the output were ./<stem>.md.
fs::path pictures_place(const fs::path& out, const fs::path& source) {
    if (!is_stream_target(out)) return out;
    return fs::current_path() / path_from_utf8(md_name_for(source));
}

DetailedOutput convert_web_page(const std::string& url, const std::optional<std::string>& output,
                                const ProgressCallback& progress, const ConvertOptions& options) {
    const fs::path out = web_page_output(output);
    _report(progress, "Convirtiendo URL…");
    ConversionResult result = convert_url(url, out, progress, options.web);
    deliver(out, result, options, links_for(output));
    return {out, std::move(result)};
}

fs::path batch_output(const fs::path& source, bool is_folder, const std::optional<std::string>& output) {
    if (given(output)) return resolve_user_path(*output);
    if (is_folder) return source / "_markdown";
    // docs/set.zip gives docs/set/_markdown, while a folder docs gives docs/_markdown.
    return source.parent_path() / path_from_utf8(split_ext(file_name_utf8(source)).stem) / "_markdown";
}

// The batch's own output folder, checked before the batch enters it: a default one lies
// beside the documents and may have come with them as a link.
fs::path checked_batch_output(const fs::path& source, bool is_folder,
                              const std::optional<std::string>& output) {
    fs::path out = batch_output(source, is_folder, output);
    // For a ZIP the check starts at the parent folder, because the default path adds two parts
    // there, the archive's stem and _markdown.
    if (!given(output)) refuse_links_below(is_folder ? source : source.parent_path(), out);
    return out;
}

}  // namespace

ConvertOutput convert_to_markdown(std::string_view source, std::optional<std::string> output,
                                  std::string_view ocr_mode, const ProgressCallback& progress,
                                  const BatchOptions& options) {
    ConvertOptions all;
    all.batch = options;
    return convert_to_markdown(source, std::move(output), ocr_mode, progress, all);
}

ConvertOutput convert_to_markdown(std::string_view source, std::optional<std::string> output,
                                  std::string_view ocr_mode, const ProgressCallback& progress,
                                  const ConvertOptions& options) {
    return convert_with_result(source, std::move(output), ocr_mode, progress, options).output;
}

DetailedOutput convert_with_result(std::string_view source, std::optional<std::string> output,
                                   std::string_view ocr_mode, const ProgressCallback& progress,
                                   const ConvertOptions& options) {
    // Checked first, so a wrong mode fails before any folder is made or any source is read.
    if (ocr_mode != "auto" && ocr_mode != "always" && ocr_mode != "never")
        throw std::invalid_argument("ocr_mode debe ser auto, always o never.");
    // Lives until the function returns and so spans every branch, including convert_url, which is
    // not handed the batch options.
    const ScopedStopFlag stopping(options.batch.stop);
    const std::string text(trim(source));
    if (is_url(text)) return convert_web_page(text, output, progress, options);

    const fs::path path = resolve_user_path(text);
    const DetectedType detected = detect_path(path);
    // The stream is refused here, before the batch functions create their output folder.
    const bool batch = detected.kind == "folder" || detected.kind == "zip";
    if (batch && options.markdown_stream)
        throw std::invalid_argument(
            "Una carpeta o un ZIP da varios archivos Markdown: necesita una carpeta de salida.");
    if (detected.kind == "folder")
        return {
            convert_folder(path, checked_batch_output(path, true, output), ocr_mode, progress, options.batch),
            std::nullopt};
    if (detected.kind == "zip")
        return {
            convert_zip(path, checked_batch_output(path, false, output), ocr_mode, progress, options.batch),
            std::nullopt};
    if (!CONVERTIBLE_KINDS.count(detected.kind))
        throw UnsupportedFormatError("Tipo detectado «" + detected.label +
                                     "» no es convertible de forma individual.");

    const fs::path out = single_file_output(path, output);
    // Two paths from here on: md_path is the place the converter works with, out is where the text
    // is delivered. They differ only for a FIFO or device.
    const fs::path md_path = pictures_place(out, path);
    if (md_path.has_parent_path()) create_folders(md_path.parent_path());
    _report(progress, "Tipo detectado: " + detected.label + " (" + detected.confidence + ")");
    // With a single document the jobs setting goes to its pages; 0 means one thread per core.
    const WorkOptions pages{_batch_threads(options.batch.jobs), options.batch.stop};
    ConversionResult result = convert_detected(path, detected, md_path, ocr_mode, progress, pages);
    deliver(out, result, options, links_for(output));
    _report(progress, "Conversión terminada.");
    return {out, std::move(result)};
}

fs::path batch_output_folder(std::string_view source, const std::optional<std::string>& output) {
    const fs::path path = resolve_user_path(std::string(trim(source)));
    std::error_code ec;
    // A path that does not exist or cannot be read counts as no folder and gets the ZIP form of
    // the default. Nothing is created or checked for links.
    return batch_output(path, fs::is_directory(path, ec), output);
}

fs::path pdf_to_markdown(std::string_view pdf_path, std::optional<std::string> md_path,
                         std::string_view ocr_mode, const ProgressCallback& progress) {
    ConvertOutput out = convert_to_markdown(pdf_path, std::move(md_path), ocr_mode, progress);
    // A folder or ZIP passed here yields a list instead of one path; the first target in
    // processing order is then returned.
    if (auto* single = std::get_if<fs::path>(&out)) return *single;
    const auto& list = std::get<std::vector<fs::path>>(out);
    if (list.empty()) throw std::runtime_error("No se generó ningún Markdown.");
    return list.front();
}

}  // namespace tolvane
