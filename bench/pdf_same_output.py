#!/usr/bin/python3
"""Checks that two builds of tolvane-cli convert PDFs alike: the Markdown byte for byte,
the same picture files, and each picture decoding to the same pixels (its bytes may
differ). Each PDF is converted with one page thread and with one per core.

    bench/pdf_same_output.py OLD_CLI NEW_CLI FILE.pdf...

A conversion that fails must fail alike in both. Prints one line per PDF and run,
and exits 1 when any differs. Needs Debian's
python3-pil (run with /usr/bin/python3).
"""
import filecmp
import os
import subprocess
import sys
import tempfile

from PIL import Image

RUNS = {"jobs1": ["--jobs", "1"], "percore": []}


def convert(cli, pdf, folder, extra):
    """The exit status and error text of one conversion into folder/out.md."""
    md = os.path.join(folder, "out.md")
    done = subprocess.run([cli, "-q", *extra, pdf, "-o", md], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    return done.returncode, done.stderr.replace(folder, "OUT")


def files_below(folder):
    out = set()
    for root, _, names in os.walk(folder):
        out.update(os.path.relpath(os.path.join(root, n), folder) for n in names)
    return out


def same_pixels(a, b):
    with Image.open(a) as x, Image.open(b) as y:
        return x.mode == y.mode and x.size == y.size and x.tobytes() == y.tobytes()


def compare(old_dir, new_dir):
    """The differences between two conversions, as texts; none when they agree."""
    problems = []
    if not filecmp.cmp(os.path.join(old_dir, "out.md"), os.path.join(new_dir, "out.md"), shallow=False):
        problems.append("Markdown differs")
    old_assets, new_assets = os.path.join(old_dir, "out_assets"), os.path.join(new_dir, "out_assets")
    old_files, new_files = files_below(old_assets), files_below(new_assets)
    if old_files != new_files:
        problems.append(f"pictures differ: only old {sorted(old_files - new_files)}, "
                        f"only new {sorted(new_files - old_files)}")
    for name in sorted(old_files & new_files):
        a, b = os.path.join(old_assets, name), os.path.join(new_assets, name)
        if not filecmp.cmp(a, b, shallow=False) and not same_pixels(a, b):
            problems.append(f"{name}: other pixels")
    return problems


def main(old_cli, new_cli, pdfs):
    failed = False
    for pdf in pdfs:
        for label, extra in RUNS.items():
            with tempfile.TemporaryDirectory() as tmp:
                old_dir, new_dir = os.path.join(tmp, "old"), os.path.join(tmp, "new")
                os.makedirs(old_dir)
                os.makedirs(new_dir)
                old, new = convert(old_cli, pdf, old_dir, extra), convert(new_cli, pdf, new_dir, extra)
                if old[0] != 0 or new[0] != 0:
                    problems = [] if old == new else [f"outcome differs: {old} / {new}"]
                else:
                    problems = compare(old_dir, new_dir)
                pictures = len(files_below(os.path.join(new_dir, "out_assets")))
                verdict = "same" if not problems else "DIFFERENT: " + "; ".join(problems)
                print(f"{os.path.basename(pdf)} {label}: {pictures} pictures, {verdict}")
                failed |= bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
