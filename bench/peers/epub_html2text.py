#!/usr/bin/python3
"""An EPUB-to-Markdown stand-in from Debian's python3-ebooklib and python3-html2text:
every document of the spine, in order, through html2text. A light converter's cost
on a book, not a reference for fidelity.

    epub_html2text.py BOOK.epub OUT.md
"""
import sys

import ebooklib
import html2text
from ebooklib import epub


def main(src, out):
    book = epub.read_epub(src)
    writer = html2text.HTML2Text()
    writer.body_width = 0
    parts = []
    for item_id, _ in book.spine:
        item = book.get_item_with_id(item_id)
        if item is not None and item.get_type() == ebooklib.ITEM_DOCUMENT:
            parts.append(writer.handle(item.get_content().decode("utf-8")))
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n\n".join(parts))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
