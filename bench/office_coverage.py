#!/usr/bin/env python3
"""Word coverage of presentations and OpenDocument text written by real tools.

Builds a small corpus the way users' files come about: LibreOffice saves decks with
grouped shapes, charts, tables and speaker notes, and manuals with nested sections, a
table of contents and an alphabetical index; pandoc writes a sectioned manual and a deck.
LibreOffice also re-saves pandoc's files. Then shared/coverage/coverage.py measures, for
each converter given, how many of each document's own words reach its Markdown.

  bench/office_coverage.py [--keep DIR] CLI [CLI...]

Each CLI is a tolvane-cli binary (an older build beside the current one shows the
change). Needs pandoc and LibreOffice (soffice).
"""
import argparse, os, random, shutil, subprocess, sys, tempfile
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
COVERAGE = os.path.join(HERE, "..", "..", "..", "shared", "coverage", "coverage.py")
if not os.path.exists(COVERAGE):
    COVERAGE = "/work/shared/coverage/coverage.py"

VOCAB = ("install configure window archive folder setting option module export import "
         "printer network server client backup restore schedule report invoice customer "
         "ledger balance quarter region north south east west market product release "
         "version upgrade license account password profile template heading chapter "
         "section index figure diagram workflow review approval budget forecast target").split()

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
      'xmlns:chart="urn:oasis:names:tc:opendocument:xmlns:chart:1.0" '
      'xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" '
      'xmlns:xlink="http://www.w3.org/1999/xlink"')


def sentence(rng, n=12):
    words = [rng.choice(VOCAB) for _ in range(n)]
    return words[0].capitalize() + " " + " ".join(words[1:]) + "."


def p(text):
    return f"<text:p>{escape(text)}</text:p>"


# --- OpenDocument text -------------------------------------------------------------

def manual_fodt(rng, chapters=40):
    """A manual as LibreOffice keeps one: every chapter a section (some nested, some
    with lists and tables), a filled table of contents and an alphabetical index."""
    titles = [f"Chapter {i} {rng.choice(VOCAB)} {rng.choice(VOCAB)}" for i in range(1, chapters + 1)]
    toc = ['<text:table-of-content text:name="Contents1"><text:table-of-content-source text:outline-level="2">'
           '<text:index-title-template>Contents</text:index-title-template></text:table-of-content-source>'
           '<text:index-body><text:index-title text:name="Contents1_Head"><text:p>Contents</text:p></text:index-title>']
    toc += [f"<text:p>{escape(t)}<text:tab/>{i + 1}</text:p>" for i, t in enumerate(titles)]
    toc.append("</text:index-body></text:table-of-content>")
    body = [p("Read this manual before the first start.")]
    for i, title in enumerate(titles):
        inner = [f'<text:h text:outline-level="1">{escape(title)}</text:h>']
        inner += [p(sentence(rng, 20)) for _ in range(4)]
        if i % 3 == 0:
            inner.append(f'<text:section text:name="Detail{i}"><text:h text:outline-level="2">Details</text:h>'
                         + p(sentence(rng)) + "<text:list>"
                         + "".join(f"<text:list-item>{p(sentence(rng, 5))}</text:list-item>" for _ in range(3))
                         + "</text:list></text:section>")
        if i % 4 == 1:
            rows = "".join("<table:table-row>" + "".join(
                f"<table:table-cell>{p(rng.choice(VOCAB))}</table:table-cell>" for _ in range(3))
                + "</table:table-row>" for _ in range(3))
            inner.append(f'<table:table table:name="T{i}"><table:table-column table:number-columns-repeated="3"/>{rows}</table:table>')
        body.append(f'<text:section text:name="Chapter{i}">' + "".join(inner) + "</text:section>")
        if i % 5 == 4:
            body.append(p("Between chapters: " + sentence(rng)))
    index = ('<text:alphabetical-index text:name="Index1"><text:alphabetical-index-source>'
             '<text:index-title-template>Index</text:index-title-template></text:alphabetical-index-source>'
             '<text:index-body><text:index-title text:name="Index1_Head"><text:p>Index</text:p></text:index-title>'
             + "".join(p(f"{w}, {rng.randint(1, 60)}") for w in sorted(set(VOCAB))[:20])
             + "</text:index-body></text:alphabetical-index>")
    return (f'<?xml version="1.0" encoding="UTF-8"?><office:document {NS} office:version="1.3" '
            'office:mimetype="application/vnd.oasis.opendocument.text"><office:body><office:text>'
            + "".join(toc) + "".join(body) + index + "</office:text></office:body></office:document>")


