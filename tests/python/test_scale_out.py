"""The Python recipes of docs/scale-out.md, run as written there: shards on a Dask
LocalCluster and on a process pool write the same tree, byte for byte, as one
command-line run, and report every file once; results and errors survive pickle."""
import json
import os
import pathlib
import pickle
import re
import subprocess
import sys
import zipfile

import pytest

import tolvane

GUIDE = pathlib.Path(__file__).resolve().parents[2] / "docs" / "scale-out.md"


def recipe(heading):
    """The code block that follows `heading` in the guide."""
    text = GUIDE.read_text(encoding="utf-8")
    section = text[text.index(f"## {heading}\n"):]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


def make_corpus(root):
    """A folder of mixed documents with one broken file and a ZIP inside."""
    (root / "sub").mkdir(parents=True)
    (root / "acta.txt").write_text("Acta de junio\n\nSe aprueba el presupuesto.\n", encoding="utf-8")
    (root / "datos.csv").write_text("nombre,edad\nAna,31\nLuis,42\n", encoding="utf-8")
    (root / "sub" / "pagina.html").write_text(
        "<html><head><title>Página</title></head><body><h1>Hola</h1><p>Texto.</p></body></html>",
        encoding="utf-8")
    (root / "sub" / "config.json").write_text('{"a": [1, 2, {"b": null}]}', encoding="utf-8")
    (root / "sub" / "roto.pdf").write_bytes(b"%PDF-1.7\n1 0 obj")
    with zipfile.ZipFile(root / "anexos.zip", "w") as archive:
        archive.writestr("anexo.txt", "Anexo\n")
    for i in range(6):
        (root / f"nota{i}.md").write_text(f"# Nota {i}\n\nTexto {i}.\n", encoding="utf-8")


def tree(root):
    return {p.relative_to(root).as_posix(): p.read_bytes() for p in sorted(root.rglob("*")) if p.is_file()}


@pytest.fixture
def data(tmp_path):
    make_corpus(tmp_path / "in")
    subprocess.run([os.environ["TOLVANE_CLI"], "-q", str(tmp_path / "in"), "-o", str(tmp_path / "ref")],
                   check=False, capture_output=True)
    assert tree(tmp_path / "ref")
    return tmp_path


def run_recipe(heading, data, skip_existing=False):
    code = recipe(heading).replace("/data/", f"{data}/")
    if skip_existing:
        code = code.replace("shard=(k, SHARDS))", "shard=(k, SHARDS), skip_existing=True)")
    script = data / "recipe.py"
    script.write_text(code, encoding="utf-8")
    done = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, timeout=240, cwd=data)
    assert done.returncode == 0, done.stderr
    return [json.loads(line) for line in done.stdout.splitlines()]


@pytest.mark.parametrize("heading, module", [("Python: Dask", "distributed"),
                                             ("Python: one machine, a process pool", "concurrent.futures")])
def test_a_recipe_shares_one_batch_as_one_run_would(data, heading, module):
    pytest.importorskip(module, reason=f"{module} is not installed (Debian's python3-distributed)")
    records = run_recipe(heading, data)
    assert tree(data / "out") == tree(data / "ref")
    sources = [r["source"] for r in records]
    assert len(sources) == len(set(sources)) >= 10
    assert [r["source"] for r in records if r["status"] == "error"] == [str(data / "in" / "sub" / "roto.pdf")]
    again = run_recipe(heading, data, skip_existing=True)
    assert len(again) == len(records)
    assert not [r for r in again if r["status"] == "ok"]


def test_results_and_errors_survive_pickle(data):
    result = tolvane.convert(str(data / "in"), output=str(data / "out"), shard=(1, 2))
    again = pickle.loads(pickle.dumps(result))
    assert (again.paths, again.files, again.format) == (result.paths, result.files, result.format)
    assert result.files and {"source", "target", "kind", "status", "message"} == set(result.files[0])
    for error in (tolvane.UnsupportedFormatError("No es un documento"), FileNotFoundError("falta.txt")):
        copy = pickle.loads(pickle.dumps(error))
        assert type(copy) is type(error) and str(copy) == str(error)
    with pytest.raises(ValueError, match="shard"):
        tolvane.convert(str(data / "in"), output=str(data / "out"), shard=(3, 2))
