# Shared by the scale-out checks: a folder of mixed documents (one broken file, one ZIP
# inside), the reference tree of one tolvane-cli run, and the checks every recipe must pass.

# make_corpus DIR
make_corpus() {
  local dir=$1
  mkdir -p "$dir/sub"
  printf 'Acta de junio\n\nSe aprueba el presupuesto.\n' >"$dir/acta.txt"
  printf 'nombre,edad\nAna,31\nLuis,42\n' >"$dir/datos.csv"
  printf '<html><head><title>P</title></head><body><h1>Hola</h1><p>Texto.</p></body></html>' >"$dir/sub/pagina.html"
  printf '{"a": [1, 2, {"b": null}]}' >"$dir/sub/config.json"
  printf '%%PDF-1.7\n1 0 obj' >"$dir/sub/roto.pdf"
  for i in 0 1 2 3 4 5; do printf '# Nota %s\n\nTexto %s.\n' "$i" "$i" >"$dir/nota$i.md"; done
  (cd "$dir" && mkdir -p z && printf 'Anexo\n' >z/anexo.txt && python3 -c "
import zipfile
with zipfile.ZipFile('anexos.zip', 'w') as a: a.write('z/anexo.txt', 'anexo.txt')" && rm -r z)
}

# check_run IN OUT REFERENCE REPORTS_DIR: the merged tree equals the reference, every
# source is reported exactly once, the broken PDF is the one error line.
check_run() {
  local in=$1 out=$2 ref=$3 reports=$4
  diff -r "$ref" "$out" >&2 || { echo "merged output differs from one run" >&2; return 1; }
  cat "$reports"/report-*.jsonl >"$reports/all.jsonl"
  python3 - "$in" "$reports/all.jsonl" <<'PY'
import json, sys
source, report = sys.argv[1], sys.argv[2]
records = [json.loads(line) for line in open(report, encoding="utf-8")]
sources = [r["source"] for r in records]
assert len(sources) == len(set(sources)), "a source was reported twice"
assert len(sources) >= 10, sources
errors = [r["source"] for r in records if r["status"] == "error"]
assert errors == [source + "/sub/roto.pdf"], errors
PY
}

# check_nothing_converted REPORTS_DIR: a re-run with --skip-existing wrote nothing new.
check_nothing_converted() {
  cat "$1"/report-*.jsonl | python3 -c "
import json, sys
ok = [r['source'] for r in map(json.loads, sys.stdin) if r['status'] == 'ok']
assert not ok, ok"
}

# recipe NAME: the shell block of docs/scale-out.md that follows the heading NAME.
recipe() {
  awk -v name="$1" '$0 == "## " name {on = 1; next} on && /^```/ {if (inside) exit; inside = 1; next} inside' \
    "$SOURCE_DIR/docs/scale-out.md"
}
