#!/usr/bin/env python3
"""A small set of realistic page scans with their true text, for measuring OCR.

    bench/ocr_scans/make_set.py OUT_DIR

Pages of the fidelity sources are typeset with LaTeX (two and three columns, a table, a
letter), rendered with pdftoppm at 150-300 dpi and degraded with ImageMagick: copies turned
90/180/270 degrees, skewed 2-5 degrees, and scanner noise with a dark border. For every
image OUT_DIR holds NAME.png, NAME.truth.md (the page's text in reading order) and
NAME.columns.json (the words of that text, each with the column it stands in).
Needs pandoc, texlive-latex-base/recommended, poppler-utils and imagemagick.
"""
import json
import re
import subprocess
import sys
from pathlib import Path

SOURCES = Path("/work/shared/fidelity/sources")
PREAMBLE = r"""\documentclass[%(size)s,a4paper%(opts)s]{article}
\usepackage[T1]{fontenc}\usepackage[utf8]{inputenc}\usepackage[expansion=false,protrusion=false]{microtype}
\DisableLigatures{encoding = *, family = *}
\usepackage[margin=2cm]{geometry}\usepackage{multicol,longtable,booktabs,array,calc}
\usepackage[hidelinks]{hyperref}
\providecommand{\tightlist}{\setlength{\itemsep}{0pt}\setlength{\parskip}{0pt}}
\setlength{\parindent}{0pt}\setlength{\parskip}{5pt}
\makeatletter\g@addto@macro\@verbatim\scriptsize\makeatother
\setcounter{secnumdepth}{0}\sloppy\hyphenpenalty=10000\exhyphenpenalty=10000\pagestyle{empty}
\begin{document}
"""

# name, sources, columns, font size, dpi
DOCUMENTS = [
    ("cols2", ["01-informe-anual.md", "05-receta.md", "06-carta.md"], 2, "10pt", 300),
    ("cols3", ["02-manual-tecnico.md", "04-listas-anidadas.md"], 3, "10pt", 200),
    ("table", ["03-tablas-complejas.md"], 1, "11pt", 200),
    ("letter", ["06-carta.md"], 1, "11pt", 150),
]

# name, base image, ImageMagick arguments
DEGRADED = [
    ("cols2-rot90", "cols2", ["-rotate", "90"]),
    ("cols2-rot180", "cols2", ["-rotate", "180"]),
    ("letter-rot270", "letter", ["-rotate", "270"]),
    ("table-rot90", "table", ["-rotate", "90"]),
    ("cols3-skew3", "cols3", ["-background", "white", "-rotate", "3"]),
    ("letter-skew5", "letter", ["-background", "white", "-rotate", "-5"]),
    ("table-skew2", "table", ["-background", "white", "-rotate", "2"]),
    ("cols2-scan", "cols2", ["-background", "white", "-rotate", "-1.5", "-blur", "0x0.8",
                             "-attenuate", "0.6", "+noise", "Gaussian", "-colorspace", "Gray",
                             "-bordercolor", "#1e1e1e", "-border", "90x60"]),
    ("letter-scan", "letter", ["-attenuate", "0.4", "+noise", "Impulse", "-colorspace", "Gray",
                               "-level", "8%,92%", "-bordercolor", "#2a2a2a", "-border", "50x70"]),
    ("cols3-scan", "cols3", ["-background", "white", "-rotate", "180.8", "-attenuate", "0.5",
                             "+noise", "Gaussian", "-colorspace", "Gray",
                             "-bordercolor", "#303030", "-border", "40x40"]),
]


def run(*cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, **kw)


def latex_body(sources, columns):
    markdown = "\n\n".join((SOURCES / s).read_text(encoding="utf-8") for s in sources)
    markdown = markdown.replace("€", "EUR")  # the fonts at hand have no euro sign
    if columns > 1:  # long tables cannot stand in a column
        markdown = "\n".join(l for l in markdown.splitlines() if not l.lstrip().startswith("|"))
    return run("pandoc", "-f", "gfm", "-t", "latex", "--wrap=none", "--no-highlight",
               input=markdown.encode()).stdout.decode()


def typeset(out, name, sources, columns, size):
    opts = ",twocolumn" if columns == 2 else ""
    body = latex_body(sources, columns)
    if columns == 3:
        body = "\\begin{multicols}{3}\n" + body + "\n\\end{multicols}\n"
    tex = out / f"{name}.tex"
    tex.write_text(PREAMBLE % {"size": size, "opts": opts} + body + "\\end{document}\n")
    run("pdflatex", "-interaction=nonstopmode", "-halt-on-error", tex.name, cwd=out)
    return out / f"{name}.pdf"


def page_words(pdf, columns):
    """The first page's words in reading order, each with the column it stands in."""
    layout = run("pdftotext", "-f", "1", "-l", "1", "-bbox-layout", str(pdf), "-").stdout.decode()
    width = float(re.search(r'<page width="([\d.]+)"', layout).group(1))
    left, right = 0.075 * width, 0.925 * width  # the 2 cm margins of A4
    words = []
    for x_min, x_max, word in re.findall(
            r'<word xMin="([\d.]+)" yMin="[\d.]+" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>',
            layout):
        centre = (float(x_min) + float(x_max)) / 2
        column = min(columns - 1, max(0, int((centre - left) / (right - left) * columns)))
        words.append([unescape(word), column])
    return words


def unescape(text):
    return text.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", '"').replace("&amp;", "&")


def main():
    out = Path(sys.argv[1]).resolve()
    out.mkdir(parents=True, exist_ok=True)
    for name, sources, columns, size, dpi in DOCUMENTS:
        pdf = typeset(out, name, sources, columns, size)
        run("pdftoppm", "-f", "1", "-l", "1", "-r", str(dpi), "-gray", "-png", "-singlefile",
            str(pdf), str(out / name))
        words = page_words(pdf, columns)
        text = run("pdftotext", "-f", "1", "-l", "1", "-raw", "-enc", "UTF-8", str(pdf), "-").stdout.decode()
        # The list bullets come out as a control character the page does not show.
        text = re.sub("[\f\x80-\x9f]", "", text)
        (out / f"{name}.truth.md").write_text(text, encoding="utf-8")
        (out / f"{name}.columns.json").write_text(json.dumps(words, ensure_ascii=False))
    for name, base, args in DEGRADED:
        run("convert", str(out / f"{base}.png"), *args, "+repage", str(out / f"{name}.png"))
        for suffix in ("truth.md", "columns.json"):
            (out / f"{name}.{suffix}").write_bytes((out / f"{base}.{suffix}").read_bytes())
    for junk in ("aux", "log", "out", "tex"):
        for path in out.glob(f"*.{junk}"):
            path.unlink()


if __name__ == "__main__":
    main()
