# The project's licence and the components it links, from packaging/components.txt:
# the credits text compiled into the programs and the machine-readable Debian
# copyright file come from the same lines, so they cannot drift apart.
set(TOLVANE_SOURCE_URL "https://tolvane.invalid/source" CACHE STRING
  "Where the corresponding source of this build can be had (shown in About and the manuals)")

file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/components.txt component_lines ENCODING UTF-8
  REGEX "^[^#].*\\|")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/components.txt)
set(credit_lines "")
set(copyright_lines "")
foreach(line IN LISTS component_lines)
  string(REPLACE "|" ";" fields "${line}")
  list(GET fields 0 name)
  list(GET fields 1 licence)
  list(APPEND credit_lines "\"• ${name} — ${licence}\"")
  string(APPEND copyright_lines "\n ${name}: ${licence}")
endforeach()
list(JOIN credit_lines " \"\\n\"\n    " TOLVANE_COMPONENT_CREDITS)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/i18n/components.inc
  CONTENT "// Made by CMake from packaging/components.txt: one credits line a component.\nconstexpr const char* COMPONENTS =\n    ${TOLVANE_COMPONENT_CREDITS};\n"
  @ONLY)

# DEP-5 wants the licence text indented by one blank, with "." for empty lines.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence_text)
string(REGEX REPLACE "\n+$" "" licence_text "${licence_text}")
string(REPLACE "\n" "\n " licence_text "\n${licence_text}")
string(REPLACE "\n \n" "\n .\n" licence_text "${licence_text}")
string(REPLACE "\n \n" "\n .\n" licence_text "${licence_text}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: tolvane
Upstream-Contact: tolvane developers <dev@tolvane.invalid>
Source: ${TOLVANE_SOURCE_URL}

Files: *
Copyright: 2026 Brenvik Technology
License: AGPL-3+
Comment: The programs link these libraries, each under its own licence:${copyright_lines}

License: AGPL-3+${licence_text}
" @ONLY)