def manual_markdown(rng, chapters=30):
    """A manual for pandoc: fenced divs with identifiers become sections."""
    out = ["---", "title: Operations manual", "---", ""]
    for i in range(1, chapters + 1):
        out += [f"::: {{#part{i}}}", f"# Part {i} {rng.choice(VOCAB)}", ""]
        out += [sentence(rng, 18), ""]
        if i % 2:
            out += [f"::: {{#part{i}-steps}}", "## Steps", ""]
            out += [f"1. {sentence(rng, 6)}" for _ in range(3)] + ["", ":::", ""]
        out += [sentence(rng, 18), "", ":::", ""]
    return "\n".join(out)


# --- presentations -------------------------------------------------------------------

def chart_object(rng, kind, title, categories, series):
    header = '<table:table-row><table:table-cell><text:p/></table:table-cell>' + "".join(
        f'<table:table-cell office:value-type="string">{p(s)}</table:table-cell>' for s in series) + "</table:table-row>"
    rows = "".join(
        "<table:table-row>" + f'<table:table-cell office:value-type="string">{p(c)}</table:table-cell>'
        + "".join(f'<table:table-cell office:value-type="float" office:value="{v}">{p(str(v))}</table:table-cell>'
                  for v in (round(rng.uniform(1, 90), rng.choice((0, 1, 2))) for _ in series))
        + "</table:table-row>" for c in categories)
    last = chr(ord("A") + len(series))
    n = len(categories) + 1
    ser = "".join(
        f'<chart:series chart:values-cell-range-address="local-table.${chr(66 + k)}$2:.${chr(66 + k)}${n}" '
        f'chart:label-cell-address="local-table.${chr(66 + k)}$1"/>' for k in range(len(series)))
    return (f'<draw:object><office:document office:mimetype="application/vnd.oasis.opendocument.chart" '
            f'office:version="1.3"><office:body><office:chart><chart:chart chart:class="chart:{kind}">'
            f"<chart:title>{p(title)}</chart:title><chart:legend/>"
            f'<chart:plot-area table:cell-range-address="local-table.$A$1:.${last}${n}" chart:data-source-has-labels="both">'
            f'<chart:axis chart:dimension="x" chart:name="primary-x"><chart:categories '
            f'table:cell-range-address="local-table.$A$2:.$A${n}"/></chart:axis>'
            f'<chart:axis chart:dimension="y" chart:name="primary-y"/>{ser}</chart:plot-area>'
            f'<table:table table:name="local-table"><table:table-header-columns><table:table-column/>'
            f'</table:table-header-columns><table:table-columns><table:table-column '
            f'table:number-columns-repeated="{len(series)}"/></table:table-columns>'
            f"<table:table-header-rows>{header}</table:table-header-rows><table:table-rows>{rows}"
            "</table:table-rows></table:table></chart:chart></office:chart></office:body></office:document></draw:object>")


def box(text, x, y, w=6, h=1.5):
    return (f'<draw:custom-shape svg:x="{x}cm" svg:y="{y}cm" svg:width="{w}cm" svg:height="{h}cm">'
            f'{p(text)}<draw:enhanced-geometry draw:type="rectangle"/></draw:custom-shape>')


def frame(inner, x, y, w=20, h=2):
    return f'<draw:frame svg:x="{x}cm" svg:y="{y}cm" svg:width="{w}cm" svg:height="{h}cm">{inner}</draw:frame>'


