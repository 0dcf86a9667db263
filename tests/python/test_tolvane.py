"""The Python module converts through the same library as the command line."""
import pathlib
import subprocess
import sys
import threading

import pytest

import tolvane


@pytest.fixture
def docs(tmp_path):
    (tmp_path / "acta.txt").write_text("Acta de junio\n\nSe aprueba el presupuesto.\n",
                                       encoding="utf-8")
    (tmp_path / "tabla.csv").write_text("nombre,edad\nAna,31\nLuis,42\n", encoding="utf-8")
    return tmp_path


def test_convert_writes_the_file_and_reports_what_it_found(docs):
    result = tolvane.convert(str(docs / "acta.txt"))
    assert result.paths == [str(docs / "acta.md")]
    assert result.format == "txt"
    assert result.title == "acta"
    assert result.assets == []
    text = (docs / "acta.md").read_text(encoding="utf-8")
    assert "Se aprueba el presupuesto." in text


def test_convert_of_a_folder_lists_every_file(docs):
    result = tolvane.convert(str(docs), output=str(docs / "out"), jobs=2)
    assert sorted(result.paths) == [str(docs / "out" / "acta.md"), str(docs / "out" / "tabla.md")]
    assert result.format is None


def test_to_markdown_returns_the_text_and_writes_nothing(docs):
    before = sorted(p.name for p in docs.iterdir())
    text = tolvane.to_markdown(str(docs / "tabla.csv"))
    assert text.startswith("---\n")
    assert "| Ana | 31 |" in text
    assert "\r" not in text
    assert sorted(p.name for p in docs.iterdir()) == before


def binary_office_file(folder):
    path = folder / "old.doc"
    path.write_bytes(bytes.fromhex("d0cf11e0a1b11ae1") + bytes(504))
    return path


@pytest.mark.parametrize("make, error, words", [
    (lambda d: d / "missing.txt", FileNotFoundError, "missing.txt"),
    (binary_office_file, tolvane.UnsupportedFormatError, "Office antiguo"),
    (lambda d: d / "acta.txt", ValueError, "ocr_mode"),
])
def test_errors_are_python_exceptions_with_our_messages(docs, make, error, words):
    with pytest.raises(error) as raised:
        tolvane.convert(str(make(docs)), ocr="sometimes" if words == "ocr_mode" else "auto")
    assert words in str(raised.value)


def test_unsupported_format_is_a_value_error():
    assert issubclass(tolvane.UnsupportedFormatError, ValueError)


def test_threads_convert_at_once(docs):
    sources = []
    for i in range(6):
        path = docs / f"nota{i}.txt"
        path.write_text(f"Nota {i}\n", encoding="utf-8")
        sources.append(path)
    results = {}
    threads = [threading.Thread(target=lambda p=p: results.__setitem__(p, tolvane.to_markdown(str(p))))
               for p in sources]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(f"Nota {i}" in results[p] for i, p in enumerate(sources))


ENGINES_LOAD_ON_FIRST_USE = """
import sys, tolvane

def mapped():
    with open("/proc/self/maps", encoding="utf-8") as maps:
        return maps.read()

tolvane.to_markdown(sys.argv[1])
before = mapped()
for library in ("libtolvane_pdf", "libmujs", "libharfbuzz", "libfreetype", "libopenjp2", "libjbig2dec",
                "libtolvane_ocr", "libtesseract", "liblept", "libtolvane_web", "libcurl", "libgmime", "libgsf"):
    assert library not in before, library
text = tolvane.to_markdown(sys.argv[2])
after = mapped()
assert sys.argv[3] in text, text
assert all(library in after for library in sys.argv[4].split()), sys.argv[4]
"""


def typeset_pdf(folder, text):
    (folder / "hoja.tex").write_text(
        "\\documentclass{article}\\pagestyle{empty}\\begin{document}\n" + text + "\n\\end{document}\n",
        encoding="utf-8")
    subprocess.run(["pdflatex", "-interaction=batchmode", "hoja.tex"], cwd=folder, check=True,
                   stdout=subprocess.DEVNULL)
    return folder / "hoja.pdf"


@pytest.mark.parametrize("source, shows, loads", [
    ("picture", "ocr:", "libtolvane_ocr libtesseract"),
    ("pdf", "Se aprueba el presupuesto.", "libtolvane_pdf libmujs libfreetype"),
])
def test_an_engine_loads_with_the_first_file_that_needs_it(docs, source, shows, loads):
    """A text conversion maps none of the PDF, OCR, download or mail libraries; the first
    picture loads the OCR engine and the first PDF the PDF engine, found without being
    told where."""
    if source == "picture":
        path = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "ocr" / "captura-zh.png"
    else:
        path = typeset_pdf(docs, "Acta de junio. Se aprueba el presupuesto.")
    subprocess.run([sys.executable, "-c", ENGINES_LOAD_ON_FIRST_USE, str(docs / "acta.txt"), str(path), shows,
                    loads], check=True)
