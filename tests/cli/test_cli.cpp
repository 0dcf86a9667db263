/*
 * Drives the built command-line program as a separate process and checks what its caller sees:
 * exit status, both output streams and the files left on disk. Most runs start from a shell line
 * whose streams go to files in the test's temporary folder, and these are read back into a CliRun.
 * Two other helpers fork by hand, one to put standard error on a pseudo-terminal, the other to
 * hold the program on an unread pipe until a signal is sent. Messages are compared word for word,
 * so the locale is as much an input of a run as its arguments.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#ifndef _WIN32
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "support/office_writer.h"
#include "support/test_support.h"

using namespace tolvane::test;

namespace {

// What one finished run left behind. The code is the exit status, or -1 if the process did not
// exit by itself; after a terminal run, err holds the raw bytes the terminal received, control
// sequences included.
struct CliRun {
    int code;
    std::string out, err;
};

// Adds the quotes and escapes nothing, so the text must hold no character that is special inside
// shell double quotes, such as a quote, a dollar sign or a backquote.
std::string quote(const std::string& s) { return "\"" + s + "\""; }

// The command line's own texts follow the locale; unless a test says otherwise, they are
// asked for in Spanish, the language of the conversion messages.
constexpr const char* kSpanish = "LC_ALL=es_ES.UTF-8";

// Both args and locale are raw shell text. A test can thus pass several variable assignments or
// none as the locale, and can put a redirection of standard input among the arguments. Each call
// overwrites the same two files, but their contents are read before it returns, so an earlier
// CliRun stays valid.
CliRun run_cli(const TempDir& dir, const std::string& args, const std::string& locale = kSpanish) {
    const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    // The three variables are removed before the requested ones are set; otherwise the locale of
    // whoever runs the tests would leak in and change the messages.
    const std::string cmd = "env -u LC_ALL -u LC_MESSAGES -u LANG " + locale + " " + quote(TOLVANE_CLI_PATH) +
                            " " + args + " > " + quote(out.string()) + " 2> " + quote(err.string());
    int rc = std::system(cmd.c_str());
#ifndef _WIN32
    // On POSIX, system() returns a wait status, not the exit status: on Linux an exit with 2
    // arrives as 512. A process ended by a signal has no exit status and becomes -1.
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
    // Without -o the result lands beside its source, with the extension replaced.
    EXPECT_EQ(r.out, (dir / "in" / "nota.md").string() + "\n");
    EXPECT_EQ(r.err, "Tipo detectado: Texto plano (content)\nLeyendo texto…\nConversión terminada.\n");

    const CliRun quiet = run_cli(dir, "-q " + quote(src.string()) + " -o " + quote((dir / "o.md").string()));
    EXPECT_EQ(quiet.code, 0);
    // Quiet mode silences the progress on standard error; the result path still goes to standard
    // output.
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, (dir / "o.md").string() + "\n");
}

// The engines few conversions need are loaded by the first conversion that does, never
// at start: none of their libraries is among those the program needs to run. Nor is
// OpenSSL, which no conversion uses: mapping it cost every start some milliseconds.
TEST(Cli, StartsWithoutThePdfOcrDownloadMailAndCryptoLibraries) {
    TempDir dir;
    const fs::path listing = dir / "ldd.txt";
    const std::string cmd = "ldd " + quote(TOLVANE_CLI_PATH) + " > " + quote(listing.string());
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string libraries = read_file(listing);
    // Guards the loop below, which looks for absences: an empty or unexpected listing would pass
    // all of its checks. The C library must therefore be found first.
    ASSERT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
    // The names are matched as substrings, so "libbrotli" also covers libbrotlicommon and
    // libbrotlidec. The dot in "libzip." keeps libraries whose names merely begin with libzip from
    // matching.
    for (const char* engine :
         {"libmujs", "libharfbuzz", "libfreetype", "libopenjp2", "libjbig2dec", "libjpeg", "libpng",
          "libglib", "libgraphite2", "libbrotli", "libtesseract", "liblept", "libgomp", "libcurl", "libgmime",
          "libgsf", "libcrypto", "libssl", "libzip."})
        EXPECT_EQ(libraries.find(engine), std::string::npos) << engine;
}

TEST(Cli, FailureMessageIsTheLastLine) {
    TempDir dir;
    const fs::path src = write_file(dir / "vacio.txt", "");
    CliRun r = run_cli(dir, quote(src.string()));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    ASSERT_GE(r.err.size(), 1u);
    // The search starts at the character before the final newline, so it finds the newline that
    // ends the previous line. For "a\nb\n" it starts at index 2, finds index 1 and leaves "b\n".
    // With a single line rfind gives npos, and adding 1 wraps to 0, which keeps the whole text.
    const std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
    EXPECT_EQ(last, "La conversión no produjo contenido Markdown útil.\n");

    // The mode is case-sensitive. A wrong one exits with 1 and a bare message, unlike the usage
    // errors below, which exit with 2 and point to the help; no progress line comes before it.
    r = run_cli(dir, quote(src.string()) + " --ocr Auto");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "ocr_mode debe ser auto, always o never.\n");
}

// One wrong command line and the complaint expected for it, without the program name in front or
// the newline after it.
struct UsageCase {
    std::string args;
    std::string first_line;
};

// Bad usage: one line naming what is wrong, then where to read more; exit status 2.
void expect_usage_errors(const TempDir& dir, const std::vector<UsageCase>& cases) {
    for (const auto& [args, first_line] : cases) {
        // The expected texts are in English, so the default Spanish locale has to be replaced
        // here.
        const CliRun r = run_cli(dir, args, "LANG=en_US.UTF-8");
        EXPECT_EQ(r.code, 2) << args;
        EXPECT_EQ(r.out, "") << args;
        EXPECT_EQ(r.err, "tolvane-cli: " + first_line + "\nTry 'tolvane-cli --help' for more information.\n")
            << args;
    }
}

TEST(Cli, UsageErrorsAndInformation) {
    TempDir dir;
    expect_usage_errors(dir, {
                                 {"", "no SOURCE given (a file, folder, ZIP archive, URL or -)"},
                                 {"a b", "unexpected argument 'b': only one SOURCE is converted"},
                                 {"--bogus x", "unknown option '--bogus'"},
                                 {"x -o", "option '-o' needs a value"},
                                 {"x --title", "option '--title' needs a value"},
                             });
    // The same mistake under the default locale: the hint and even the quotation marks follow the
    // language.
    CliRun r = run_cli(dir, "--bogus");
    EXPECT_EQ(
        r.err,
        "tolvane-cli: opción desconocida «--bogus»\nPrueba «tolvane-cli --help» para más información.\n");
    r = run_cli(dir, "--version");
    EXPECT_EQ(r.code, 0);
    // Searching backwards from position 0 can match there and nowhere else, which makes this a
    // prefix test.
    EXPECT_EQ(r.out.rfind("tolvane-cli ", 0), 0u);
    r = run_cli(dir, "--help");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("--ocr"), std::string::npos);
}

TEST(Cli, BatchOptionsAreChecked) {
    TempDir dir;
    // A real folder is needed: some of the refusals below depend on the source being a folder
    // rather than a single document.
    write_file(dir / "src" / "a.txt", "a");
    const std::string src = quote((dir / "src").string());
    // Shards are written K/N with K from 1 to N, so for N = 2 both 0/2 and 3/2 are refused, as is
    // a bare 2. "--jobs=" supplies an empty value and is reported as invalid, while "--jobs" at
    // the end has no value at all. The list named l is not created by this test; the clash with
    // "-o -" is what gets reported.
    expect_usage_errors(
        dir,
        {
            {src + " --jobs", "option '--jobs' needs a value"},
            {src + " --jobs x", "invalid value 'x' for option '--jobs'"},
            {src + " --jobs -1", "invalid value '-1' for option '--jobs'"},
            {src + " --jobs=", "invalid value '' for option '--jobs'"},
            {src + " --shard 0/2", "invalid value '0/2' for option '--shard'"},
            {src + " --shard 3/2", "invalid value '3/2' for option '--shard'"},
            {src + " --shard 2", "invalid value '2' for option '--shard'"},
            {src + " --root r", "--root only applies to --files-from"},
            {src + " --files-from l", "give either SOURCE or --files-from, not both"},
            {"--files-from", "option '--files-from' needs a value"},
            {"--files-from l -o -",
             "-o - writes one document; a folder, ZIP archive or list needs an output folder"},
            {src + " -o -", "-o - writes one document; a folder, ZIP archive or list needs an output folder"},
            {src + " --title T",
             "--title names one document; it does not apply to a folder, ZIP archive or list"},
        });
}

TEST(Cli, HelpFollowsTheLocale) {
    TempDir dir;
    // LC_ALL wins over LC_MESSAGES, which wins over LANG, and an empty variable counts as unset:
    // in the second case the empty LC_ALL lets LC_MESSAGES choose Spanish despite LANG. Languages
    // other than Spanish, and no setting at all, give English.
    const std::pair<std::string, std::string> cases[] = {
        {"LC_ALL=es_MX.UTF-8 LANG=en_US.UTF-8", "Uso: "},
        {"LC_ALL= LC_MESSAGES=es_ES LANG=en_US", "Uso: "},
        {"LANG=es_ES.UTF-8", "Uso: "},
        {"LC_ALL=en_GB.UTF-8 LANG=es_ES.UTF-8", "Usage: "},
        {"LANG=C", "Usage: "},
        {"LANG=fr_FR.UTF-8", "Usage: "},
        {"", "Usage: "},
    };
    for (const auto& [locale, start] : cases) {
        const CliRun r = run_cli(dir, "--help", locale);
        EXPECT_EQ(r.code, 0) << locale;
        EXPECT_EQ(r.out.rfind(start + "tolvane-cli SOURCE", 0), 0u) << locale;
    }
}

TEST(Cli, ParallelShardedRunWithReport) {
    TempDir dir;
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) write_file(dir / "src" / name, name);
    const std::string src = quote((dir / "src").string());
    const std::string report = (dir / "r.jsonl").string();
    // Shard 2/2 of a, b, c, d takes every second file starting from the second, so b and d. With
    // four jobs allowed, paths and messages are still expected in file order.
    const CliRun r = run_cli(dir, src + " -o " + quote((dir / "out").string()) +
                                      " --jobs 4 --shard 2/2 --report " + quote(report));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, (dir / "out" / "b.md").string() + "\n" + (dir / "out" / "d.md").string() + "\n");
    // The counts are those of the shard, 1/2 and 2/2, not of the four files in the folder.
    EXPECT_EQ(r.err,
              "Lote carpeta 1/2: b.txt\nLeyendo texto…\nLote carpeta 2/2: d.txt\nLeyendo texto…\n"
              "Lote terminado: 2 archivo(s).\n");
    const std::string lines = read_file(report);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);
    // Here quote() builds a JSON string, which works as long as the path has nothing that JSON
    // must escape.
    EXPECT_EQ(lines.rfind("{\"source\":" + quote((dir / "src" / "b.txt").string()) + ",", 0), 0u);

    // Both results exist by now, so the files are skipped, yet their paths are still printed. The
    // report is replaced rather than extended: no "ok" entry of the first run remains.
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
    // Mixes a CRLF ending, a blank line and an LF ending, so the reader must strip the carriage
    // return and pass over the empty entry.
    write_file(dir / "lista.txt", (dir / "raiz" / "x" / "uno.txt").string() + "\r\n\n" +
                                      (dir / "raiz" / "dos.txt").string() + "\n");
    const std::string root = quote((dir / "raiz").string());
    const std::string out = quote((dir / "out").string());
    CliRun r = run_cli(
        dir, "-q --files-from " + quote((dir / "lista.txt").string()) + " --root " + root + " -o " + out);
    EXPECT_EQ(r.code, 0);
    // The path below the root is kept, so raiz/x/uno.txt becomes out/x/uno.md. The results do not
    // follow the order of the list, which names uno.txt first.
    EXPECT_EQ(r.out,
              (dir / "out" / "dos.md").string() + "\n" + (dir / "out" / "x" / "uno.md").string() + "\n");

    // Here "-" reads the list from standard input, and without -o the results go to _markdown
    // inside the root.
    r = run_cli(dir, "-q --files-from - --root " + root + " < " + quote((dir / "lista.txt").string()));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, (dir / "raiz" / "_markdown" / "dos.md").string() + "\n" +
                         (dir / "raiz" / "_markdown" / "x" / "uno.md").string() + "\n");

    r = run_cli(dir, "-q --files-from " + quote((dir / "nada.txt").string()));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "No se pudo leer la lista de archivos: " + (dir / "nada.txt").string() + "\n");
}

namespace {

// Runs a shell command line in `dir` with the Spanish locale; its stdout and stderr.
CliRun run_shell(const TempDir& dir, const std::string& line) {
    const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    // The parentheses make the redirections cover the whole line, including all stages of a
    // pipeline. Exporting the locale reaches each command in it, and the cd lets tests use
    // relative paths. The shell reports the status of a pipeline's last command, so after "| cat"
    // the code is that of cat.
    const std::string cmd = "cd " + quote(dir.path().string()) + " && export LC_ALL=es_ES.UTF-8 && (" + line +
                            ") > " + quote(out.string()) + " 2> " + quote(err.string());
    int rc = std::system(cmd.c_str());
    rc = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return {rc, read_file(out), read_file(err)};
}

const std::string kCli = quote(TOLVANE_CLI_PATH);

}  // namespace

TEST(Cli, MarkdownToStandardOutputWithPicturesInTheCurrentFolder) {
    TempDir dir;
    // Three things must agree for the picture to be found: the id used in the body, the
    // relationship with that id, and the part it points to. The target is relative to word/, hence
    // word/media/image1.png. The four bytes are not a real image, as the test checks only that
    // they are copied unchanged.
    write_docx(dir / "docs" / "Informe.docx", {.body = w_p(w_r("Texto") + w_picture("rIdImg")),
                                               .document_rels = rel("rIdImg", "image", "media/image1.png"),
                                               .parts = {{"word/media/image1.png", "PNG1"}}});
    const CliRun r = run_shell(dir, kCli + " docs/Informe.docx -o - | cat");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("---\r\ntitle: Informe\r\n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\r\n\r\nTexto\r\n\r\n![](Informe_assets/image_001.png)\r\n"), std::string::npos)
        << r.out;
    // With the document on standard output there is no output folder, so the pictures go under the
    // current folder and not beside the source in docs.
    EXPECT_EQ(read_file(dir / "Informe_assets" / "image_001.png"), "PNG1");
    EXPECT_FALSE(fs::exists(dir / "docs" / "Informe.md"));
    EXPECT_EQ(r.err, "Tipo detectado: Word DOCX (content)\nConvirtiendo DOCX…\nConversión terminada.\n");

    // The device path of standard output is written in place and gets no path line after it.
    write_file(dir / "nota.txt", "hola");
    const CliRun device = run_shell(dir, kCli + " -q nota.txt -o /dev/stdout | cat");
    EXPECT_EQ(device.code, 0);
    // Compares everything from the end of the front matter to the end of the output, so a path
    // line printed after the document would fail here.
    EXPECT_EQ(device.out.substr(device.out.find("\r\n---\r\n")), "\r\n---\r\n\r\nhola\r\n");
}

TEST(Cli, StandardInputIsASourceDetectedByContent) {
    TempDir dir;
    write_file(dir / "page.html",
               "<html><head><title>Página</title></head><body><h1>Hola</h1></body></html>");
    write_file(dir / "plain.txt", "solo texto");
    // The first "-" is the source, the second the value of -o. The input has no file name, so the
    // format has to come from the bytes.
    CliRun r = run_shell(dir, "cat page.html | " + kCli + " -q - -o -");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("title: Página\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("source_format: html\r\nsource_file: stdin\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("# Hola"), std::string::npos);

    r = run_shell(dir, kCli + " -q - < plain.txt");
    EXPECT_EQ(r.code, 0);
    // Standard input takes the name stdin for both the default output file and, lacking a better
    // one, the title.
    EXPECT_EQ(r.out, (dir / "stdin.md").string() + "\n");
    EXPECT_NE(read_file(dir / "stdin.md").find("title: stdin\r\n"), std::string::npos);

    r = run_shell(dir, kCli + " -q - --title 'Acta final' -o acta.md < plain.txt");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(read_file(dir / "acta.md").find("title: Acta final\r\n"), std::string::npos);
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("tolvane_stdin_")) << entry.path();
}

TEST(Cli, ABatchWithFailuresEndsWithTheirList) {
    TempDir dir;
    write_file(dir / "src" / "a.txt", "a");
    write_file(dir / "src" / "b.txt", "");
    // A file with just a space counts as having no content, like the empty one.
    write_file(dir / "src" / "c.txt", " ");
    const std::string src = quote((dir / "src").string());
    const std::string failed =
        "  " + (dir / "src" / "b.txt").string() + ": La conversión no produjo contenido Markdown útil.\n" +
        "  " + (dir / "src" / "c.txt").string() + ": La conversión no produjo contenido Markdown útil.\n";
    CliRun r = run_cli(dir, src + " --jobs 2");
    // One converted file is enough for status 0; the failures show up in the list instead.
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err.substr(r.err.find("Lote terminado")),
              "Lote terminado: 1 archivo(s).\n2 archivo(s) con error:\n" + failed);
    // The locale changes the heading of the list, while the batch and conversion messages stay in
    // Spanish.
    r = run_cli(dir, src, "LANG=en_US.UTF-8");
    EXPECT_EQ(r.err.substr(r.err.find("Lote terminado")),
              "Lote terminado: 1 archivo(s).\n2 file(s) with errors:\n" + failed);

    const std::string report = quote((dir / "r.jsonl").string());
    r = run_cli(dir, "-q " + src + " --report " + report);
    // Quiet mode drops the failure list too; the failures can still be read in the report.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, (dir / "src" / "_markdown" / "a.md").string() + "\n");
    const std::string lines = read_file(dir / "r.jsonl");
    EXPECT_NE(
        lines.find("\"status\":\"error\",\"message\":\"La conversión no produjo contenido Markdown útil.\""),
        std::string::npos)
        << lines;

    // Nothing converted: the list, then the batch's error as the last line.
    fs::remove(dir / "src" / "a.txt");
    // The earlier runs left _markdown/a.md inside the source folder. It must not count as a
    // source, or this batch would have something to convert.
    r = run_cli(dir, src);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("2 archivo(s) con error:\n" + failed + "No se pudo convertir ningún archivo"),
              std::string::npos)
        << r.err;
}

namespace {

// Runs the program with its standard error on a real terminal (a pseudo-terminal of
// `columns` columns) and its standard output on a file; what the terminal received.
CliRun run_on_terminal(const TempDir& dir, const std::vector<std::string>& args,
                       unsigned short columns = 100) {
    int master = -1;
    winsize size{};
    size.ws_col = columns;
    size.ws_row = 20;
    // forkpty gives the child the pseudo-terminal as all three standard streams; the child then
    // moves its standard output to a file, which leaves progress and results apart.
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        const int out = ::open((dir / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, STDOUT_FILENO);
        // execv wants pointers to non-const characters, hence the casts, and a null pointer after
        // the last argument. If it fails, _exit(127) ends the child at once, without running the
        // test program's exit handlers in the copy.
        std::vector<char*> argv{const_cast<char*>(TOLVANE_CLI_PATH)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(TOLVANE_CLI_PATH, argv.data());
        ::_exit(127);
    }
    std::string screen;
    char buf[4096];
    // Reading goes on until the child closes its side, which Linux reports as an error (EIO)
    // rather than as end of file; both stop the loop. Reading must come before waitpid, since a
    // child blocked on a full terminal buffer would not exit.
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
        screen.append(buf, static_cast<std::size_t>(n));
    ::close(master);
    int status = 0;
    ::waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(dir / "stdout.txt"), screen};
}

}  // namespace

TEST(Cli, OnATerminalProgressIsOneLineRedrawnInPlace) {
    TempDir dir;
    write_file(dir / "src" / "a.txt", "a");
    write_file(dir / "src" / "b.txt", "b");
    const std::string src = (dir / "src").string();
    const CliRun r = run_on_terminal(dir, {src, "--jobs", "1"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, (dir / "src" / "_markdown" / "a.md").string() + "\n" +
                         (dir / "src" / "_markdown" / "b.md").string() + "\n");
    // Every message redraws the same line (bar, count, elapsed time, message); only the
    // last state stays, ended once.
    const auto clock_at = [&](std::size_t at) {  // "m:ss " however long the run took
        // The first colon must have at least one character before it and two between it and the
        // first space. In "0:07 " the colon is at offset 1 and the space at 4; in "12:07 " they
        // are at 2 and 5.
        const std::size_t colon = r.err.find(':', at);
        return colon != std::string::npos && colon > at && r.err.find(' ', at) == colon + 3;
    };
    // One of two files done fills 10 of the 20 cells. The searched text is 28 characters long, so
    // the clock starts at first + 28.
    const std::size_t first = r.err.find("\r[##########..........] 1/2 ");
    ASSERT_NE(first, std::string::npos) << r.err;
    EXPECT_TRUE(clock_at(first + 28)) << r.err;
    // ESC [K erases what a longer earlier message left on the line, and the next redraw follows
    // with a carriage return and no newline.
    EXPECT_NE(r.err.find(" Lote carpeta 1/2: a.txt\x1b[K\r["), std::string::npos) << r.err;
    const std::string last = r.err.substr(r.err.rfind("\r[", r.err.size() - 3));
    EXPECT_EQ(last.rfind("\r[####################] 2/2 ", 0), 0u) << last;
    // The terminal turns the program's newline into "\r\n".
    EXPECT_TRUE(last.ends_with(" Lote terminado: 2 archivo(s).\x1b[K\r\n")) << last;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;

    // A line too long for the terminal is cut rather than wrapped.
    write_file(dir / "src" / (std::string(80, 'x') + ".txt"), "x");
    const CliRun wide = run_on_terminal(dir, {src, "--jobs", "1"}, 60);
    // Counts UTF-8 characters by leaving out continuation bytes (10xxxxxx), so the three bytes of
    // "…" count as one column.
    const auto columns = [](std::string_view s) {
        return std::count_if(s.begin(), s.end(),
                             [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    };
    // Measures each redraw from its carriage return to the next one or to the escape sequence. The
    // limit is 59 of the 60 columns, which keeps the last column free so that the cursor does not
    // wrap.
    for (std::size_t cr = wide.err.find('\r'); cr != std::string::npos; cr = wide.err.find('\r', cr + 1)) {
        const std::size_t end = wide.err.find_first_of("\r\x1b", cr + 1);
        EXPECT_LE(columns(std::string_view(wide.err).substr(cr + 1, end - cr - 1)), 59);
    }
    EXPECT_NE(wide.err.find("…\x1b[K"), std::string::npos) << wide.err;

    EXPECT_EQ(run_on_terminal(dir, {"-q", src}).err, "");
}

namespace {

// Starts the program on `args` with TMPDIR set to `tmp` and its standard error on a pipe
// that nobody reads yet: once the pipe is full the program waits on it, so it cannot
// finish a long batch before the test has had its say. Returns the pid and the pipe.
std::pair<pid_t, int> start_blocked(const fs::path& tmp, const std::vector<std::string>& args) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("TMPDIR", tmp.c_str(), 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(pipe_fds[1], STDERR_FILENO);
        ::close(pipe_fds[0]);
        std::vector<char*> argv{const_cast<char*>(TOLVANE_CLI_PATH)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(TOLVANE_CLI_PATH, argv.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    // The parent has closed its copy of the write end; had it stayed open, a reader would never
    // see end of file. The caller takes over both values: it must read the pipe to its end, close
    // it and wait for the child.
    return {child, pipe_fds[0]};
}

// The existence check comes first because is_empty throws for a missing folder.
bool holds_entries(const fs::path& folder) { return fs::exists(folder) && !fs::is_empty(folder); }

}  // namespace

TEST(Cli, AnInterruptedArchiveBatchCleansUpAndExitsAsInterrupted) {
    TempDir dir;
    std::vector<std::pair<std::string, std::string>> members;
    // The batch has to print more than the pipe holds. At 17 bytes for each "Leyendo texto…" line,
    // 4000 members give 68,000 bytes, above the 65,536 of a default Linux pipe.
    for (int i = 0; i < 4000; ++i) members.emplace_back("notas/n" + std::to_string(i) + ".txt", "texto");
    const fs::path zip = write_zip(dir / "lote.zip", members);
    // The expected status is 128 plus the signal number: 128 + 2 = 130 for SIGINT, 128 + 15 = 143
    // for SIGTERM.
    const std::pair<int, int> cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& [signal, status] : cases) {
        SCOPED_TRACE(signal);
        // Each signal gets its own folders, so leftovers of the first case cannot affect the
        // second.
        const fs::path tmp = dir / ("tmp" + std::to_string(signal));
        const fs::path out = dir / ("salida" + std::to_string(signal));
        fs::create_directories(tmp);
        // The wait that follows polls every 2 ms, up to 30,000 times, so the signal is sent after
        // about a minute even if nothing was unpacked.
        const auto [child, err] = start_blocked(tmp, {zip.string(), "-o", out.string(), "--jobs", "1"});
        // Wait until the archive is being unpacked into its temporary folder.
        for (int tries = 0; tries < 30000 && !holds_entries(tmp); ++tries) ::usleep(2000);
        ::kill(child, signal);
        // Draining the pipe releases a program blocked on writing, which can then clean up and
        // exit. Calling waitpid first could leave both sides waiting for each other.
        std::string stderr_text;
        char buf[4096];
        for (ssize_t n; (n = ::read(err, buf, sizeof buf)) > 0;)
            stderr_text.append(buf, static_cast<std::size_t>(n));
        ::close(err);
        int wait_status = 0;
        ::waitpid(child, &wait_status, 0);
        // The program must handle the signal and exit by itself; a process killed by it would have
        // had no chance to clean up.
        ASSERT_TRUE(WIFEXITED(wait_status)) << "ended by signal " << WTERMSIG(wait_status);
        EXPECT_EQ(WEXITSTATUS(wait_status), status);
        EXPECT_TRUE(stderr_text.ends_with("Conversión detenida.\n"))
            << stderr_text.substr(stderr_text.size() - 200);
        EXPECT_TRUE(fs::is_empty(tmp));
        // Every Markdown file there is whole: no temporary file is left half-written.
        std::size_t written = 0;
        fs::create_directories(out);  // a stop while unpacking comes before the output folder
        for (const auto& e : fs::recursive_directory_iterator(out)) {
            if (!e.is_regular_file()) continue;
            EXPECT_EQ(e.path().extension(), ".md") << e.path();
            EXPECT_TRUE(read_file(e.path()).ends_with("\r\ntexto\r\n")) << e.path();
            ++written;
        }
        // Fewer results than members shows that the signal really cut the batch short; zero is
        // allowed, as the stop may come during unpacking.
        EXPECT_LT(written, members.size());
    }
}
