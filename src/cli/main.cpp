// tolvane-cli: converts one file, folder, ZIP archive, web page or standard input to
// Markdown.
#include <exception>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cli/cli_text.h"
#include "cli/options.h"
#include "cli/progress_display.h"
#include "cli/stdin_source.h"
#include "core/converter.h"
#include "core/detect.h"
#include "core/file_io.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/stop.h"
#include "core/text.h"

namespace {

using namespace tolvane;
using cli::Options;
using cli::text;
using cli::UsageError;

std::vector<fs::path> read_list(std::istream& in) {
    std::vector<fs::path> files;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) files.push_back(path_from_utf8(line));
    }
    return files;
}

std::vector<fs::path> read_list(const std::string& name) {
    if (name == "-") return read_list(std::cin);
    std::ifstream in(path_from_utf8(name), std::ios::binary);
    if (!in) throw std::runtime_error(text("cli_list_unreadable", {{"path", name}}));
    return read_list(in);
}

// The JSON Lines report: each record written and flushed as it is committed, so that
// a run that stops half-way still leaves whole lines behind.
class ReportFile {
public:
    explicit ReportFile(const std::string& name)
        : name_(name), out_(path_from_utf8(name), std::ios::binary | std::ios::trunc) {
        if (!out_) fail();
    }
    void write(const BatchFileReport& record) {
        out_ << batch_report_json(record) << '\n';
        out_.flush();
        if (!out_) fail();
    }

private:
    [[noreturn]] void fail() const {
        throw std::runtime_error(text("cli_report_unwritable", {{"path", name_}}));
    }
    std::string name_;
    std::ofstream out_;
};

// The files of a batch that failed, for the summary after the last progress line.
struct Failures {
    std::vector<std::string> lines;
    void note(const BatchFileReport& record) {
        if (record.status == "error") lines.push_back(display_path(record.source) + ": " + record.message);
    }
    void print() const {
        if (lines.empty()) return;
        std::cerr << text("cli_failed_files", {{"count", std::to_string(lines.size())}}) << "\n";
        for (const std::string& line : lines) std::cerr << "  " << line << "\n";
    }
};

ConvertOutput convert_list(const Options& opt, const ProgressCallback& progress, const BatchOptions& batch) {
    if (opt.ocr_mode != "auto" && opt.ocr_mode != "always" && opt.ocr_mode != "never")
        throw std::invalid_argument("ocr_mode debe ser auto, always o never.");
    const fs::path root = resolve_user_path(opt.root.value_or(""));
    const bool named = opt.output && !opt.output->empty();
    const fs::path out = named ? resolve_user_path(*opt.output) : root / "_markdown";
    if (!named) refuse_links_below(root, out);
    return convert_file_list(read_list(*opt.files_from), root, out, opt.ocr_mode, progress, batch);
}

// A folder or an archive gives many Markdown files: neither one stream nor one title
// fits them. Detection runs again in the conversion; it reads only the file's head.
void refuse_batch_options(const std::string& source, const Options& opt) {
    if (is_url(trim(source))) return;
    const std::string kind = detect_path(resolve_user_path(trim(source))).kind;
    if (kind != "folder" && kind != "zip") return;
    if (opt.to_stdout()) throw UsageError(text("cli_batch_to_stdout"));
    if (opt.title) throw UsageError(text("cli_title_for_batch"));
}

// Standard input converts as a file named "stdin" in the current folder would.
std::optional<std::string> stdin_default_output(const fs::path& spooled) {
    const fs::path here = fs::current_path();
    if (detect_path(spooled).kind == "zip") return path_to_utf8(here / "stdin" / "_markdown");
    return path_to_utf8(here);
}

ConvertOutput convert(const Options& opt, const ProgressCallback& progress, Failures& failures) {
    std::optional<ReportFile> report;
    if (opt.report) report.emplace(*opt.report);
    ConvertOptions options;
    options.batch = opt.batch;
    options.batch.report = [&](const BatchFileReport& record) {
        failures.note(record);
        if (report) report->write(record);
    };
    if (opt.files_from) return convert_list(opt, progress, options.batch);

    std::optional<cli::StdinSource> input;
    if (opt.from_stdin()) input.emplace();
    const std::string source = input ? path_to_utf8(input->path()) : opt.source;
    if (opt.to_stdout() || opt.title) refuse_batch_options(source, opt);
    std::optional<std::string> output = opt.output;
    if (input && !output) output = stdin_default_output(input->path());
    options.title = opt.title;
    options.web = opt.web;
    if (opt.to_stdout()) {
        // Pictures land in the current folder, linked as from ./<stem>.md.
        options.markdown_stream = &std::cout;
        output = path_to_utf8(fs::current_path());
    }
    return convert_to_markdown(source, output, opt.ocr_mode, progress, options);
}

// Standard output itself, reached by a path such as /dev/stdout: the Markdown is there
// already, and a path line after it would spoil it.
bool is_standard_output(const fs::path& path) {
    struct stat out {
    }, target{};
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::stat(path.c_str(), &target) == 0 &&
           out.st_dev == target.st_dev && out.st_ino == target.st_ino;
}

void print_paths(const ConvertOutput& result) {
    if (const auto* one = std::get_if<fs::path>(&result)) {
        if (!is_standard_output(*one)) std::cout << display_path(*one) << "\n";
        return;
    }
    for (const auto& p : std::get<std::vector<fs::path>>(result)) std::cout << display_path(p) << "\n";
}

int usage_error(const std::string& message) {
    std::cerr << message << "\n" << text("cli_see_help") << "\n";
    return 2;
}

int run(Options opt) {
    // Ctrl-C or a termination request ends the conversion at its next step, so that a
    // batch removes its temporary folder and no half-written file is left.
    static StopFlag interrupted{false};
    platform::stop_on_interrupt(interrupted);
    opt.batch.stop = &interrupted;
    const bool shares_terminal = opt.to_stdout() && ::isatty(STDOUT_FILENO);
    cli::ProgressDisplay display(cli::ProgressDisplay::mode_for(opt.quiet, shares_terminal));
    Failures failures;
    try {
        const ConvertOutput result = convert(opt, display.callback(), failures);
        std::cout.flush();
        display.finish();
        if (!opt.quiet) failures.print();
        if (!opt.to_stdout()) print_paths(result);
        return 0;
    } catch (const UsageError& e) {
        display.finish();
        return usage_error(e.what());
    } catch (const ConversionStopped& e) {
        std::cout.flush();
        display.finish();
        std::cerr << e.what() << std::endl;
        const int status = platform::interrupted_exit_status();
        return status != 0 ? status : 1;
    } catch (const std::exception& e) {
        std::cout.flush();
        display.finish();
        if (!opt.quiet) failures.print();
        std::cerr << e.what() << std::endl;
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    platform::retain_freed_memory();
    Options opt;
    try {
        switch (cli::parse_options(argc, argv, opt)) {
            case cli::Request::help: std::cout << text("cli_usage") << "\n"; return 0;
            case cli::Request::version: std::cout << "tolvane-cli " << APP_VERSION << "\n"; return 0;
            case cli::Request::convert: break;
        }
    } catch (const UsageError& e) {
        return usage_error(e.what());
    }
    return run(opt);
}
