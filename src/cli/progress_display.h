// How progress reaches the user on standard error: not at all (-q), one line per
// message when standard error is a file or a pipe, or on a terminal one line redrawn in
// place with a bar, the count and the elapsed time.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/markdown_out.h"

namespace tolvane::cli {

class ProgressDisplay {
public:
    enum class Mode { quiet, lines, terminal };
    // The mode standard error calls for; `shares_terminal` when the Markdown itself goes
    // to the same terminal, which a redrawn line would scribble over.
    static Mode mode_for(bool quiet, bool shares_terminal);

    explicit ProgressDisplay(Mode mode);
    ~ProgressDisplay();
    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;

    // Absent in quiet mode; otherwise safe to call from any thread.
    ProgressCallback callback();
    // Leaves the redrawn line behind so that whatever follows starts on a line of its own.
    void finish();

private:
    void show(const std::string& message);
    void take_count(const std::string& message);
    void draw();  // with the lock held
    void tick();

    Mode mode_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool drawn_ = false;
    std::string message_;
    // The bar follows the first kind of counted message ("Lote carpeta 3/10", "OCR página
    // 2/5"); counts of other kinds nested in it only show in the message.
    std::optional<std::string> counted_kind_;
    unsigned done_ = 0, total_ = 0;
    std::thread ticker_;
};

}  // namespace tolvane::cli
