#!/usr/bin/python3
"""A plain PPTX-to-Markdown stand-in on the Python standard library (zipfile +
ElementTree): slides in presentation order, titles as headings, paragraphs, tables
as pipe tables, pictures copied out, speaker notes. It shows what a light converter
costs on a deck, not a reference for fidelity.

    pptx_xml.py DECK.pptx OUT.md
"""
import os
import posixpath
import sys
import zipfile
import xml.etree.ElementTree as ET

NS = {
    "a": "http://schemas.openxmlformats.org/drawingml/2006/main",
    "p": "http://schemas.openxmlformats.org/presentationml/2006/main",
    "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "rel": "http://schemas.openxmlformats.org/package/2006/relationships",
}
R_ID = "{%s}id" % NS["r"]
R_EMBED = "{%s}embed" % NS["r"]


def rels(zf, part):
    folder, name = posixpath.split(part)
    path = posixpath.join(folder, "_rels", name + ".rels")
    if path not in zf.namelist():
        return {}
    root = ET.fromstring(zf.read(path))
    return {r.get("Id"): posixpath.normpath(posixpath.join(folder, r.get("Target")))
            for r in root.findall("rel:Relationship", NS)}


def paragraph_text(p):
    return "".join(t.text or "" for t in p.iter("{%s}t" % NS["a"])).strip()


def table(tbl):
    rows = [[" ".join(paragraph_text(p) for p in tc.iter("{%s}p" % NS["a"])).replace("|", "\\|")
             for tc in tr.findall("a:tc", NS)] for tr in tbl.iter("{%s}tr" % NS["a"])]
    if not rows:
        return []
    width = max(len(r) for r in rows)
    rows = [r + [""] * (width - len(r)) for r in rows]
    lines = ["| " + " | ".join(rows[0]) + " |", "|" + "---|" * width]
    return lines + ["| " + " | ".join(r) + " |" for r in rows[1:]]


def slide_markdown(zf, part, number, assets, out_dir):
    root = ET.fromstring(zf.read(part))
    links = rels(zf, part)
    lines = ["<!-- Slide %d -->" % number]
    for shape in root.iter():
        tag = shape.tag.rsplit("}", 1)[-1]
        if tag == "sp":
            ph = shape.find("p:nvSpPr/p:nvPr/p:ph", NS)
            is_title = ph is not None and ph.get("type") in ("title", "ctrTitle")
            for p in shape.iter("{%s}p" % NS["a"]):
                text = paragraph_text(p)
                if text:
                    lines.append(("## " if is_title else "") + text)
        elif tag == "graphicFrame":
            lines.extend(table(shape))
        elif tag == "pic":
            blip = shape.find(".//a:blip", NS)
            target = links.get(blip.get(R_EMBED)) if blip is not None else None
            if target:
                name = posixpath.basename(target)
                os.makedirs(os.path.join(out_dir, assets), exist_ok=True)
                with open(os.path.join(out_dir, assets, name), "wb") as f:
                    f.write(zf.read(target))
                lines.append("![](%s/%s)" % (assets, name))
    for target in links.values():
        if "notesSlide" in target:
            notes = ET.fromstring(zf.read(target))
            text = [paragraph_text(p) for p in notes.iter("{%s}p" % NS["a"])]
            lines.extend(["", "### Notes"] + [t for t in text if t])
    return "\n\n".join(lines)


def main(src, out):
    out_dir = os.path.dirname(os.path.abspath(out))
    assets = os.path.splitext(os.path.basename(out))[0] + "_assets"
    with zipfile.ZipFile(src) as zf:
        pres = ET.fromstring(zf.read("ppt/presentation.xml"))
        links = rels(zf, "ppt/presentation.xml")
        slides = [links[s.get(R_ID)] for s in pres.findall("p:sldIdLst/p:sldId", NS)]
        parts = [slide_markdown(zf, part, i + 1, assets, out_dir) for i, part in enumerate(slides)]
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n\n".join(parts) + "\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
