# Sets `declared` to the sorted names of the functions the public header
# declares (HEADER). Each declaration is one line beginning with TAVIK_API;
# its full text (its parameters may continue on the next lines) is read
# again below, and the configure step fails unless both readings find the
# same functions, so a declaration written another way is never missed.
file(STRINGS ${HEADER} _lines REGEX "^TAVIK_API .* TAVIK_CALL [A-Za-z_]+\\(")
set(declared "")
foreach(_line IN LISTS _lines)
  string(REGEX MATCH "TAVIK_CALL ([A-Za-z_]+)\\(" _ "${_line}")
  list(APPEND declared ${CMAKE_MATCH_1})
endforeach()
list(SORT declared)
if(NOT declared)
  message(FATAL_ERROR "${HEADER} declares no export")
endif()

# Sets `declared_stdcall` to the same names as 32-bit __stdcall decorates
# them, "ConsultarSAT@4": the name, "@" and the bytes of its parameters (each
# an int or a pointer, 4 bytes on x86), sorted like `declared`.
file(READ ${HEADER} _text)
string(REGEX MATCHALL "\nTAVIK_API [^;]* TAVIK_CALL [A-Za-z_]+\\([^)]*\\)" _declarations "${_text}")
set(declared_stdcall "")
set(_full_names "")
foreach(_declaration IN LISTS _declarations)
  string(REGEX MATCH "TAVIK_CALL ([A-Za-z_]+)\\(([^)]*)\\)" _ "${_declaration}")
  set(_name ${CMAKE_MATCH_1})
  string(REGEX REPLACE "[ \t\r\n]+" " " _parameters "${CMAKE_MATCH_2}")
  string(STRIP "${_parameters}" _parameters)
  set(_bytes 0)
  if(NOT _parameters STREQUAL "void")
    string(REPLACE "," ";" _parameters "${_parameters}")
    foreach(_parameter IN LISTS _parameters)
      if(NOT _parameter MATCHES "^ *(int|const char\\*) *[A-Za-z_0-9]*$")
        message(FATAL_ERROR "${_name}: parameter '${_parameter}' is neither int nor const char*")
      endif()
      math(EXPR _bytes "${_bytes} + 4")
    endforeach()
  endif()
  list(APPEND declared_stdcall "${_name}@${_bytes}")
  list(APPEND _full_names ${_name})
endforeach()
list(SORT declared_stdcall)
list(SORT _full_names)
if(NOT _full_names STREQUAL declared)
  message(FATAL_ERROR "${HEADER}: the declaration lines name ${declared},\n"
                      "the full declarations ${_full_names}")
endif()