def deck_fodp(rng, slides=12):
    """Decks as users draw them: titled slides with grouped callouts (nested groups,
    diagrams), charts, tables and speaker notes."""
    pages = []
    for s in range(slides):
        shapes = [frame(f"<draw:text-box>{p(f'Slide {s + 1} ' + sentence(rng, 4))}</draw:text-box>", 1, 0.5)]
        if s % 3 == 0:
            group = "".join(box(f"Comment {k} {rng.choice(VOCAB)}", 1 + 7 * k, 4) for k in range(3))
            nested = "<draw:g>" + box("Sub comment " + sentence(rng, 3), 2, 7) + box(sentence(rng, 3), 10, 7) + "</draw:g>"
            shapes.append("<draw:g>" + group + nested + "</draw:g>")
        elif s % 3 == 1:
            cats = [f"{rng.choice(VOCAB)} {q}" for q in ("Q1", "Q2", "Q3", "Q4")]
            series = [rng.choice(("North", "South", "East", "West")) + f" {k}" for k in range(rng.randint(1, 3))]
            kind = ("bar", "line", "circle")[s % 3 if len(series) > 1 else 2]
            shapes.append(frame(chart_object(rng, kind, "Sales " + sentence(rng, 3), cats, series), 1, 3, 18, 10))
        else:
            cells = "".join("<table:table-row>" + "".join(
                f"<table:table-cell>{p(rng.choice(VOCAB))}</table:table-cell>" for _ in range(3))
                + "</table:table-row>" for _ in range(4))
            shapes.append(frame(f'<table:table><table:table-column table:number-columns-repeated="3"/>{cells}</table:table>', 1, 3, 18, 6))
            shapes.append(frame(f"<draw:text-box>{p(sentence(rng))}{p(sentence(rng))}</draw:text-box>", 1, 11, 18, 3))
        notes = frame(f"<draw:text-box>{p('Speaker note ' + sentence(rng))}</draw:text-box>", 1, 1, 15, 5)
        pages.append(f'<draw:page draw:name="p{s}">' + "".join(shapes)
                     + f"<presentation:notes>{notes}</presentation:notes></draw:page>")
    return (f'<?xml version="1.0" encoding="UTF-8"?><office:document {NS} office:version="1.3" '
            'office:mimetype="application/vnd.oasis.opendocument.presentation"><office:body>'
            "<office:presentation>" + "".join(pages) + "</office:presentation></office:body></office:document>")


def deck_markdown(rng, slides=10):
    out = ["---", "title: Quarterly review", "---", ""]
    for s in range(slides):
        out += [f"# {rng.choice(VOCAB).capitalize()} {s + 1}", ""]
        out += [f"- {sentence(rng, 5)}" for _ in range(3)] + [""]
        if s % 3 == 0:
            out += ["| Item | Value |", "|---|---|"] + [f"| {rng.choice(VOCAB)} | {rng.randint(1, 99)} |" for _ in range(3)] + [""]
        out += ["::: notes", "Speaker note " + sentence(rng), ":::", ""]
    return "\n".join(out)


# --- building and measuring --------------------------------------------------------

def soffice(src, fmt, outdir, profile):
    subprocess.run(["soffice", "--headless", f"-env:UserInstallation=file://{profile}", "--convert-to", fmt,
                    "--outdir", outdir, src], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def build_corpus(work):
    rng = random.Random(18)
    src, out, profile = (os.path.join(work, d) for d in ("src", "corpus", "profile"))
    for d in (src, out):
        os.makedirs(d, exist_ok=True)
    files = {"manual-lo.fodt": manual_fodt(rng), "deck-lo.fodp": deck_fodp(rng),
             "manual.md": manual_markdown(rng), "deck.md": deck_markdown(rng)}
    for name, text in files.items():
        with open(os.path.join(src, name), "w", encoding="utf-8") as f:
            f.write(text)
    soffice(os.path.join(src, "manual-lo.fodt"), "odt", out, profile)
    soffice(os.path.join(src, "deck-lo.fodp"), "pptx", out, profile)
    subprocess.run(["pandoc", "--toc", os.path.join(src, "manual.md"), "-o", os.path.join(out, "manual-pandoc.odt")], check=True)
    subprocess.run(["pandoc", os.path.join(src, "deck.md"), "-o", os.path.join(out, "deck-pandoc.pptx")], check=True)
    # LibreOffice re-saving pandoc's files: the same content in LibreOffice's own shapes.
    resaved = os.path.join(work, "resaved")
    soffice(os.path.join(out, "manual-pandoc.odt"), "odt", resaved, profile)
    soffice(os.path.join(out, "deck-pandoc.pptx"), "pptx", resaved, profile)
    shutil.move(os.path.join(resaved, "manual-pandoc.odt"), os.path.join(out, "manual-pandoc-lo.odt"))
    shutil.move(os.path.join(resaved, "deck-pandoc.pptx"), os.path.join(out, "deck-pandoc-lo.pptx"))
    return sorted(os.path.join(out, f) for f in os.listdir(out))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--keep", help="build the corpus in this folder and keep it")
    ap.add_argument("cli", nargs="+")
    a = ap.parse_args()
    work = a.keep or tempfile.mkdtemp()
    try:
        files = build_corpus(work)
        for cli in a.cli:
            print(f"== {cli}", flush=True)
            subprocess.run([sys.executable, COVERAGE, "--cmd", os.path.abspath(cli) + " {in} -o {out} -q"] + files,
                           check=True)
    finally:
        if not a.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
