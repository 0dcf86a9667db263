# What `cmake --install` puts on a machine, and the Debian package made from it.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set_target_properties(tolvane_core PROPERTIES EXPORT_NAME core)
target_include_directories(tolvane_core PUBLIC
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/tolvane>)
# The third-party libraries are found again on the caller's machine, by the same file.
install(FILES cmake/Dependencies.cmake RENAME tolvaneDependencies.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tolvane COMPONENT dev)

install(TARGETS tolvane-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
if(TARGET tolvane)
  install(TARGETS tolvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
endif()

# The core library for programs of its own: headers keep their folders, so callers
# include "core/converter.h" exactly as our own sources do.
install(TARGETS tolvane_core EXPORT tolvaneTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(DIRECTORY src/core DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tolvane COMPONENT dev
  FILES_MATCHING PATTERN "*.h")
set(TOLVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tolvane)
install(EXPORT tolvaneTargets NAMESPACE tolvane:: DESTINATION ${TOLVANE_CMAKE_DIR}
  COMPONENT dev)
configure_package_config_file(packaging/tolvaneConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/tolvaneConfig.cmake INSTALL_DESTINATION ${TOLVANE_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/tolvaneConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tolvaneConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/tolvaneConfigVersion.cmake
  DESTINATION ${TOLVANE_CMAKE_DIR} COMPONENT dev)
# pkg-config users get the static library's whole link line, flattened from the same
# targets the build links.
get_target_property(_tv_deps tolvane_deps INTERFACE_LINK_LIBRARIES)
set(TOLVANE_PC_LIBS "")
set(TOLVANE_PC_CFLAGS "-DRAPIDJSON_HAS_STDSTRING=1 -DTOLVANE_VERSION=\\\"${PROJECT_VERSION}\\\"")
foreach(_dep IN LISTS _tv_deps)
  if(_dep MATCHES "^PkgConfig::(.+)$")
    list(APPEND TOLVANE_PC_LIBS ${${CMAKE_MATCH_1}_LINK_LIBRARIES})
    foreach(_dir IN LISTS ${CMAKE_MATCH_1}_INCLUDE_DIRS)
      string(APPEND TOLVANE_PC_CFLAGS " -I${_dir}")
    endforeach()
  elseif(_dep STREQUAL "Threads::Threads")
    list(APPEND TOLVANE_PC_LIBS -pthread)
  elseif(IS_ABSOLUTE "${_dep}")
    list(APPEND TOLVANE_PC_LIBS ${_dep})
  else()
    list(APPEND TOLVANE_PC_LIBS -l${_dep})
  endif()
endforeach()
string(APPEND TOLVANE_PC_CFLAGS " -I${RAPIDJSON_INCLUDE_DIR}")
list(REMOVE_DUPLICATES TOLVANE_PC_LIBS)
list(JOIN TOLVANE_PC_LIBS " " TOLVANE_PC_LIBS)
configure_file(packaging/tolvane.pc.in ${CMAKE_CURRENT_BINARY_DIR}/tolvane.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tolvane.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# Desktop integration: menu entry, icons, manual pages, shell completion.
install(FILES packaging/tolvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
  COMPONENT runtime)
install(FILES packaging/icons/tolvane.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT runtime)
install(FILES packaging/icons/tolvane-256.png RENAME tolvane.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps COMPONENT runtime)
# The manuals name the address of the source, which a build may set.
foreach(page tolvane-cli.1 tolvane.1)
  configure_file(docs/man/${page} ${CMAKE_CURRENT_BINARY_DIR}/man/${page} @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT runtime)
endforeach()
# The licence and the linked components, where Debian looks for them.
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
install(FILES packaging/completion/tolvane-cli.bash RENAME tolvane-cli
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT runtime)
install(FILES packaging/completion/_tolvane-cli
  DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT runtime)

# The Debian package holds the programs and the desktop files; OCR needs the engine's
# language data at run time, which no linked library names.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvane)
set(CPACK_PACKAGE_VENDOR "tolvane")
set(CPACK_PACKAGE_CONTACT "tolvane developers <dev@tolvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Converts documents into GitHub-Flavored Markdown")
set(CPACK_PACKAGE_DESCRIPTION
  "tolvane turns PDF, Word, PowerPoint, Excel, OpenDocument, RTF, HTML, EPUB, mail,
CSV, JSON and scanned images into GitHub-Flavored Markdown with YAML front matter,
from a bilingual (English/Spanish) window or the tolvane-cli command.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "tesseract-ocr-spa | tesseract-ocr-eng, tesseract-ocr-osd")
# mimalloc speeds the PDF engine up when present; it is opened, not linked.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, libmimalloc2.0")
# Pages in other scripts are read with their own data once it is installed.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "tesseract-ocr-chi-sim, tesseract-ocr-chi-tra, tesseract-ocr-jpn, \
tesseract-ocr-kor, tesseract-ocr-ara, tesseract-ocr-rus, tesseract-ocr-ukr, tesseract-ocr-ell, tesseract-ocr-heb, \
tesseract-ocr-hin, tesseract-ocr-tha")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL runtime)
include(CPack)
