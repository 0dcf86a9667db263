// How many pages of one document a converter may work on at once. A setting of the
// calling thread rather than a parameter, since converters share one signature: a batch
// converting many files at once leaves one each, a single file gets the machine.
#pragma once

namespace tolvane {

// The current thread's setting; 1 unless a ScopedPageJobs says otherwise.
unsigned page_jobs();

// While it lives, converters on this thread may use up to `jobs` threads for the pages
// of one document (0 counts as 1); the output keeps page order either way.
class ScopedPageJobs {
public:
    explicit ScopedPageJobs(unsigned jobs);
    ~ScopedPageJobs();
    ScopedPageJobs(const ScopedPageJobs&) = delete;
    ScopedPageJobs& operator=(const ScopedPageJobs&) = delete;

private:
    unsigned previous_;
};

}  // namespace tolvane
