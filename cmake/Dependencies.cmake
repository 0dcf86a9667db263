# Every third-party library the core links, gathered into one interface target; the
# engines' own libraries are found here too and linked by the engines alone.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
# Tesseract runs its parallel regions on OpenMP; the OCR engine only calls the runtime.
find_package(OpenMP REQUIRED COMPONENTS CXX)

pkg_check_modules(TV_PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
# minizip and libbz2 read ZIP archives; minizip's headers are named from their folder
# (<minizip/unzip.h>), so that its zip.h never stands in for another.
pkg_check_modules(TV_MINIZIP REQUIRED IMPORTED_TARGET minizip)
set_property(TARGET PkgConfig::TV_MINIZIP PROPERTY INTERFACE_INCLUDE_DIRECTORIES "")
find_library(BZIP2_LIB NAMES bz2 REQUIRED)
pkg_check_modules(TV_DEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(TV_UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
pkg_check_modules(TV_PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(TV_EXPAT REQUIRED IMPORTED_TARGET expat)
pkg_check_modules(TV_GUMBO REQUIRED IMPORTED_TARGET gumbo)
pkg_check_modules(TV_GMIME REQUIRED IMPORTED_TARGET gmime-3.0)
pkg_check_modules(TV_GSF REQUIRED IMPORTED_TARGET libgsf-1)
pkg_check_modules(TV_CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(TV_TESSERACT REQUIRED IMPORTED_TARGET tesseract)
pkg_check_modules(TV_LEPT REQUIRED IMPORTED_TARGET lept)
pkg_check_modules(TV_PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(TV_JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(TV_ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(TV_EXIF REQUIRED IMPORTED_TARGET libexif)
pkg_check_modules(TV_FRIBIDI REQUIRED IMPORTED_TARGET fribidi)
# MuPDF allocates and frees small objects by the million on every page; mimalloc
# serves them in a fraction of glibc's time. Only MuPDF's contexts use it, when the
# system has it.
find_package(mimalloc 2 CONFIG)
pkg_check_modules(TV_MUPDF_DEPS REQUIRED IMPORTED_TARGET
  harfbuzz freetype2 libopenjp2 jbig2dec libjpeg zlib gumbo)
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)

# Debian ships MuPDF as static archives only.
find_library(MUPDF_LIB NAMES libmupdf.a mupdf REQUIRED)
find_path(MUPDF_INCLUDE_DIR mupdf/fitz/version.h REQUIRED)
find_library(MUPDF_THIRD_LIB NAMES libmupdf-third.a mupdf-third REQUIRED)
find_library(MUJS_LIB NAMES mujs REQUIRED)

add_library(tolvane_deps INTERFACE)
add_library(tolvane::deps ALIAS tolvane_deps)
target_include_directories(tolvane_deps INTERFACE ${RAPIDJSON_INCLUDE_DIR})
target_compile_definitions(tolvane_deps INTERFACE RAPIDJSON_HAS_STDSTRING=1)
set(_tv_shared_deps PkgConfig::TV_PCRE2 PkgConfig::TV_MINIZIP ${BZIP2_LIB} PkgConfig::TV_DEFLATE
  PkgConfig::TV_UTF8PROC PkgConfig::TV_PUGIXML PkgConfig::TV_EXPAT PkgConfig::TV_GUMBO PkgConfig::TV_ZLIB
  PkgConfig::TV_FRIBIDI)
# The same libraries' archives, in the same order.
set(_tv_archives pcre2-8 minizip bz2 deflate utf8proc pugixml expat gumbo z fribidi)
# A program whose TOLVANE_STATIC_DEPS property is set (the command line) links the
# archives of these small libraries where the system has them: each shared object
# costs every run its mapping and relocation, and scripts call the command once per
# file. The rest (the window, the Python module, the engines, the tests) links the
# shared ones: Debian builds its archives for programs, not for shared objects.
foreach(_shared _lib IN ZIP_LISTS _tv_shared_deps _tv_archives)
  string(MAKE_C_IDENTIFIER "TV_STATIC_${_lib}" _var)
  find_library(${_var} NAMES lib${_lib}.a)
  if(${_var})
    target_link_libraries(tolvane_deps INTERFACE
      "$<IF:$<BOOL:$<TARGET_PROPERTY:TOLVANE_STATIC_DEPS>>,${${_var}},${_shared}>")
  else()
    target_link_libraries(tolvane_deps INTERFACE ${_shared})
  endif()
endforeach()
target_link_libraries(tolvane_deps INTERFACE Threads::Threads m ${CMAKE_DL_LIBS})

# MuPDF with the libraries it calls, for the PDF engine.
add_library(tolvane_mupdf INTERFACE)
target_link_libraries(tolvane_mupdf INTERFACE ${MUPDF_LIB} ${MUPDF_THIRD_LIB} ${MUJS_LIB}
  PkgConfig::TV_MUPDF_DEPS)
# MuPDF's FreeType lock guards each context's own fonts, and also two process-wide
# variables: the context through which the OpenJPEG and HarfBuzz built into MuPDF
# allocate (Debian's MuPDF uses the system's, which allocate on their own). Linked from
# the archives of the MuPDF read for this (1.21), the entry points of that glue are
# routed through the engine, which lets one thread in at a time; then each context keeps
# a FreeType lock of its own, and page threads no longer queue on one lock for every
# character. Elsewhere the FreeType lock stays one for the whole process.
file(STRINGS ${MUPDF_INCLUDE_DIR}/mupdf/fitz/version.h _tv_mupdf_version
  REGEX "^#define FZ_VERSION \"[0-9.]+\"")
string(REGEX MATCH "[0-9]+\\.[0-9]+" _tv_mupdf_version "${_tv_mupdf_version}")
if(MUPDF_LIB MATCHES "\\.a$" AND _tv_mupdf_version STREQUAL "1.21"
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT APPLE AND NOT WIN32)
  target_compile_definitions(tolvane_mupdf INTERFACE TOLVANE_MUPDF_GLUE_WRAPPED)
  target_link_options(tolvane_mupdf INTERFACE
    "LINKER:--wrap=fz_load_jpx,--wrap=fz_load_jpx_info,--wrap=fz_hb_lock,--wrap=fz_hb_unlock")
endif()
