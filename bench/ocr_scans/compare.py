#!/usr/bin/env python3
"""tolvane-cli's OCR side by side with the tesseract command on the scan set of make_set.py.

    bench/ocr_scans/compare.py SET_DIR TOLVANE_CLI [TOLVANE_CLI ...]

For every image of SET_DIR, in one pass: each tolvane-cli given and
`OMP_THREAD_LIMIT=1 tesseract IMG - -l spa` read it once; every output is scored against
the image's true text with the fidelity scorer (text similarity and character error rate),
its lines that join words of two columns are counted, and its wall time is taken. Prints a
Markdown table, one row per image, and the means.
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SCORE = "/work/shared/fidelity/score.py"


def timed(cmd, env=None):
    start = time.monotonic()
    done = subprocess.run(cmd, capture_output=True, env=env)
    return done, time.monotonic() - start


def ours(cli, image, out):
    md = out / f"{image.stem}.md"
    done, secs = timed([cli, "-q", str(image), "-o", str(md)])
    if done.returncode != 0:
        return "", secs
    text = md.read_text(encoding="utf-8")
    # Drop the front matter and the link to the copied image: only the recognised text counts.
    text = re.sub(r"\A---\n.*?\n---\n", "", text, flags=re.S)
    return re.sub(r"!\[[^\]]*\]\([^)]*\)", "", text), secs


def tesseract(image):
    env = dict(os.environ, OMP_THREAD_LIMIT="1")
    done, secs = timed(["tesseract", str(image), "-", "-l", "spa"], env)
    return done.stdout.decode(), secs


def scores(truth, text, out, name):
    cand = out / f"{name}.txt"
    cand.write_text(text, encoding="utf-8")
    line = subprocess.run([sys.executable, SCORE, str(truth), str(cand)], capture_output=True,
                          check=True).stdout
    result = json.loads(line)
    return result["text_sim"], result["cer"]


def norm(word):
    return re.sub(r"\W", "", word.lower())


def crossings(text, columns):
    """Lines of `text` holding word pairs of the page that stand in two different columns.

    Only the pairs that the true text holds in one column alone are located, so that
    common pairs ("de la") say nothing."""
    truth = [(norm(w), c) for w, c in columns if norm(w)]
    where = {}
    for (a, col), (b, _) in zip(truth, truth[1:]):
        where.setdefault((a, b), set()).add(col)
    joined = 0
    for line in text.splitlines():
        words = [norm(w) for w in line.split() if norm(w)]
        seen = set()
        for pair in zip(words, words[1:]):
            cols = where.get(pair, set())
            if len(cols) == 1:
                seen |= cols
        joined += len(seen) > 1
    return joined


def main():
    folder = Path(sys.argv[1])
    clis = sys.argv[2:]
    names = [f"tolvane{i + 1 if len(clis) > 1 else ''}" for i in range(len(clis))] + ["tesseract"]
    header = "| image | " + " | ".join(f"{n} sim | {n} CER | {n} joined | {n} s" for n in names) + " |"
    print(header)
    print("|---" * (1 + 4 * len(names)) + "|")
    totals = [[0.0, 0.0, 0, 0.0] for _ in names]
    images = sorted(folder.glob("*.png"))
    with tempfile.TemporaryDirectory() as tmp:
        out = Path(tmp)
        for image in images:
            truth = folder / f"{image.stem}.truth.md"
            columns = json.loads((folder / f"{image.stem}.columns.json").read_text(encoding="utf-8"))
            runs = [ours(cli, image, out) for cli in clis] + [tesseract(image)]
            cells = []
            for total, name, (text, secs) in zip(totals, names, runs):
                sim, cer = scores(truth, text, out, name)
                joined = crossings(text, columns)
                for i, v in enumerate((sim, cer, joined, secs)):
                    total[i] += v
                cells.append(f"{sim:.3f} | {cer:.3f} | {joined} | {secs:.2f}")
            print(f"| {image.stem} | " + " | ".join(cells) + " |", flush=True)
    n = max(1, len(images))
    print("| **mean** | " + " | ".join(
        f"{t[0] / n:.3f} | {t[1] / n:.3f} | {t[2]} | {t[3] / n:.2f}" for t in totals) + " |")


if __name__ == "__main__":
    main()
