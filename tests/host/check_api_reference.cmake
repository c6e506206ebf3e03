# Runs Doxygen on the API reference's configuration (DOXYFILE) into SCRATCH:
# it must write no warning (the configuration makes each one fail the run)
# and produce exactly the files of the reference the build made (BUILT),
# byte for byte, so the output depends on nothing but the header.
file(READ ${DOXYFILE} config)
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
# A later assignment wins: the same configuration, another output folder.
file(WRITE ${SCRATCH}/Doxyfile "${config}\nOUTPUT_DIRECTORY = ${SCRATCH}\n")
execute_process(COMMAND ${DOXYGEN} ${SCRATCH}/Doxyfile
  WORKING_DIRECTORY ${SCRATCH} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "doxygen failed (${rc}) or warned:\n${err}${out}")
endif()

file(GLOB_RECURSE again RELATIVE ${SCRATCH}/html ${SCRATCH}/html/*)
file(GLOB_RECURSE built RELATIVE ${BUILT} ${BUILT}/*)
list(SORT again)
list(SORT built)
if(NOT again STREQUAL built)
  message(FATAL_ERROR "a second run writes other files.\nagain: ${again}\nbuilt: ${built}")
endif()
foreach(page IN LISTS built)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${BUILT}/${page} ${SCRATCH}/html/${page} RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "${page} differs between two runs of doxygen")
  endif()
endforeach()
list(LENGTH built count)
message(STATUS "the API reference builds warning-free, the same ${count} files at every run")
