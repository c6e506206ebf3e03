# build_id: seven lowercase hex characters of the source revision, regenerated on
# every build so that a new commit never ships with a stale identifier.
# TAVIK_SOURCE_REVISION gives it for sources that are not a git checkout (a
# copy or an archive of a commit; scripts/package.sh passes it too).
set(TAVIK_SOURCE_REVISION "" CACHE STRING "Source revision for VersaoLib when the sources are not a git checkout")
if(TAVIK_SOURCE_REVISION AND NOT TAVIK_SOURCE_REVISION MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]")
  message(FATAL_ERROR "TAVIK_SOURCE_REVISION must begin with seven lowercase hex digits, not '${TAVIK_SOURCE_REVISION}'")
endif()
set(TAVIK_BUILD_ID_FILE ${CMAKE_BINARY_DIR}/generated/build_id.cpp)
add_custom_target(tavik_build_id
  COMMAND ${CMAKE_COMMAND}
          -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
          -DREVISION=${TAVIK_SOURCE_REVISION}
          -DOUTPUT=${TAVIK_BUILD_ID_FILE}
          -P ${CMAKE_SOURCE_DIR}/cmake/WriteBuildId.cmake
  BYPRODUCTS ${TAVIK_BUILD_ID_FILE}
  COMMENT "Reading the source revision"
  VERBATIM)
