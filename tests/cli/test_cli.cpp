#include <gtest/gtest.h>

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
