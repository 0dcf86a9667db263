/*
 * Turns the argument list into an Options in one pass from left to right, then checks the
 * combination as a whole. Each argument is tried as a source, then as a flag, then as an option
 * with a value, and later options overwrite earlier ones. Whatever cannot be used ends the parse
 * with a UsageError, which may leave the Options partly filled.
 */
#include "cli/options.h"

#include <charconv>
#include <string_view>

#include "cli/cli_text.h"

namespace tolvane::cli {

namespace {

std::optional<unsigned> parse_count(std::string_view text) {
    // Only plain digits that use up the whole text pass: "8x", "-1", "+4", an empty text and a
    // number too large for unsigned all give nothing.
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// "K/N" with 1 <= K <= N.
bool parse_shard(std::string_view text, BatchOptions& batch) {
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return false;
    const auto k = parse_count(text.substr(0, slash)), n = parse_count(text.substr(slash + 1));
    // "4/4" passes while "0/4" and "5/4" fail. The batch is written only after both numbers hold,
    // so a refused value changes nothing.
    if (!k || !n || *k < 1 || *k > *n) return false;
    batch.shard = *k;
    batch.shard_count = *n;
    return true;
}

[[noreturn]] void bad_value(const std::string& option, const std::string& value) {
    throw UsageError(text("cli_bad_value", {{"option", option}, {"value", value}}));
}

// Keep this list in step with set_value: its last branch reads the value of any name it doesn't
// test for as the job count.
bool takes_value(std::string_view option) {
    for (std::string_view name : {"-o", "--output", "--ocr", "--title", "--jobs", "--shard", "--files-from",
                                  "--root", "--report", "--max-download"})
        if (option == name) return true;
    return false;
}

void set_value(const std::string& option, const std::string& value, Options& opt) {
    if (option == "-o" || option == "--output")
        opt.output = value;
    else if (option == "--ocr")
        opt.ocr_mode = value;
    else if (option == "--title")
        opt.title = value;
    else if (option == "--files-from")
        opt.files_from = value;
    else if (option == "--root")
        opt.root = value;
    else if (option == "--report")
        opt.report = value;
    else if (option == "--max-download") {
        const auto megabytes = parse_count(value);
        if (!megabytes || *megabytes == 0) bad_value(option, value);
        // Widened before the shift, since 4096 megabytes is already 2^32 bytes and would wrap to 0
        // in 32 bits.
        opt.web.max_bytes = std::uint64_t{*megabytes} << 20;
    } else if (option == "--shard") {
        if (!parse_shard(value, opt.batch)) bad_value(option, value);
    } else if (const auto jobs = parse_count(value)) {
        // Zero is accepted here, unlike for --max-download.
        opt.batch.jobs = *jobs;
    } else {
        bad_value(option, value);
    }
}

bool set_flag(std::string_view option, Options& opt) {
    if (option == "-q" || option == "--quiet")
        opt.quiet = true;
    else if (option == "--skip-existing")
        opt.batch.skip_existing = true;
    else
        return false;
    return true;
}

void set_source(const std::string& arg, bool& have_source, Options& opt) {
    // A separate flag records the source because an empty argument also counts as one.
    if (have_source) throw UsageError(text("cli_extra_argument", {{"value", arg}}));
    opt.source = arg;
    have_source = true;
}

// The combinations that cannot work, whatever the source turns out to be.
void check_combination(bool have_source, const Options& opt) {
    if (!have_source && !opt.files_from) throw UsageError(text("cli_no_source"));
    if (have_source && opt.files_from) throw UsageError(text("cli_source_and_list"));
    if (opt.root && !opt.files_from) throw UsageError(text("cli_root_without_list"));
    if (opt.files_from && opt.to_stdout()) throw UsageError(text("cli_batch_to_stdout"));
    if (opt.files_from && opt.title) throw UsageError(text("cli_title_for_batch"));
}

}  // namespace

Request parse_options(int argc, char** argv, Options& opt) {
    opt.batch.jobs = 0;  // a command line has the machine to itself
    bool have_source = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Help and version return at once, skipping the combination check, but a bad argument
        // before them still throws first.
        if (arg == "-h" || arg == "--help") return Request::help;
        if (arg == "--version") return Request::version;
        if (arg == "--") {
            for (++i; i < argc; ++i) set_source(argv[i], have_source, opt);
            break;
        }
        if (arg == "-" || arg.empty() || arg[0] != '-') {
            set_source(arg, have_source, opt);
            continue;
        }
        if (set_flag(arg, opt)) continue;
        // --name=value, as many programs accept.
        std::optional<std::string> value;
        // Only the first "=" splits, so "--title=a=b" gives "a=b" and "--title=" an empty value.
        // Short options are not split: "-o=x" is an unknown option.
        if (const std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
        }
        if (!takes_value(arg)) throw UsageError(text("cli_unknown_option", {{"option", arg}}));
        if (!value && i + 1 >= argc) throw UsageError(text("cli_missing_value", {{"option", arg}}));
        // The next argument is taken even when it starts with a dash, which is what lets "-o -"
        // name standard output.
        set_value(arg, value ? *value : argv[++i], opt);
    }
    check_combination(have_source, opt);
    return Request::convert;
}

}  // namespace tolvane::cli
