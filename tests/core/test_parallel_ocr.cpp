// Pages of a scanned PDF recognised on several engines at once: the same text and the
// same progress, in page order, as one page after another.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/ocr_utils.h"
#include "support/pdf_fixture.h"
#include "support/test_support.h"

namespace tolvane {
namespace {

using test::TempDir;

struct Recognised {
    std::string text;
    std::vector<std::string> progress;
    // Starts true and is combined with && on each message, so one call from another thread leaves
    // it false for good.
    bool on_caller_thread = true;
};

Recognised recognise(const fs::path& scan, unsigned jobs) {
    Recognised out;
    const auto caller = std::this_thread::get_id();
    // Appends to the vector without a lock, which relies on messages arriving on the calling
    // thread; the thread check records whether they did.
    const auto progress = [&](const std::string& msg) {
        out.progress.push_back(msg);
        out.on_caller_thread = out.on_caller_thread && std::this_thread::get_id() == caller;
    };
    out.text = ocr_pdf_to_markdown(scan, progress, WorkOptions{jobs});
    return out;
}

TEST(ParallelOcr, PagesKeepTheirOrder) {
    TempDir dir;
    const auto text =
        test::write_text_pages(dir / "t.pdf", {"HELLO WORLD", "", "GOODBYE FRIENDS", "THANK YOU"});
    const auto scan = test::write_scanned_pdf(dir / "s.pdf", text, 4);
    // The run with one job is checked against literal text first and then serves as the reference
    // for the others. Page 2 is blank: it gets no heading, yet the next page is still numbered 3.
    const Recognised one = recognise(scan, 1);
    EXPECT_EQ(one.text,
              "## Página 1\n\nHELLO WORLD\n\n## Página 3\n\nGOODBYE FRIENDS\n\n## Página 4\n\nTHANK YOU");
    // Eight jobs exceed the four pages, so this also covers having more engines than work.
    for (unsigned jobs : {2u, 3u, 8u}) {
        const Recognised many = recognise(scan, jobs);
        EXPECT_EQ(many.text, one.text) << jobs;
        EXPECT_EQ(many.progress, one.progress) << jobs;
        EXPECT_TRUE(many.on_caller_thread) << jobs;
    }
}

TEST(ParallelOcr, AnUnreadableDocumentFailsAsItDoesAlone) {
    TempDir dir;
    const fs::path bad = test::write_file(dir / "bad.pdf", "%PDF-1.4\nnada\n");
    std::string alone, parallel;
    try {
        // The message from a single job is the reference for the run with four.
        recognise(bad, 1);
    } catch (const std::exception& e) {
        alone = e.what();
    }
    try {
        recognise(bad, 4);
    } catch (const std::exception& e) {
        parallel = e.what();
    }
    EXPECT_EQ(parallel, alone);
}

// A stop request set while a page is recognised ends the document before the next
// page starts, on one thread and on several.
TEST(ParallelOcr, AStopRequestEndsBeforeTheNextPage) {
    TempDir dir;
    const auto text = test::write_text_pages(dir / "t.pdf", {"ONE", "TWO", "THREE"});
    const auto scan = test::write_scanned_pdf(dir / "s.pdf", text, 3);
    for (unsigned jobs : {1u, 2u}) {
        // Created anew for each job count, since a flag left set would stop the second run before
        // its first message. It is atomic because other threads may read it while the callback
        // writes.
        std::atomic<bool> stop{false};
        std::vector<std::string> progress;
        const auto stop_at_first_page = [&](const std::string& msg) {
            progress.push_back(msg);
            stop = true;
        };
        EXPECT_THROW(ocr_pdf_to_markdown(scan, stop_at_first_page, WorkOptions{jobs, &stop}),
                     ConversionStopped)
            << jobs;
        // The first message sets the flag, so a second one would mean that another page had begun.
        EXPECT_EQ(progress.size(), 1u) << jobs;
    }
    // The same scan converts in full without a stop flag, so the short runs above were due to the
    // request and not to the file.
    EXPECT_EQ(ocr_pdf_to_markdown(scan), "## Página 1\n\nONE\n\n## Página 2\n\nTWO\n\n## Página 3\n\nTHREE");
}

}  // namespace
}  // namespace tolvane
