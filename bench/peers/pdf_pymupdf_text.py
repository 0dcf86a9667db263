#!/usr/bin/python3
"""The least a MuPDF-based PDF text extractor does: PyMuPDF (Debian python3-fitz) loads
every page and takes its plain text with get_text(), on one thread.

    pdf_pymupdf_text.py FILE.pdf OUT.txt
"""
import sys

import fitz


def main(src, out):
    with fitz.open(src) as doc, open(out, "w", encoding="utf-8") as sink:
        for page in doc:
            sink.write(page.get_text())


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
