/*
 * Keeps one flag pointer per thread, which scopes set and restore and stop points read.
 */
#include "core/stop.h"

namespace tolvane {

namespace {
thread_local const StopFlag* current_flag = nullptr;
}

ConversionStopped::ConversionStopped() : std::runtime_error("Conversión detenida.") {}

// Relaxed order is enough because only the flag's own value matters here.
bool stop_requested(const StopFlag* flag) { return flag != nullptr && flag->load(std::memory_order_relaxed); }

void stop_point(const StopFlag* flag) {
    if (stop_requested(flag)) throw ConversionStopped();
}

const StopFlag* stop_flag() { return current_flag; }

void stop_point() { stop_point(current_flag); }

ScopedStopFlag::ScopedStopFlag(const StopFlag* flag) : previous_(current_flag) { current_flag = flag; }

// Nested scopes must end in reverse order, on their own thread.
ScopedStopFlag::~ScopedStopFlag() { current_flag = previous_; }

}  // namespace tolvane
