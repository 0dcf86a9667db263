/*
 * Shows conversion progress on standard error, either as plain lines or as one status line redrawn
 * in place with a bar, a clock and the latest message. In terminal mode, messages arriving through
 * the callback and a once-a-second ticker thread both redraw that line, so the state they share is
 * guarded by mutex_. finish() stops the ticker and leaves the last state on a line of its own; the
 * callback holds a plain pointer to the display, which must outlive it.
 */
#include "cli/progress_display.h"

#include <cctype>
#include <cstdio>
#include <iostream>
#include <sys/ioctl.h>
#include <unistd.h>

#include "core/text.h"

namespace tolvane::cli {

namespace {

constexpr std::size_t BAR_CELLS = 20;

// The first "i/n" of a message, with the text before it.
struct Count {
    std::string kind;
    unsigned done, total;
};

std::optional<Count> count_in(const std::string& message) {
    const auto digit = [&](std::size_t i) {
        return std::isdigit(static_cast<unsigned char>(message[i])) != 0;
    };
    for (std::size_t slash = message.find('/'); slash != std::string::npos;
         slash = message.find('/', slash + 1)) {
        std::size_t from = slash, to = slash + 1;
        while (from > 0 && digit(from - 1)) --from;
        while (to < message.size() && digit(to)) ++to;
        // Nine digits at most on either side keep both numbers within unsigned. A slash without
        // digits on both sides, as in "and/or", is passed over.
        if (from == slash || to == slash + 1 || slash - from > 9 || to - slash > 10) continue;
        const unsigned done = std::stoul(message.substr(from, slash - from));
        const unsigned total = std::stoul(message.substr(slash + 1, to - slash - 1));
        // "Page 3/12" gives "Page ", 3 and 12; "7/2" is no progress count, so the search moves to
        // the next slash.
        if (total > 0 && done <= total) return Count{message.substr(0, from), done, total};
    }
    return std::nullopt;
}

std::string elapsed_text(std::chrono::steady_clock::duration elapsed) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    char buf[32];
    if (seconds >= 3600)
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    return buf;
}

std::size_t terminal_columns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// The first `columns` characters of a text, with "…" where it was cut.
std::string fit(const std::string& text, std::size_t columns) {
    // Returning early also keeps columns - 1 below from wrapping round.
    if (columns == 0) return {};
    const std::size_t cut = cp_offset(text, columns);
    if (cut >= text.size()) return text;
    return text.substr(0, cp_offset(text, columns - 1)) + "…";
}

}  // namespace

ProgressDisplay::Mode ProgressDisplay::mode_for(bool quiet, bool shares_terminal) {
    if (quiet) return Mode::quiet;
    // When the Markdown goes to the same terminal, a line redrawn in place would get mixed up with
    // it, so plain lines are used.
    if (!shares_terminal && ::isatty(STDERR_FILENO)) return Mode::terminal;
    return Mode::lines;
}

ProgressDisplay::ProgressDisplay(Mode mode) : mode_(mode) {
    // Long pages and long files send no message for a while; the clock still moves.
    if (mode_ == Mode::terminal) ticker_ = std::thread([this] { tick(); });
}

ProgressDisplay::~ProgressDisplay() { finish(); }

ProgressCallback ProgressDisplay::callback() {
    if (mode_ == Mode::quiet) return {};
    return [this](const std::string& message) { show(message); };
}

void ProgressDisplay::show(const std::string& message) {
    std::lock_guard lock(mutex_);
    if (mode_ == Mode::lines) {
        std::cerr << message << std::endl;
        return;
    }
    message_ = message;
    take_count(message);
    draw();
}

void ProgressDisplay::take_count(const std::string& message) {
    const auto count = count_in(message);
    if (!count) return;
    // The first kind counted owns the bar: after "File 2/5", a "Page 1/9" changes the message but
    // leaves the bar at 2/5.
    if (!counted_kind_) counted_kind_ = count->kind;
    if (count->kind != *counted_kind_) return;
    done_ = count->done;
    total_ = count->total;
}

// The caller must hold mutex_.
void ProgressDisplay::draw() {
    std::string line;
    if (total_ > 0) {
        // Whole cells, rounded down: 3 of 12 fills 20 * 3 / 12 = 5. count_in ensures done <=
        // total, so the subtraction below cannot wrap.
        const std::size_t filled = BAR_CELLS * done_ / total_;
        line = "[" + std::string(filled, '#') + std::string(BAR_CELLS - filled, '.') + "] " +
               std::to_string(done_) + "/" + std::to_string(total_) + " ";
    }
    line += elapsed_text(std::chrono::steady_clock::now() - start_) + " " + message_;
    // One column short of the width, so that the terminal never wraps the line.
    std::cerr << "\r" << fit(line, terminal_columns() - 1) << "\x1b[K" << std::flush;
    drawn_ = true;
}

void ProgressDisplay::tick() {
    std::unique_lock lock(mutex_);
    // The wait releases the mutex, so messages get through between ticks; it returns false after a
    // second without a stop request.
    while (!wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; }))
        if (drawn_) draw();
}

void ProgressDisplay::finish() {
    {
        std::lock_guard lock(mutex_);
        // A later call, such as the destructor's after an explicit finish(), ends here and prints
        // nothing twice.
        if (stopping_) return;
        stopping_ = true;
    }
    wake_.notify_all();
    // Joined with the mutex released, because the ticker needs it to see stopping_ and would
    // otherwise never end.
    if (ticker_.joinable()) ticker_.join();
    std::lock_guard lock(mutex_);
    if (drawn_) {
        draw();
        std::cerr << std::endl;
    }
}

}  // namespace tolvane::cli
