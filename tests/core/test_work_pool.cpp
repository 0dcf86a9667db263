// The ordered worker pool behind batches, PDF pages and OCR pages: results, failures
// and stop requests come back in item order whatever the number of threads; and the
// plain split of quick work over threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/work_pool.h"

namespace tolvane {
namespace {

struct Trace {
    std::vector<std::string> seen;  // "a3" announced item 3, "c3" committed it
    std::string error;
};

// Items fail where `fails` says; `stop_at` sets the stop flag when that item is announced.
Trace trace(unsigned threads, std::size_t count, const std::vector<std::size_t>& fails = {},
            std::size_t stop_at = SIZE_MAX, const std::vector<std::vector<std::size_t>>& groups = {}) {
    Trace out;
    std::atomic<bool> stop{false};
    const auto make_worker = [&] {
        return [&](std::size_t i) {
            for (const std::size_t f : fails)
                if (f == i) throw std::runtime_error("item " + std::to_string(i));
            return i * 10;
        };
    };
    try {
        run_ordered(
            count, {threads, &stop}, make_worker,
            [&](std::size_t i, std::size_t value) {
                EXPECT_EQ(value, i * 10);
                out.seen.push_back("c" + std::to_string(i));
            },
            [&](std::size_t i) {
                out.seen.push_back("a" + std::to_string(i));
                if (i == stop_at) stop = true;
            },
            groups);
    } catch (const ConversionStopped& e) {
        out.error = std::string("stopped: ") + e.what();
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    return out;
}

TEST(RunOrdered, ManyThreadsGiveWhatOneGives) {
    struct Case {
        std::size_t count;
        std::vector<std::size_t> fails;
        std::size_t stop_at;
    };
    const Case cases[] = {
        {0, {}, SIZE_MAX},   {1, {}, SIZE_MAX}, {40, {}, SIZE_MAX}, {40, {7, 3, 30}, SIZE_MAX},
        {40, {0}, SIZE_MAX}, {40, {}, 5},       {40, {9}, 5},       {40, {2}, 5}};
    for (const Case& c : cases) {
        const Trace one = trace(1, c.count, c.fails, c.stop_at);
        for (const unsigned threads : {2u, 3u, 8u}) {
            const Trace many = trace(threads, c.count, c.fails, c.stop_at);
            EXPECT_EQ(many.seen, one.seen) << c.count << " items, " << threads << " threads";
            EXPECT_EQ(many.error, one.error) << c.count << " items, " << threads << " threads";
        }
    }
    EXPECT_EQ(trace(1, 40, {7, 3, 30}).error, "item 3");
    EXPECT_EQ(trace(4, 40, {}, 5).error, "stopped: Conversión detenida.");
    EXPECT_EQ(trace(4, 40, {}, 5).seen.back(), "a5");  // nothing is committed after the request
}

// Items of one group run in order on one thread; the commit order stays item order.
TEST(RunOrdered, GroupsRunInOrderOnOneThread) {
    std::vector<std::thread::id> ran_on(6);
    std::vector<std::size_t> order;
    std::vector<std::size_t> committed;
    std::mutex mutex;
    const std::vector<std::vector<std::size_t>> groups = {{0, 3, 5}, {1}, {2, 4}};
    run_ordered(
        6, {3},
        [&] {
            return [&](std::size_t i) {
                const std::lock_guard lock(mutex);
                ran_on[i] = std::this_thread::get_id();
                order.push_back(i);
                return i;
            };
        },
        [&](std::size_t i, std::size_t) { committed.push_back(i); }, detail::NoAnnounce{}, groups);
    EXPECT_EQ(committed, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
    for (const auto& group : groups) {
        std::vector<std::size_t> seen;
        for (const std::size_t i : order)
            if (std::find(group.begin(), group.end(), i) != group.end()) seen.push_back(i);
        EXPECT_EQ(seen, group);
        for (const std::size_t i : group) EXPECT_EQ(ran_on[i], ran_on[group.front()]);
    }
}

// A worker that cannot be made (a document that will not open) fails every item its
// thread takes; the job fails as the first item would have alone.
TEST(RunOrdered, AWorkerThatCannotBeMadeFailsTheJob) {
    for (const unsigned threads : {1u, 4u}) {
        std::string error;
        try {
            run_ordered(
                10, {threads}, []() -> std::function<int(std::size_t)> { throw std::runtime_error("roto"); },
                [](std::size_t, int) { FAIL(); });
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(error, "roto") << threads;
    }
}

// Every index is worked once whatever the number of threads (more than items too), and
// of several failing runs the earliest run's failure is the one raised.
TEST(ForEachIndex, EveryIndexOnceAndTheEarliestFailure) {
    for (const unsigned threads : {0u, 1u, 3u, 16u}) {
        std::vector<std::atomic<int>> hits(10);
        for_each_index(hits.size(), {threads}, [&](std::size_t i) { ++hits[i]; });
        for (std::size_t i = 0; i < hits.size(); ++i) EXPECT_EQ(hits[i], 1) << i << " on " << threads;

        std::string error;
        try {
            for_each_index(10, {threads}, [](std::size_t i) {
                if (i == 4 || i == 8) throw std::runtime_error("item " + std::to_string(i));
            });
        } catch (const std::exception& e) {
            error = e.what();
        }
        EXPECT_EQ(error, "item 4") << threads;
    }
}

}  // namespace
}  // namespace tolvane
