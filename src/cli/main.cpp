// tolvane-cli: converts one file, folder, ZIP archive or web page to Markdown.
#include <charconv>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/converter.h"
#include "core/paths.h"
#include "core/platform.h"

namespace {

constexpr const char* kUsage =
    "Uso: tolvane-cli SOURCE [-o OUTPUT] [--ocr auto|always|never] [-q] [opciones de lote]\n"
    "     tolvane-cli --files-from LISTA [--root CARPETA] [-o OUTPUT] [opciones de lote]\n"
    "\n"
    "Convierte un archivo, una carpeta, un archivo ZIP o una página web (http/https)\n"
    "a Markdown con front matter YAML.\n"
    "\n"
    "  -o, --output OUTPUT  archivo .md o carpeta de salida\n"
    "      --ocr MODE       auto (por defecto), always o never\n"
    "  -q, --quiet          sin mensajes de progreso\n"
    "  -h, --help           muestra esta ayuda\n"
    "      --version        muestra la versión\n"
    "\n"
    "Opciones de lote (carpetas, archivos ZIP y listas):\n"
    "      --jobs N           convierte con N hilos (0, uno por núcleo, por defecto)\n"
    "      --shard K/N        convierte sólo la parte K de N del lote (1 <= K <= N)\n"
    "      --files-from LISTA convierte los archivos de LISTA, una ruta por línea (\"-\" lee\n"
    "                         la entrada estándar)\n"
    "      --root CARPETA     carpeta de la que cuelgan las rutas de la lista (por defecto,\n"
    "                         la carpeta actual); la salida por defecto es CARPETA/_markdown\n"
    "      --report ARCHIVO   escribe un objeto JSON por archivo (JSON Lines)\n"
    "      --skip-existing    no vuelve a convertir un destino más reciente que su origen\n";

// A command line has the machine to itself.
tolvane::BatchOptions one_thread_per_core() {
    tolvane::BatchOptions batch;
    batch.jobs = 0;
    return batch;
}

struct Options {
    std::string source;
    std::optional<std::string> output;
    std::string ocr_mode = "auto";
    bool quiet = false;
    std::optional<std::string> files_from;
    std::optional<std::string> root;
    std::optional<std::string> report;
    tolvane::BatchOptions batch = one_thread_per_core();
};

std::optional<unsigned> parse_count(std::string_view text) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// "K/N" with 1 <= K <= N.
bool parse_shard(std::string_view text, tolvane::BatchOptions& batch) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return false;
    const auto k = parse_count(text.substr(0, slash)), n = parse_count(text.substr(slash + 1));
    if (!k || !n || *k < 1 || *k > *n) return false;
    batch.shard = *k;
    batch.shard_count = *n;
    return true;
}

// Takes a batch option and its value; false when `arg` is none or its value is bad.
bool parse_batch_option(const std::string& arg, const char* value, Options& opt, bool& used_value) {
    used_value = value != nullptr;
    if (arg == "--skip-existing") {
        used_value = false;
        opt.batch.skip_existing = true;
        return true;
    }
    if (!value) return false;
    if (arg == "--jobs") {
        const auto jobs = parse_count(value);
        if (jobs) opt.batch.jobs = *jobs;
        return jobs.has_value();
    }
    if (arg == "--shard") return parse_shard(value, opt.batch);
    if (arg == "--files-from") opt.files_from = value;
    else if (arg == "--root") opt.root = value;
    else if (arg == "--report") opt.report = value;
    else return false;
    return true;
}

bool is_batch_option(const std::string& arg) {
    return arg == "--jobs" || arg == "--shard" || arg == "--files-from" || arg == "--root" ||
           arg == "--report" || arg == "--skip-existing";
}

