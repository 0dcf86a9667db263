// Hands calls from a worker thread to the window's thread, in posting order, for as
// long as the window lives; once it is gone, further posts are dropped.
#pragma once
#include <QMetaObject>

#include <functional>
#include <mutex>

#include "app/app.h"

namespace tolvane {

class PostBox {
public:
    explicit PostBox(DocMarkdownApp* window) : window_(window) {}

    // Window thread, when the window closes or before it is destroyed. Calls already
    // queued are then skipped (or die with the window, since Qt discards events posted
    // to a destroyed receiver).
    void close() {
        std::lock_guard lock(mutex_);
        window_ = nullptr;
    }

    // Any thread.
    void post(std::function<void(DocMarkdownApp&)> call) {
        std::lock_guard lock(mutex_);
        if (!window_) return;
        DocMarkdownApp* window = window_;
        // The window owns this box, so the box outlives every call queued to the window.
        QMetaObject::invokeMethod(
            window,
            [this, window, call = std::move(call)] {
                if (is_open()) call(*window);
            },
            Qt::QueuedConnection);
    }

private:
    bool is_open() {
        std::lock_guard lock(mutex_);
        return window_ != nullptr;
    }

    std::mutex mutex_;
    DocMarkdownApp* window_;
};

}  // namespace tolvane
