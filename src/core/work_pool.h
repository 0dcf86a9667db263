// Runs the items of one job (batch files, PDF pages, OCR pages) on several threads and
// hands their results back in item order on the calling thread, so that what a caller
// sees (output, progress, the failure it meets) does not depend on how many threads
// did the work.
#pragma once
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/stop.h"

namespace tolvane {

// How much parallelism a job may use, and when to give up.
struct WorkOptions {
    unsigned threads = 1;            // 0 or 1: everything on the calling thread
    const StopFlag* stop = nullptr;  // once set, no further item starts; null: the
                                     // calling thread's stop_flag()
};

namespace detail {

// Results handed from the working threads to the committing one, in any order.
template <class R>
class OrderedSlots {
public:
    explicit OrderedSlots(std::size_t n) : slots_(n) {}

    void put(std::size_t i, std::optional<R> value, std::exception_ptr error = nullptr) {
        {
            const std::lock_guard lock(mutex_);
            slots_[i].value = std::move(value);
            slots_[i].error = std::move(error);
            slots_[i].done = true;
        }
        ready_.notify_all();
    }
    // Waits for item i; rethrows its failure, or ConversionStopped when it never ran.
    R take(std::size_t i) {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return slots_[i].done; });
        Slot slot = std::move(slots_[i]);
        slots_[i] = Slot{};
        if (slot.error) std::rethrow_exception(slot.error);
        if (!slot.value) throw ConversionStopped();
        return std::move(*slot.value);
    }

private:
    struct Slot {
        std::optional<R> value;
        std::exception_ptr error;
        bool done = false;
    };
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<Slot> slots_;
};

// Announces nothing.
struct NoAnnounce {
    void operator()(std::size_t) const {}
};

}  // namespace detail

// Calls work(i) for every i below `count` and commit(i, result) on the calling thread
// for i = 0, 1, 2… in order, each commit after announce(i) (which, on one thread, comes
// before the item runs, so progress texts keep their place). `make_worker()` is called
// once on each working thread and returns that thread's `work` (so a thread can own
// what may not be shared, such as a MuPDF context). Items of one of `groups` run in order on one thread; by
// default each item is a group of its own. The failure met first in item order (of work, of making a worker,
// or of commit) ends the job and is rethrown once every thread has ended. Once `options.stop` is set no item
// starts and none is announced or committed: the job raises ConversionStopped.
template <class MakeWorker, class Commit, class Announce = detail::NoAnnounce>
void run_ordered(std::size_t count, const WorkOptions& options, MakeWorker make_worker, Commit commit,
                 Announce announce = {}, const std::vector<std::vector<std::size_t>>& groups = {}) {
    if (count == 0) return;
    const StopFlag* const stop = options.stop != nullptr ? options.stop : stop_flag();
    using Worker = std::invoke_result_t<MakeWorker&>;
    using Result = std::invoke_result_t<Worker&, std::size_t>;
    const std::size_t group_count = groups.empty() ? count : groups.size();
    if (options.threads <= 1 || group_count <= 1) {
        const ScopedStopFlag stopping(stop);
        Worker work = make_worker();
        for (std::size_t i = 0; i < count; ++i) {
            stop_point(stop);
            announce(i);
            stop_point(stop);
            commit(i, work(i));
        }
        return;
    }
    detail::OrderedSlots<Result> results(count);
    std::atomic<std::size_t> next_group{0};
    std::atomic<std::size_t> first_failure{count};
    std::atomic<bool> quit{false};
    const auto run_item = [&](std::optional<Worker>& work, std::exception_ptr broken, std::size_t i) {
        // Items past a failure are never committed: they are not worth running.
        if (stop_requested(stop) || i > first_failure) return results.put(i, std::nullopt);
        try {
            if (broken) std::rethrow_exception(broken);
            results.put(i, (*work)(i));
        } catch (...) {
            for (std::size_t f = first_failure; i < f && !first_failure.compare_exchange_weak(f, i);) {
            }
            results.put(i, std::nullopt, std::current_exception());
        }
    };
    const auto thread_body = [&] {
        const ScopedStopFlag stopping(stop);  // for the stop points inside the work
        std::optional<Worker> work;
        std::exception_ptr broken;
        try {
            work.emplace(make_worker());
        } catch (...) {
            broken = std::current_exception();  // every item this thread takes fails with it
        }
        for (std::size_t g; !quit && (g = next_group++) < group_count;) {
            if (groups.empty())
                run_item(work, broken, g);
            else
                for (const std::size_t i : groups[g]) run_item(work, broken, i);
        }
    };
    // Declared after the threads so that it runs first when a commit throws: the
    // threads stop taking items and are then joined.
    std::vector<std::jthread> threads;
    struct QuitOnExit {
        std::atomic<bool>& quit;
        ~QuitOnExit() { quit = true; }
    } quit_on_exit{quit};
    const std::size_t thread_count = std::min<std::size_t>(options.threads, group_count);
    for (std::size_t t = 0; t < thread_count; ++t) threads.emplace_back(thread_body);
    for (std::size_t i = 0; i < count; ++i) {
        stop_point(stop);
        announce(i);
        stop_point(stop);
        commit(i, results.take(i));
    }
}

// Calls work(i) for every i below `count`, each thread given one run of consecutive
// items, for work that is quick and even: one handover per thread, not per item. The
// failure of the earliest run that failed is rethrown once every thread has ended.
template <class Work>
void for_each_index(std::size_t count, const WorkOptions& options, Work work) {
    const std::size_t runs = std::min<std::size_t>(std::max(options.threads, 1u), count);
    const auto run = [&](std::size_t r) {
        for (std::size_t i = count * r / runs; i < count * (r + 1) / runs; ++i) work(i);
    };
    if (runs <= 1) {
        for (std::size_t i = 0; i < count; ++i) work(i);
        return;
    }
    std::vector<std::exception_ptr> errors(runs);
    {
        std::vector<std::jthread> threads;
        for (std::size_t r = 1; r < runs; ++r)
            threads.emplace_back([&, r] {
                try {
                    run(r);
                } catch (...) {
                    errors[r] = std::current_exception();
                }
            });
        try {
            run(0);  // the calling thread takes the first run
        } catch (...) {
            errors[0] = std::current_exception();
        }
    }
    for (const std::exception_ptr& error : errors)
        if (error) std::rethrow_exception(error);
}

}  // namespace tolvane
