// The window's texts in English and Spanish. Both maps hold the same keys.
#include "i18n/i18n.h"

namespace tolvane::i18n {

namespace {

// The open-source components this build links, with their licences; the same lines
// in both languages. A test holds this list to the libraries CMake links.
constexpr const char* kComponents =
    "• Qt 6 — LGPL-3.0\n"
    "• MuPDF — AGPL-3.0\n"
    "• MuJS — ISC\n"
    "• Tesseract OCR — Apache-2.0\n"
    "• Leptonica — BSD-2-Clause\n"
    "• libarchive — BSD-2-Clause\n"
    "• libzip — BSD-3-Clause\n"
    "• pugixml — MIT\n"
    "• Expat — MIT\n"
    "• libxml2 — MIT\n"
    "• Gumbo — Apache-2.0\n"
    "• PCRE2 — BSD-3-Clause\n"
    "• RapidJSON — MIT\n"
    "• GMime — LGPL-2.1\n"
    "• GLib — LGPL-2.1\n"
    "• libgsf — LGPL-2.1\n"
    "• libcurl — curl\n"
    "• utf8proc — MIT\n"
    "• HarfBuzz — MIT\n"
    "• FreeType — FTL\n"
    "• OpenJPEG — BSD-2-Clause\n"
    "• jbig2dec — AGPL-3.0\n"
    "• libjpeg — IJG\n"
    "• libpng — libpng-2.0\n"
    "• zlib — Zlib\n"
    "• GCC OpenMP runtime (libgomp) — GPL-3.0 with GCC Runtime Library Exception";

// This build reads images through Tesseract on every system, so the OCR line names it.
constexpr const char* kOcrLine = "OCR: Tesseract (Apache-2.0)";

std::string credits_template(const std::string& made_by, const std::string& author,
                             const std::string& uses, const std::string& thanks) {
    return "{app} v{version}\n\n" + made_by + "\n" + author + "\n\n" + uses + "\n\n" +
           kComponents + "\n\n" + kOcrLine + "\n\n" + thanks;
}

std::map<std::string, std::string, std::less<>> english() {
    return {
        {"language", "Language"},
        {"made_by", "Made by {brand} · {author}"},
        {"source", "Source"},
        {"output", "Output .md"},
        {"file", "File…"},
        {"folder", "Folder…"},
        {"browse", "Browse…"},
        {"url_hint", "You can also paste an https://… URL in Source."},
        {"force_ocr", "Force OCR (scanned PDF/image)"},
        {"convert", "Convert"},
        {"clear", "Clear"},
        {"donate", "Donate with PayPal"},
        {"help", "Help"},
        {"donate_menu", "Donate with PayPal…"},
        {"how_menu", "How it works…"},
        {"credits_menu", "Open-source credits…"},
        {"about_menu", "About…"},
        {"status_idle", "Select a file, folder, ZIP, or URL."},
        {"status_ready", "Source ready. Click Convert."},
        {"status_folder_ready", "Folder ready. Click Convert."},
        {"status_converting", "Converting…"},
        {"status_error", "Conversion error."},
        {"status_done_one", "Done: {path}"},
        {"status_done_many", "Done: {count} file(s) in {folder}"},
        {"pick_file", "Select file"},
        {"pick_folder", "Select folder"},
        {"pick_out_folder", "Output folder"},
        {"save_markdown", "Save Markdown"},
        {"missing_source_title", "Source missing"},
        {"missing_source_body", "Select a file/folder or paste a URL."},
        {"done_title", "Conversion complete"},
        {"done_one", "Saved:\n{path}\n\nOpen the folder?"},
        {"done_many", "Created {count} Markdown files in:\n{folder}\n\nOpen the folder?"},
        {"error", "Error"},
        {"how_title", "How it works"},
        {"about_title", "About"},
        {"credits_title", "Open-source credits"},
        {"credits_heading", "Credits and licenses"},
        {"close", "Close"},
        {"ft_supported", "Supported documents"},
        {"ft_pdf", "PDF"},
        {"ft_office", "Office / ODF"},
        {"ft_text", "Text / data"},
        {"ft_web", "Web / books / mail"},
        {"ft_images", "Images"},
        {"ft_zip", "ZIP"},
        {"ft_all", "All"},
        {"ft_markdown", "Markdown"},
        {"how_it_works",
         "How it works: choose a file, folder, ZIP, or paste a URL and click Convert. The app "
         "detects the real type from content (not only the extension). If there is text "
         "(PDF, Word, Excel, HTML, etc.), it converts it to GFM Markdown keeping headings, "
         "lists, and tables. If a PDF or image has no text layer, OCR runs automatically. "
         "Extracted images go into a *_assets/ folder with relative paths, and each .md file "
         "includes YAML front-matter (title, author, date, and source format). If a format "
         "is not recognized, you get a clear error instead of corrupted text."},
        {"welcome",
         "Welcome to {app}\n\nMade by {brand}\nAuthor: {author}\n\n{how}\n\n"
         "If you find the app useful, you can support the project with PayPal."},
        {"about_body",
         "{app} v{version}\n\nMade by {brand}\nAuthor: {author}\n\n{how}\n\n"
         "Support the project: {paypal}"},
        {"credits", credits_template("Made by {brand}", "Author: {author}",
                                     "This program uses open-source software:",
                                     "Thanks to the open-source communities.")},
        {"stop", "Stop"},
        {"status_stopped", "Conversion stopped."},
        {"language_not_saved", "The language setting could not be saved in:\n{path}\n\n{reason}"},
    };
}

std::map<std::string, std::string, std::less<>> spanish() {
    return {
        {"language", "Idioma"},
        {"made_by", "Hecho por {brand} · {author}"},
        {"source", "Origen"},
        {"output", "Salida .md"},
        {"file", "Archivo…"},
        {"folder", "Carpeta…"},
        {"browse", "Examinar…"},
        {"url_hint", "También puedes pegar una URL https://… en Origen."},
        {"force_ocr", "Forzar OCR (PDF/imagen escaneados)"},
        {"convert", "Convertir"},
        {"clear", "Limpiar"},
        {"donate", "Donar con PayPal"},
        {"help", "Ayuda"},
        {"donate_menu", "Donar con PayPal…"},
        {"how_menu", "Cómo funciona…"},
        {"credits_menu", "Créditos open source…"},
        {"about_menu", "Acerca de…"},
        {"status_idle", "Selecciona un archivo, carpeta, ZIP o URL."},
        {"status_ready", "Origen listo. Pulsa Convertir."},
        {"status_folder_ready", "Carpeta lista. Pulsa Convertir."},
        {"status_converting", "Convirtiendo…"},
        {"status_error", "Error en la conversión."},
        {"status_done_one", "Listo: {path}"},
        {"status_done_many", "Listo: {count} archivo(s) en {folder}"},
        {"pick_file", "Seleccionar archivo"},
        {"pick_folder", "Seleccionar carpeta"},
        {"pick_out_folder", "Carpeta de salida"},
        {"save_markdown", "Guardar Markdown"},
        {"missing_source_title", "Falta el origen"},
        {"missing_source_body", "Selecciona un archivo/carpeta o pega una URL."},
        {"done_title", "Conversión completada"},
        {"done_one", "Se guardó:\n{path}\n\n¿Abrir la carpeta?"},
        {"done_many", "Se generaron {count} archivos Markdown en:\n{folder}\n\n¿Abrir la carpeta?"},
        {"error", "Error"},
        {"how_title", "Cómo funciona"},
        {"about_title", "Acerca de"},
        {"credits_title", "Créditos open source"},
        {"credits_heading", "Créditos y licencias"},
        {"close", "Cerrar"},
        {"ft_supported", "Documentos soportados"},
        {"ft_pdf", "PDF"},
        {"ft_office", "Office / ODF"},
        {"ft_text", "Texto / datos"},
        {"ft_web", "Web / libros / correo"},
        {"ft_images", "Imágenes"},
        {"ft_zip", "ZIP"},
        {"ft_all", "Todos"},
        {"ft_markdown", "Markdown"},
        {"how_it_works",
         "Cómo funciona: elige un archivo, una carpeta, un ZIP o pega una URL y pulsa "
         "Convertir. La app detecta el tipo real por el contenido (no solo por la extensión). "
         "Si hay texto (PDF, Word, Excel, HTML, etc.), lo convierte a Markdown GFM "
         "conservando títulos, listas y tablas. Si es un PDF o imagen sin texto, aplica OCR "
         "automáticamente. Las imágenes extraídas se guardan en una carpeta *_assets/ con "
         "rutas relativas, y cada .md incluye front-matter YAML (título, autor, fecha y "
         "formato de origen). Si el formato no se reconoce, verás un error claro en lugar de "
         "texto corrupto."},
        {"welcome",
         "Bienvenido a {app}\n\nHecho por {brand}\nAutor: {author}\n\n{how}\n\n"
         "Si te sirve la app, puedes apoyar el proyecto con PayPal."},
        {"about_body",
         "{app} v{version}\n\nHecho por {brand}\nAutor: {author}\n\n{how}\n\n"
         "Apoya el proyecto: {paypal}"},
        {"credits", credits_template("Hecho por {brand}", "Autor: {author}",
                                     "Este programa usa software de código abierto:",
                                     "Agradecimientos a las comunidades open source.")},
        {"stop", "Detener"},
        {"status_stopped", "Conversión detenida."},
        {"language_not_saved", "No se pudo guardar la configuración de idioma en:\n{path}\n\n{reason}"},
    };
}

}  // namespace

const Catalog _STRINGS = {{"en", english()}, {"es", spanish()}};

}  // namespace tolvane::i18n
