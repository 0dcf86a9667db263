#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "support/test_support.h"

using namespace tolvane::test;

namespace {

struct CliRun {
    int code;
    std::string out, err;
};

std::string quote(const std::string& s) { return "\"" + s + "\""; }

CliRun run_cli(const TempDir& dir, const std::string& args) {
    const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    const std::string cmd = quote(TOLVANE_CLI_PATH) + " " + args + " > " + quote(out.string()) + " 2> " +
                            quote(err.string());
    int rc = std::system(cmd.c_str());
#ifndef _WIN32
    rc = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
#endif
    return {rc, read_file(out), read_file(err)};
}

}  // namespace

TEST(Cli, ConvertsAndPrintsThePath) {
    TempDir dir;
    const fs::path src = write_file(dir / "in" / "nota.txt", "hola");
    const CliRun r = run_cli(dir, quote(src.string()));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, (dir / "in" / "nota.md").string() + "\n");
    EXPECT_EQ(r.err, "Tipo detectado: Texto plano (content)\nLeyendo texto…\nConversión terminada.\n");

    const CliRun quiet = run_cli(dir, "-q " + quote(src.string()) + " -o " + quote((dir / "o.md").string()));
    EXPECT_EQ(quiet.code, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, (dir / "o.md").string() + "\n");
}

TEST(Cli, FailureMessageIsTheLastLine) {
    TempDir dir;
    const fs::path src = write_file(dir / "vacio.txt", "");
    CliRun r = run_cli(dir, quote(src.string()));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    ASSERT_GE(r.err.size(), 1u);
    const std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
    EXPECT_EQ(last, "La conversión no produjo contenido Markdown útil.\n");

    r = run_cli(dir, quote(src.string()) + " --ocr Auto");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "ocr_mode debe ser auto, always o never.\n");
}

TEST(Cli, UsageErrorsAndInformation) {
    TempDir dir;
    for (const char* args : {"", "a b", "--bogus x", "x -o"}) {
        const CliRun r = run_cli(dir, args);
        EXPECT_EQ(r.code, 2) << args;
        EXPECT_EQ(r.err.rfind("Uso: tolvane-cli SOURCE", 0), 0u) << args;
    }
    CliRun r = run_cli(dir, "--version");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("tolvane-cli ", 0), 0u);
    r = run_cli(dir, "--help");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("--ocr"), std::string::npos);
}

TEST(Cli, BatchOptionsAreChecked) {
    TempDir dir;
    write_file(dir / "src" / "a.txt", "a");
    const std::string src = quote((dir / "src").string());
    for (const std::string& args : {src + " --jobs", src + " --jobs x", src + " --jobs -1",
                                   src + " --shard 0/2", src + " --shard 3/2", src + " --shard 2",
                                   src + " --root r", src + " --files-from l", std::string("--files-from")}) {
        const CliRun r = run_cli(dir, args);
        EXPECT_EQ(r.code, 2) << args;
        EXPECT_EQ(r.err.rfind("Uso: tolvane-cli SOURCE", 0), 0u) << args;
    }
}

TEST(Cli, ParallelShardedRunWithReport) {
    TempDir dir;
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) write_file(dir / "src" / name, name);
    const std::string src = quote((dir / "src").string());
    const std::string report = (dir / "r.jsonl").string();
    const CliRun r = run_cli(dir, src + " -o " + quote((dir / "out").string()) +
                                      " --jobs 4 --shard 2/2 --report " + quote(report));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, (dir / "out" / "b.md").string() + "\n" + (dir / "out" / "d.md").string() + "\n");
    EXPECT_EQ(r.err, "Lote carpeta 1/2: b.txt\nLeyendo texto…\nLote carpeta 2/2: d.txt\nLeyendo texto…\n"
                     "Lote terminado: 2 archivo(s).\n");
    const std::string lines = read_file(report);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);
    EXPECT_EQ(lines.rfind("{\"source\":" + quote((dir / "src" / "b.txt").string()) + ",", 0), 0u);

    const CliRun again = run_cli(dir, "-q --skip-existing " + src + " -o " + quote((dir / "out").string()) +
                                          " --shard 2/2 --report " + quote(report));
    EXPECT_EQ(again.out, r.out);
    EXPECT_NE(read_file(report).find("\"status\":\"skipped\""), std::string::npos);
    EXPECT_EQ(read_file(report).find("\"status\":\"ok\""), std::string::npos);
}

TEST(Cli, FilesFromAListOrStandardInput) {
    TempDir dir;
    write_file(dir / "raiz" / "x" / "uno.txt", "uno");
    write_file(dir / "raiz" / "dos.txt", "dos");
    write_file(dir / "lista.txt", (dir / "raiz" / "x" / "uno.txt").string() + "\r\n\n" +
                                      (dir / "raiz" / "dos.txt").string() + "\n");
    const std::string root = quote((dir / "raiz").string());
    const std::string out = quote((dir / "out").string());
    CliRun r = run_cli(dir, "-q --files-from " + quote((dir / "lista.txt").string()) + " --root " + root +
                                " -o " + out);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, (dir / "out" / "dos.md").string() + "\n" + (dir / "out" / "x" / "uno.md").string() + "\n");

    r = run_cli(dir, "-q --files-from - --root " + root + " < " + quote((dir / "lista.txt").string()));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, (dir / "raiz" / "_markdown" / "dos.md").string() + "\n" +
                         (dir / "raiz" / "_markdown" / "x" / "uno.md").string() + "\n");

    r = run_cli(dir, "-q --files-from " + quote((dir / "nada.txt").string()));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "No se pudo leer la lista de archivos: " + (dir / "nada.txt").string() + "\n");
}
