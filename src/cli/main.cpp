// tolvane-cli: converts one file, folder, ZIP archive or web page to Markdown.
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "core/converter.h"
#include "core/paths.h"

namespace {

constexpr const char* kUsage =
    "Uso: tolvane-cli SOURCE [-o OUTPUT] [--ocr auto|always|never] [-q]\n"
    "\n"
    "Convierte un archivo, una carpeta, un archivo ZIP o una página web (http/https)\n"
    "a Markdown con front matter YAML.\n"
    "\n"
    "  -o, --output OUTPUT  archivo .md o carpeta de salida\n"
    "      --ocr MODE       auto (por defecto), always o never\n"
    "  -q, --quiet          sin mensajes de progreso\n"
    "  -h, --help           muestra esta ayuda\n"
    "      --version        muestra la versión\n";

struct Options {
    std::string source;
    std::optional<std::string> output;
    std::string ocr_mode = "auto";
    bool quiet = false;
};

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
    if (!have_source) return std::nullopt;
    return opt;
}

}  // namespace

int main(int argc, char** argv) {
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
        const auto result = tolvane::convert_to_markdown(opt->source, opt->output, opt->ocr_mode, progress);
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