// Absent when the arguments are not usable; `exit_now` set for --help / --version.
std::optional<Options> parse(int argc, char** argv, int& exit_now) {
    Options opt;
    bool have_source = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "-h" || arg == "--help") {
            std::cout << kUsage;
            exit_now = 0;
            return std::nullopt;
        }
        if (arg == "--version") {
            std::cout << "tolvane-cli " << tolvane::APP_VERSION << "\n";
            exit_now = 0;
            return std::nullopt;
        }
        if ((arg == "-o" || arg == "--output") && has_value) {
            opt.output = argv[++i];
        } else if (arg == "--ocr" && has_value) {
            opt.ocr_mode = argv[++i];
        } else if (arg == "-q" || arg == "--quiet") {
            opt.quiet = true;
        } else if (is_batch_option(arg)) {
            bool used_value = false;
            if (!parse_batch_option(arg, has_value ? argv[i + 1] : nullptr, opt, used_value))
                return std::nullopt;
            if (used_value) ++i;
        } else if (arg == "--") {
            if (i + 2 != argc || have_source) return std::nullopt;
            opt.source = argv[++i];
            have_source = true;
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            return std::nullopt;
        } else if (!have_source) {
            opt.source = arg;
            have_source = true;
        } else {
            return std::nullopt;
        }
    }
    // A list replaces the source; --root only means something for a list.
    if (have_source == opt.files_from.has_value()) return std::nullopt;
    if (opt.root && !opt.files_from) return std::nullopt;
    return opt;
}

std::vector<std::filesystem::path> read_list(std::istream& in) {
    std::vector<std::filesystem::path> files;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) files.push_back(tolvane::path_from_utf8(line));
    }
    return files;
}

std::vector<std::filesystem::path> read_list(const std::string& name) {
    if (name == "-") return read_list(std::cin);
    std::ifstream in(tolvane::path_from_utf8(name), std::ios::binary);
    if (!in) throw std::runtime_error("No se pudo leer la lista de archivos: " + name);
    return read_list(in);
}

// The JSON Lines report: each record written and flushed as it is committed, so that
// a run that stops half-way still leaves whole lines behind.
class ReportFile {
public:
    explicit ReportFile(const std::string& name)
        : name_(name), out_(tolvane::path_from_utf8(name), std::ios::binary | std::ios::trunc) {
        if (!out_) fail();
    }
    tolvane::BatchReportSink sink() {
        return [this](const tolvane::BatchFileReport& record) {
            out_ << tolvane::batch_report_json(record) << '\n';
            out_.flush();
            if (!out_) fail();
        };
    }

private:
    [[noreturn]] void fail() const { throw std::runtime_error("No se pudo escribir el informe: " + name_); }
    std::string name_;
    std::ofstream out_;
};

tolvane::ConvertOutput convert_list(const Options& opt, const tolvane::ProgressCallback& progress,
                                    const tolvane::BatchOptions& batch) {
    if (opt.ocr_mode != "auto" && opt.ocr_mode != "always" && opt.ocr_mode != "never")
        throw std::invalid_argument("ocr_mode debe ser auto, always o never.");
    const std::filesystem::path root = tolvane::resolve_user_path(opt.root.value_or(""));
    const std::filesystem::path out = opt.output && !opt.output->empty()
                                          ? tolvane::resolve_user_path(*opt.output)
                                          : root / "_markdown";
    return tolvane::convert_file_list(read_list(*opt.files_from), root, out, opt.ocr_mode, progress, batch);
}

tolvane::ConvertOutput convert(const Options& opt, const tolvane::ProgressCallback& progress) {
    tolvane::BatchOptions batch = opt.batch;
    std::optional<ReportFile> report;
    if (opt.report) batch.report = report.emplace(*opt.report).sink();
    if (opt.files_from) return convert_list(opt, progress, batch);
    return tolvane::convert_to_markdown(opt.source, opt.output, opt.ocr_mode, progress, batch);
}

}  // namespace

int main(int argc, char** argv) {
    tolvane::platform::retain_freed_memory();
    int exit_now = -1;
    const auto opt = parse(argc, argv, exit_now);
    if (!opt) {
        if (exit_now >= 0) return exit_now;
        std::cerr << kUsage;
        return 2;
    }
    tolvane::ProgressCallback progress;
    if (!opt->quiet) progress = [](const std::string& msg) { std::cerr << msg << std::endl; };
    try {
        const auto result = convert(*opt, progress);
        if (const auto* one = std::get_if<std::filesystem::path>(&result)) {
            std::cout << tolvane::display_path(*one) << "\n";
        } else {
            for (const auto& p : std::get<std::vector<std::filesystem::path>>(result))
                std::cout << tolvane::display_path(p) << "\n";
        }
        return 0;
    } catch (const std::exception& e) {
        std::cout.flush();
        std::cerr << e.what() << std::endl;
        return 1;
    }
}
