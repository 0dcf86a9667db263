// The texts of the window and of the command line in English and Spanish. Both maps
// hold the same keys.
#include "i18n/i18n.h"

namespace tolvane::i18n {

namespace {

// The open-source components this build links, with their licences; the same lines
// in both languages. A test holds this list to the libraries CMake links.
#include "i18n/components.inc"

// This build reads images through Tesseract on every system, so the OCR line names it.
constexpr const char* OCR_LINE = "OCR: Tesseract (Apache-2.0)";

// Puts the five translated pieces around the two blocks that read the same in both languages,
// COMPONENTS and OCR_LINE, so texts() calls it once for the English credits and once for the
// Spanish ones. What comes out is still a template: names such as {app}, {version} and {source}
// stay in braces here, and credits_text() supplies their values later through t(). Braces in a
// piece, or in the component list, would be taken for a placeholder at that point, and one without
// a value makes fill() throw.
std::string credits_template(const std::string& made_by, const std::string& author,
                             const std::string& licence, const std::string& uses, const std::string& thanks) {
    // The title line with {app} and {version} is written here, so the callers' pieces begin with
    // the maker. One \n keeps maker and author on adjoining lines, while \n\n leaves an empty line
    // between blocks. The chain works with + because the first literal is joined to a std::string,
    // which makes each later operand an append to a string.
    return "{app} v{version}\n\n" + made_by + "\n" + author + "\n\n" + licence + "\n\n" + uses + "\n\n" +
           COMPONENTS + "\n\n" + OCR_LINE + "\n\n" + thanks;
}

// One row a key, its English text and then its Spanish one, so that no key can be
// missing from either language.
struct Text {
    // The name that code passes to t(), the same for both languages. It becomes visible only if no
    // text is found, since t() then returns the key itself. The pointer refers to a string literal
    // in texts(), which lasts as long as the program, so nothing has to own it; both_languages()
    // makes a std::string of it for each of the two maps.
    const char* key;
    // Serves English and also stands in for a Spanish text that is missing or empty, because t()
    // tries English next. A {name} in it needs callers that pass a value under exactly that name.
    // It is a std::string rather than a pointer because the credits row is put together at run
    // time by credits_template().
    std::string english;
    // May use only the placeholder names that callers supply for the English text, since t()
    // receives the same values whichever language it reads. Their order is free: fill() looks
    // names up and does not count positions. An empty string here counts as missing, so the
    // English text would be shown in its place.
    std::string spanish;
};

// Builds the whole table on each call and returns it by value, so both_languages() is free to move
// the strings out of it. A new text needs one row with its key, its English and its Spanish; the
// order of the rows does not matter to lookup, because the maps sort by key. Braces are kept for
// placeholders and fill() knows no escape for them. A text read without values, such as
// how_it_works or cli_usage, is returned as it stands, since t() then skips the filling.
std::vector<Text> texts() {
    // clang-format off
    return {
        {"language",
         "Language",
         "Idioma"},
        {"made_by",
         "Made by {brand} · {author}",
         "Hecho por {brand} · {author}"},
        {"source",
         "Source",
         "Origen"},
        {"output",
         "Output .md",
         "Salida .md"},
        {"file",
         "File…",
         "Archivo…"},
        {"folder",
         "Folder…",
         "Carpeta…"},
        {"browse",
         "Browse…",
         "Examinar…"},
        {"url_hint",
         "You can also paste an https://… URL in Source.",
         "También puedes pegar una URL https://… en Origen."},
        {"force_ocr",
         "Force OCR (scanned PDF/image)",
         "Forzar OCR (PDF/imagen escaneados)"},
        {"convert",
         "Convert",
         "Convertir"},
        {"clear",
         "Clear",
         "Limpiar"},
        {"donate",
         "Donate with PayPal",
         "Donar con PayPal"},
        {"help",
         "Help",
         "Ayuda"},
        {"donate_menu",
         "Donate with PayPal…",
         "Donar con PayPal…"},
        {"how_menu",
         "How it works…",
         "Cómo funciona…"},
        {"credits_menu",
         "Open-source credits…",
         "Créditos open source…"},
        {"about_menu",
         "About…",
         "Acerca de…"},
        {"status_idle",
         "Select a file, folder, ZIP, or URL.",
         "Selecciona un archivo, carpeta, ZIP o URL."},
        {"status_ready",
         "Source ready. Click Convert.",
         "Origen listo. Pulsa Convertir."},
        {"status_folder_ready",
         "Folder ready. Click Convert.",
         "Carpeta lista. Pulsa Convertir."},
        {"status_converting",
         "Converting…",
         "Convirtiendo…"},
        {"status_error",
         "Conversion error.",
         "Error en la conversión."},
        {"status_done_one",
         "Done: {path}",
         "Listo: {path}"},
        {"status_done_many",
         "Done: {count} file(s) in {folder}",
         "Listo: {count} archivo(s) en {folder}"},
        {"status_done_many_failed",
         "Done: {count} file(s) in {folder}; {failed} failed",
         "Listo: {count} archivo(s) en {folder}; {failed} con error"},
        {"status_not_found",
         "Not found: {path}",
         "No se encuentra: {path}"},
        {"pick_file",
         "Select file",
         "Seleccionar archivo"},
        {"pick_folder",
         "Select folder",
         "Seleccionar carpeta"},
        {"pick_out_folder",
         "Output folder",
         "Carpeta de salida"},
        {"save_markdown",
         "Save Markdown",
         "Guardar Markdown"},
        {"missing_source_title",
         "Source missing",
         "Falta el origen"},
        {"missing_source_body",
         "Select a file/folder or paste a URL.",
         "Selecciona un archivo/carpeta o pega una URL."},
        {"done_title",
         "Conversion complete",
         "Conversión completada"},
        {"done_one",
         "Saved:\n{path}\n\nOpen the folder?",
         "Se guardó:\n{path}\n\n¿Abrir la carpeta?"},
        {"done_many",
         "Created {count} Markdown files in:\n{folder}\n\nOpen the folder?",
         "Se generaron {count} archivos Markdown en:\n{folder}\n\n¿Abrir la carpeta?"},
        {"done_many_failed",
         "Created {count} Markdown files in:\n{folder}\n\n{failed} file(s) could not be converted; "
         "the details list each one and why.\n\nOpen the folder?",
         "Se generaron {count} archivos Markdown en:\n{folder}\n\nNo se pudieron convertir {failed} "
         "archivo(s); los detalles dicen cuáles y por qué.\n\n¿Abrir la carpeta?"},
        {"error",
         "Error",
         "Error"},
        {"how_title",
         "How it works",
         "Cómo funciona"},
        {"about_title",
         "About",
         "Acerca de"},
        {"credits_title",
         "Open-source credits",
         "Créditos open source"},
        {"credits_heading",
         "Credits and licenses",
         "Créditos y licencias"},
        {"close",
         "Close",
         "Cerrar"},
        {"ft_supported",
         "Supported documents",
         "Documentos soportados"},
        {"ft_pdf",
         "PDF",
         "PDF"},
        {"ft_office",
         "Office / ODF",
         "Office / ODF"},
        {"ft_text",
         "Text / data",
         "Texto / datos"},
        {"ft_web",
         "Web / books / mail",
         "Web / libros / correo"},
        {"ft_images",
         "Images",
         "Imágenes"},
        {"ft_zip",
         "ZIP",
         "ZIP"},
        {"ft_all",
         "All",
         "Todos"},
        {"ft_markdown",
         "Markdown",
         "Markdown"},
        {"how_it_works",
         "How it works: choose a file, folder, ZIP, or paste a URL and click Convert. The app "
         "detects the real type from content (not only the extension). If there is text "
         "(PDF, Word, Excel, HTML, etc.), it converts it to GFM Markdown keeping headings, "
         "lists, and tables. If a PDF or image has no text layer, OCR runs automatically. "
         "Extracted images go into a *_assets/ folder with relative paths, and each .md file "
         "includes YAML front-matter (title, author, date, and source format). If a format "
         "is not recognized, you get a clear error instead of corrupted text.",
         "Cómo funciona: elige un archivo, una carpeta, un ZIP o pega una URL y pulsa "
         "Convertir. La app detecta el tipo real por el contenido (no solo por la extensión). "
         "Si hay texto (PDF, Word, Excel, HTML, etc.), lo convierte a Markdown GFM "
         "conservando títulos, listas y tablas. Si es un PDF o imagen sin texto, aplica OCR "
         "automáticamente. Las imágenes extraídas se guardan en una carpeta *_assets/ con "
         "rutas relativas, y cada .md incluye front-matter YAML (título, autor, fecha y "
         "formato de origen). Si el formato no se reconoce, verás un error claro en lugar de "
         "texto corrupto."},
        {"welcome",
         "Welcome to {app}\n\nMade by {brand}\nAuthor: {author}\n\n{how}\n\n"
         "If you find the app useful, you can support the project with PayPal.",
         "Bienvenido a {app}\n\nHecho por {brand}\nAutor: {author}\n\n{how}\n\n"
         "Si te sirve la app, puedes apoyar el proyecto con PayPal."},
        {"about_body",
         "{app} v{version}\n\nMade by {brand}\nAuthor: {author}\n\n{how}\n\n"
         "License: GNU AGPL v3 or later. Source code: {source}\n\n"
         "Support the project: {paypal}",
         "{app} v{version}\n\nHecho por {brand}\nAutor: {author}\n\n{how}\n\n"
         "Licencia: GNU AGPL v3 o posterior. Código fuente: {source}\n\n"
         "Apoya el proyecto: {paypal}"},
        {"credits",
         credits_template("Made by {brand}", "Author: {author}",
                          "{app} is free software under the GNU Affero General Public License, version 3 "
                          "or later. Source code: {source}",
                          "This program uses open-source software:",
                          "Thanks to the open-source communities."),
         credits_template("Hecho por {brand}", "Autor: {author}",
                          "{app} es software libre bajo la Licencia Pública General Affero de GNU, "
                          "versión 3 o posterior. Código fuente: {source}",
                          "Este programa usa software de código abierto:",
                          "Agradecimientos a las comunidades open source.")},
        {"stop",
         "Stop",
         "Detener"},
        {"status_stopped",
         "Conversion stopped.",
         "Conversión detenida."},
        {"language_not_saved",
         "The language setting could not be saved in:\n{path}\n\n{reason}",
         "No se pudo guardar la configuración de idioma en:\n{path}\n\n{reason}"},
        // The command line's own texts; the conversion messages stay the core's.
        {"cli_usage",
         "Usage: tolvane-cli SOURCE [-o OUTPUT] [--ocr auto|always|never] [--title TITLE] [-q]\n"
         "       tolvane-cli --files-from LIST [--root FOLDER] [-o OUTPUT] [batch options]\n"
         "\n"
         "Converts a file, a folder, a ZIP archive or a web page (http/https) to Markdown\n"
         "with YAML front matter. SOURCE - reads the document from standard input.\n"
         "\n"
         "  -o, --output OUTPUT  .md file or output folder; - writes the Markdown to standard\n"
         "                       output and its pictures to ./NAME_assets\n"
         "      --ocr MODE       auto (default), always or never\n"
         "      --title TITLE    the document's title in the front matter\n"
         "      --max-download MB  largest web page read, uncompressed (100 by default)\n"
         "  -q, --quiet          no progress messages\n"
         "  -h, --help           show this help\n"
         "      --version        show the version\n"
         "\n"
         "Batch options (folders, ZIP archives and lists):\n"
         "      --jobs N           convert on N threads (0, one per core, by default)\n"
         "      --shard K/N        convert only part K of N of the batch (1 <= K <= N)\n"
         "      --files-from LIST  convert the files in LIST, one path per line (- reads\n"
         "                         standard input)\n"
         "      --root FOLDER      folder the paths of the list hang from (by default the\n"
         "                         current folder); the default output is FOLDER/_markdown\n"
         "      --report FILE      write one JSON object per file (JSON Lines)\n"
         "      --skip-existing    do not convert again a target newer than its source\n"
         "\n"
         "Progress goes to standard error, the paths written to standard output. The\n"
         "command line speaks Spanish when LC_ALL, LC_MESSAGES or LANG begins with es;\n"
         "conversion messages are always in Spanish.",
         "Uso: tolvane-cli SOURCE [-o OUTPUT] [--ocr auto|always|never] [--title TÍTULO] [-q]\n"
         "     tolvane-cli --files-from LISTA [--root CARPETA] [-o OUTPUT] [opciones de lote]\n"
         "\n"
         "Convierte un archivo, una carpeta, un archivo ZIP o una página web (http/https)\n"
         "a Markdown con front matter YAML. SOURCE - lee el documento de la entrada estándar.\n"
         "\n"
         "  -o, --output OUTPUT  archivo .md o carpeta de salida; - escribe el Markdown en la\n"
         "                       salida estándar y sus imágenes en ./NOMBRE_assets\n"
         "      --ocr MODE       auto (por defecto), always o never\n"
         "      --title TÍTULO   el título del documento en el front matter\n"
         "      --max-download MB  mayor página web que se lee, descomprimida (100 por defecto)\n"
         "  -q, --quiet          sin mensajes de progreso\n"
         "  -h, --help           muestra esta ayuda\n"
         "      --version        muestra la versión\n"
         "\n"
         "Opciones de lote (carpetas, archivos ZIP y listas):\n"
         "      --jobs N           convierte con N hilos (0, uno por núcleo, por defecto)\n"
         "      --shard K/N        convierte sólo la parte K de N del lote (1 <= K <= N)\n"
         "      --files-from LISTA convierte los archivos de LISTA, una ruta por línea (- lee\n"
         "                         la entrada estándar)\n"
         "      --root CARPETA     carpeta de la que cuelgan las rutas de la lista (por defecto,\n"
         "                         la carpeta actual); la salida por defecto es CARPETA/_markdown\n"
         "      --report ARCHIVO   escribe un objeto JSON por archivo (JSON Lines)\n"
         "      --skip-existing    no vuelve a convertir un destino más reciente que su origen\n"
         "\n"
         "El progreso va a la salida de errores y las rutas escritas a la salida estándar. La\n"
         "línea de órdenes habla español cuando LC_ALL, LC_MESSAGES o LANG empieza por es;\n"
         "los mensajes de conversión están siempre en español."},
        {"cli_see_help",
         "Try 'tolvane-cli --help' for more information.",
         "Prueba «tolvane-cli --help» para más información."},
        {"cli_unknown_option",
         "tolvane-cli: unknown option '{option}'",
         "tolvane-cli: opción desconocida «{option}»"},
        {"cli_missing_value",
         "tolvane-cli: option '{option}' needs a value",
         "tolvane-cli: la opción «{option}» necesita un valor"},
        {"cli_bad_value",
         "tolvane-cli: invalid value '{value}' for option '{option}'",
         "tolvane-cli: valor no válido «{value}» para la opción «{option}»"},
        {"cli_extra_argument",
         "tolvane-cli: unexpected argument '{value}': only one SOURCE is converted",
         "tolvane-cli: argumento de más «{value}»: solo se convierte un SOURCE"},
        {"cli_no_source",
         "tolvane-cli: no SOURCE given (a file, folder, ZIP archive, URL or -)",
         "tolvane-cli: falta SOURCE (un archivo, una carpeta, un ZIP, una URL o -)"},
        {"cli_source_and_list",
         "tolvane-cli: give either SOURCE or --files-from, not both",
         "tolvane-cli: indica SOURCE o --files-from, no ambos"},
        {"cli_root_without_list",
         "tolvane-cli: --root only applies to --files-from",
         "tolvane-cli: --root solo sirve con --files-from"},
        {"cli_batch_to_stdout",
         "tolvane-cli: -o - writes one document; a folder, ZIP archive or list needs an output folder",
         "tolvane-cli: -o - escribe un solo documento; una carpeta, un ZIP o una lista necesitan una carpeta "
         "de salida"},
        {"cli_title_for_batch",
         "tolvane-cli: --title names one document; it does not apply to a folder, ZIP archive or list",
         "tolvane-cli: --title da título a un solo documento; no se aplica a una carpeta, un ZIP ni una "
         "lista"},
        {"cli_failed_files",
         "{count} file(s) with errors:",
         "{count} archivo(s) con error:"},
        {"cli_list_unreadable",
         "Cannot read the list of files: {path}",
         "No se pudo leer la lista de archivos: {path}"},
        {"cli_report_unwritable",
         "Cannot write the report: {path}",
         "No se pudo escribir el informe: {path}"},
        {"cli_stdin_unreadable",
         "Cannot read standard input.",
         "No se pudo leer la entrada estándar."},
    };
    // clang-format on
}

// Turns the rows into the two maps that _strings() hands out. Both get an entry for a row in the
// same pass, which is what keeps their keys equal. The codes "en" and "es" have to match what
// normalize_lang() returns, because find_text() looks a map up by that code: one stored under
// "es-MX", for example, would not be found through t(). A further language therefore needs a
// change in normalize_lang() and a field in Text as well as a line here.
Catalog both_languages() {
    // Starts with no languages at all; the subscripts in the loop create them. With an empty table
    // it would stay that way, and find_text() covers that case by returning null, after which t()
    // shows the key.
    Catalog catalog;
    // The reference is not const so that the moves below can take the strings out of the rows. The
    // vector is a temporary, but a range-for keeps it alive until the loop ends, so the rows stay
    // valid throughout.
    for (Text& text : texts()) {
        // The subscript creates the English map at the first row and finds it again at the later
        // ones. emplace() does not replace an entry, so of two rows with one key the first wins:
        // with "File…" and then "Open…" both under "file", t("en", "file") would still give
        // "File…". A text is therefore changed in its own row, not by adding another below it.
        catalog["en"].emplace(text.key, std::move(text.english));
        // The key can be used a second time because it is a pointer and only the texts are moved.
        // The first row wins here too, so a repeated key cannot pair the English of one row with
        // the Spanish of another.
        catalog["es"].emplace(text.key, std::move(text.spanish));
    }
    // Returning the local by name lets the compiler build it in place or move it, so the maps and
    // their strings are not copied on the way to _strings().
    return catalog;
}

}  // namespace

// The one way to the catalog, used by find_text() at each lookup. What it refers to is not changed
// once built, so the pointers that find_text() gives to t() stay valid until static objects are
// destroyed at the end of the program, and several threads may read it together.
const Catalog& _strings() {
    // C++ runs the initialisation of a local static once, even when several threads get here
    // together: the others wait for the first. Should both_languages() throw, for instance for
    // lack of memory, the static counts as not yet initialised and the next call tries again.
    static const Catalog catalog = both_languages();
    return catalog;
}

}  // namespace tolvane::i18n
