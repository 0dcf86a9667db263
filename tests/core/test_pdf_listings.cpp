// Text set out in columns that is no table: contents pages, labelled values, letterheads
// beside their contacts, reference lists and signatures come out as lists and prose.
// The documents are typeset here by pdflatex, as papers and letters are made.
#include <gtest/gtest.h>

#include "core/gfm/pdf_md.h"
#include "support/pdf_fixture.h"
#include "support/test_support.h"

namespace tolvane {
namespace {

using test::PdfText;
using test::TempDir;

struct Case {
    const char* name;
    std::string tex;
    std::vector<std::string> contains;  // Markdown lines or parts of them
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"contents",
         R"(\documentclass{article}\begin{document}\tableofcontents\newpage
\section{Introduction}Soil moisture decides when a field can be worked.
\subsection{Background}Farmers have long planted as soon as the ground could be worked.
\subsection{Questions asked}We asked how wet soil changes the yield.
\section{Methods}Each field was sampled twice a week.
\subsection{Sampling}Cores were taken at three depths.
\section{Results}Fields sown on wet clay yielded less.\end{document})",
         {"- **1 Introduction 2**\n  - 1.1 Background 2\n  - 1.2 Questions asked 2\n- **2 Methods 2**\n"
          "  - 2.1 Sampling 2\n- **3 Results 2**",
          "\n## 1.1 Background\n"}},
        {"labelled values",
         R"(\documentclass{article}\begin{document}
The details of your policy are set out below.

\begin{tabular}{@{}ll@{}}
Policy number: & HX-2231-907 \\ Policy holder: & Cascade Timber Cooperative \\
Start date: & 1 April 2024 \\ Premium: & \$1,240.00 per year \\
\end{tabular}

Please keep this page with your policy documents.\end{document})",
         {"- Policy number: HX-2231-907\n- Policy holder: Cascade Timber Cooperative\n"
          "- Start date: 1 April 2024\n- Premium: $1,240.00 per year\n\nPlease keep this page"}},
        {"letterhead",
         R"(\documentclass{article}\usepackage[margin=1in]{geometry}\pagestyle{empty}\begin{document}
\noindent\begin{minipage}[t]{0.45\textwidth}\textbf{Hartley Roofing \& Repair}\\412 Quarry Road\\Fairview, OR 97024
\end{minipage}\hfill\begin{minipage}[t]{0.3\textwidth}\raggedleft Phone: 503-555-0142\\Fax: 503-555-0143\\
info@hartley.example\end{minipage}

\bigskip 14 March 2024

Dear Ms. Lindqvist,

Thank you for asking us to look at your roof. We inspected the north slope on Tuesday.

Sincerely,

\bigskip Daniel Hartley\\Owner\end{document})",
         {"Hartley Roofing & Repair", "412 Quarry Road Fairview, OR 97024", "Phone: 503-555-0142",
          "Sincerely,\n\nDaniel Hartley Owner"}},
        {"references",
         R"(\documentclass{article}\pagestyle{empty}\begin{document}
Early sowing on wet soil lowers yields \cite{a,b}.
\begin{thebibliography}{9}
\bibitem{a} A. Hartley and B. Moreno. Soil compaction under early tillage. Journal of Agronomy, 12(3):201--214, 2019.
\bibitem{b} C. Lindqvist. Planting dates and wheat yield in cool climates. PhD thesis, Uppsala, 2017.
\end{thebibliography}\end{document})",
         {"# References\n\n\\[1\\] A. Hartley and B. Moreno. Soil compaction under early tillage."}},
    };
    return all;
}

TEST(PdfListings, TypesetListingsAreListsAndProseNotTablesOrHeadings) {
    if (!test::have_pdflatex()) GTEST_SKIP() << "pdflatex is not installed";
    for (const Case& c : cases()) {
        const TempDir dir;
        const fs::path pdf = test::typeset(dir.path(), c.tex);
        ASSERT_FALSE(pdf.empty()) << c.tex;
        const std::string md = pdf_md::pdf_file_to_markdown(pdf);
        EXPECT_EQ(md.find('|'), std::string::npos) << c.name << "\n" << md;
        for (const std::string& part : c.contains)
            EXPECT_NE(md.find(part), std::string::npos) << c.name << "\n" << md;
    }
}

// A contents page as Texinfo sets it: every entry led by dots to its page number, the
// chapters bold; none of its entries is a heading.
TEST(PdfListings, ContentsPageOfNumberedEntriesIsAListNotHeadings) {
    const char* entries[][3] = {{"1", "Overview of texi2any", "1"},
                                {"1.1", "Reporting bugs", "2"},
                                {"1.2", "Using Texinfo", "3"},
                                {"2", "Writing a manual", "5"},
                                {"2.1", "The title page", "6"}};
    std::vector<PdfText> texts = {{"Table of Contents", 40, 40, 17, "Helvetica-Bold"}};
    for (int i = 0; i < 5; ++i) {
        const bool chapter = std::string(entries[i][0]).find('.') == std::string::npos;
        const std::string font = chapter ? "Helvetica-Bold" : "Helvetica";
        const float x = chapter ? 40 : 52, y = 70.0f + 14 * static_cast<float>(i);
        const std::string title = std::string(entries[i][0]) + " " + entries[i][1];
        texts.push_back({title, x, y, 10, font});
        std::string dots;
        for (float w = x + test::text_width(title, 10, font) + 6; w < 430; w += test::text_width(". ", 10))
            dots += ". ";
        texts.push_back({dots, x + test::text_width(title, 10, font) + 6, y, 10});
        texts.push_back({entries[i][2], 450 - test::text_width(entries[i][2], 10, font), y, 10, font});
    }
    test::PdfPage page;
    page.width = 500;
    page.height = 200;
    page.texts = texts;
    const TempDir dir;
    EXPECT_EQ(pdf_md::pdf_file_to_markdown(test::write_pdf(dir / "t.pdf", {page})),
              "# Table of Contents\n\n- **1 Overview of texi2any 1**\n  - 1.1 Reporting bugs 2\n"
              "  - 1.2 Using Texinfo 3\n- **2 Writing a manual 5**\n  - 2.1 The title page 6");
}

}  // namespace
}  // namespace tolvane
