# The linker's version script for the shared library, made from the public
# header's declarations: only those names leave libtaviksat.so (Windows
# exports the same list through a .def, cmake/toolchains/WindowsLibrary.cmake).
# Sets TAVIK_EXPORT_MAP to the generated file; a change of the header
# configures again.
set(HEADER ${PROJECT_SOURCE_DIR}/include/taviksat/taviksat.h)
include(${CMAKE_CURRENT_LIST_DIR}/DeclaredExports.cmake)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${HEADER})

list(JOIN declared ";\n    " _globals)
set(TAVIK_EXPORT_MAP ${CMAKE_BINARY_DIR}/generated/exports.map)
# Rewritten only when the names change, so a configure relinks nothing.
file(CONFIGURE OUTPUT ${TAVIK_EXPORT_MAP} CONTENT "{\n  global:\n    ${_globals};\n  local: *;\n};\n")
