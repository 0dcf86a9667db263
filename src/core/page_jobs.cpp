/*
 * Keeps a per-thread job count that each scope replaces and then restores, so scopes must end in
 * reverse order.
 */
#include "core/page_jobs.h"

#include <algorithm>

namespace tolvane {

namespace {
thread_local unsigned current_jobs = 1;
}

unsigned page_jobs() { return current_jobs; }

ScopedPageJobs::ScopedPageJobs(unsigned jobs) : previous_(current_jobs) { current_jobs = std::max(1u, jobs); }

ScopedPageJobs::~ScopedPageJobs() { current_jobs = previous_; }

}  // namespace tolvane
