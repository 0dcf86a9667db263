// The engines whose libraries many conversions never need (PDF, OCR, web downloads,
// mail) live in shared objects of their own, loaded the first time a conversion needs
// one, so that a run on a text file does not pay for loading them and their libraries.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace tolvane {

// Each engine's shared object exports this function; it answers the engine, which
// lives as long as the process.
#define TOLVANE_PLUGIN_ENTRY tolvane_plugin_entry_1
#define TOLVANE_PLUGIN_ENTRY_NAME "tolvane_plugin_entry_1"
#ifdef _WIN32
#define TOLVANE_PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#define TOLVANE_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

struct PluginInfo {
    const char* name;     // the file's stem: "tolvane_ocr" is libtolvane_ocr.so
    const char* feature;  // what the user loses without it, as the subject of a sentence
};

inline constexpr PluginInfo OCR_PLUGIN{"tolvane_ocr", "El reconocimiento de texto (OCR)"};
inline constexpr PluginInfo WEB_PLUGIN{"tolvane_web", "La descarga de páginas web"};
inline constexpr PluginInfo MAIL_PLUGIN{"tolvane_mail", "La lectura de mensajes de correo"};
inline constexpr PluginInfo PDF_PLUGIN{"tolvane_pdf", "La lectura de documentos PDF"};

// The folders searched for an engine's file, in order: the one that holds this code
// (the program or the Python module), the installed library folder seen from there, the
// build tree for a program inside it, and the installed library folder by its absolute
// name.
std::vector<std::filesystem::path> plugin_folders();
// The file name of an engine's shared object on this system.
std::string plugin_file_name(const PluginInfo& plugin);

// The engine's entry, loaded on the first call; fails with a runtime error naming the
// feature when its file is missing or cannot be loaded.
void* load_plugin(const PluginInfo& plugin);
// Whether the engine was loaded already (nothing is loaded to answer).
bool plugin_loaded(const PluginInfo& plugin);

}  // namespace tolvane
