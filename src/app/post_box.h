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

    // Window thread, before the window is destroyed. Calls already queued die with
    // the window, since Qt discards events posted to a destroyed receiver.
    void close() {
        std::lock_guard lock(mutex_);
        window_ = nullptr;
    }

    // Any thread.
    void post(std::function<void(DocMarkdownApp&)> call) {
        std::lock_guard lock(mutex_);
        if (!window_) return;
        DocMarkdownApp* window = window_;
        QMetaObject::invokeMethod(
            window, [window, call = std::move(call)] { call(*window); }, Qt::QueuedConnection);
    }

private:
    std::mutex mutex_;
    DocMarkdownApp* window_;
};

}  // namespace tolvane
