# The engines whose libraries many conversions never need (PDF, OCR, web downloads,
# mail), each in a shared object of its own that the core loads the first time a
# conversion needs it, so that the programs start without their libraries. Each engine
# is a static library too, which the tests of its internals link directly.
include(GNUInstallDirs)

set(TOLVANE_PLUGIN_BUILD_DIR ${PROJECT_BINARY_DIR})
set(TOLVANE_PLUGIN_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/tolvane)
# Seen from the installed programs, so that a tree installed under any prefix (or
# unpacked from the Debian package) finds its engines without being told.
file(RELATIVE_PATH _tv_plugins_from_bin ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
  ${CMAKE_INSTALL_PREFIX}/${TOLVANE_PLUGIN_INSTALL_DIR})
set_property(SOURCE src/core/plugins.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  TOLVANE_PLUGIN_PREFIX="${CMAKE_SHARED_MODULE_PREFIX}"
  TOLVANE_PLUGIN_SUFFIX="${CMAKE_SHARED_MODULE_SUFFIX}"
  TOLVANE_PLUGIN_DIR_FROM_PROGRAM="${_tv_plugins_from_bin}"
  TOLVANE_PLUGIN_BUILD_DIR="${TOLVANE_PLUGIN_BUILD_DIR}"
  TOLVANE_PLUGIN_INSTALL_DIR="${CMAKE_INSTALL_FULL_LIBDIR}/tolvane")

set(TOLVANE_PLUGINS "")
function(tolvane_engine name)
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/engines/${name}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/plugin\\.cpp$")
  add_library(tolvane_${name}_engine STATIC ${sources})
  set_target_properties(tolvane_${name}_engine PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_compile_options(tolvane_${name}_engine PRIVATE ${TOLVANE_WARNINGS})
  target_link_libraries(tolvane_${name}_engine PUBLIC tolvane_core ${ARGN})

  add_library(tolvane_${name} MODULE ${PROJECT_SOURCE_DIR}/src/engines/${name}/plugin.cpp)
  target_compile_options(tolvane_${name} PRIVATE ${TOLVANE_WARNINGS})
  target_link_libraries(tolvane_${name} PRIVATE tolvane_${name}_engine)
  set_target_properties(tolvane_${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${TOLVANE_PLUGIN_BUILD_DIR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # Only the libraries the engine calls become its dependencies, and the core's helpers
  # it carries stay its own: the entry is all it exports.
  target_link_options(tolvane_${name} PRIVATE LINKER:--as-needed LINKER:--exclude-libs,ALL)
  install(TARGETS tolvane_${name} LIBRARY DESTINATION ${TOLVANE_PLUGIN_INSTALL_DIR} COMPONENT runtime)
  set(TOLVANE_PLUGINS ${TOLVANE_PLUGINS} tolvane_${name} PARENT_SCOPE)
endfunction()

tolvane_engine(pdf tolvane_mupdf PkgConfig::TV_PNG)
# mimalloc is opened when the PDF engine first makes a context, not linked: its library
# answers for malloc and operator new too, and linked into the engine it would serve
# them to the engine's own code in a process whose global scope lacks libstdc++ (the
# Python interpreter), whose strings the core then frees with the C library.
if(TARGET mimalloc)
  target_compile_definitions(tolvane_pdf_engine PRIVATE
    TOLVANE_MIMALLOC_LIBRARY="$<TARGET_SONAME_FILE_NAME:mimalloc>")
endif()
tolvane_engine(ocr PkgConfig::TV_TESSERACT PkgConfig::TV_LEPT PkgConfig::TV_EXIF PkgConfig::TV_PNG
  PkgConfig::TV_JPEG ${OpenMP_CXX_LIBRARIES})
tolvane_engine(web PkgConfig::TV_CURL)
tolvane_engine(mail PkgConfig::TV_GMIME PkgConfig::TV_GSF)
