#!/usr/bin/python3
"""Peer for the mail batch: Python's email package doing the same extraction as
tolvane's EML converter (decoded Subject/From/To/Date, body by preference plain text
then HTML, HTML reduced to its text) and writing one .md file per message.

    mail_peer.py MAIL_DIR OUT_DIR
"""
import os
import sys
from email import policy
from email.parser import BytesParser
from html.parser import HTMLParser


class _Text(HTMLParser):
    def __init__(self):
        super().__init__()
        self.parts, self._skip = [], 0

    def handle_starttag(self, tag, attrs):
        self._skip += tag in ("style", "script", "title")

    def handle_endtag(self, tag):
        self._skip -= tag in ("style", "script", "title")

    def handle_data(self, data):
        if not self._skip:
            self.parts.append(data)


def html_text(html):
    p = _Text()
    p.feed(html)
    return "".join(p.parts).strip()


def convert(path, out_dir):
    with open(path, "rb") as f:
        msg = BytesParser(policy=policy.default).parse(f)
    stem = os.path.splitext(os.path.basename(path))[0]
    subject = msg["Subject"]
    parts = ["# " + " ".join(str(subject or stem).split())]
    for label, name in (("De", "From"), ("Para", "To"), ("Fecha", "Date")):
        if msg[name]:
            parts.append(f"**{label}:** {msg[name]}")
    body = msg.get_body(preferencelist=("plain", "html"))
    if body is None:
        parts.append("(Sin cuerpo de mensaje)")
    elif body.get_content_type() == "text/html":
        parts.append(html_text(body.get_content()))
    else:
        parts.append(body.get_content().strip())
    text = "\n\n".join(p for p in parts if p).strip() + "\n"
    with open(os.path.join(out_dir, stem + ".md"), "w", encoding="utf-8", newline="\r\n") as f:
        f.write(text)


def main():
    src, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    for name in sorted(os.listdir(src)):
        if name.endswith(".eml"):
            convert(os.path.join(src, name), out)


if __name__ == "__main__":
    main()
