// Ending a running conversion early at the request of another thread. The requester
// owns a StopFlag and hands its address to the conversion (BatchOptions::stop); the
// conversion looks at it before each page, file and archive member begins and, once it
// is set, ends with ConversionStopped, writing no Markdown file for the unfinished work.
#pragma once
#include <atomic>
#include <stdexcept>

namespace tolvane {

using StopFlag = std::atomic<bool>;

// Not a failure of the source: batches let it through instead of recording it.
class ConversionStopped : public std::runtime_error {
public:
    ConversionStopped();
};

bool stop_requested(const StopFlag* flag);
// Throws ConversionStopped when `flag` is set.
void stop_point(const StopFlag* flag);

// The flag that conversions on this thread answer to; null when nobody can stop them.
// Converters share one signature, so the flag travels with the thread, and the pools
// that work on other threads take it along.
const StopFlag* stop_flag();
// stop_point(stop_flag()).
void stop_point();

// While it lives, conversions on this thread answer to `flag` (null: to nothing).
class ScopedStopFlag {
public:
    explicit ScopedStopFlag(const StopFlag* flag);
    ~ScopedStopFlag();
    ScopedStopFlag(const ScopedStopFlag&) = delete;
    ScopedStopFlag& operator=(const ScopedStopFlag&) = delete;

private:
    const StopFlag* previous_;
};

}  // namespace tolvane
