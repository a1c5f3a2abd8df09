# Fails unless NOTICES names, on a line of its own, every static library and
# object file from outside this project that went into the program, as the
# linker's map MAP records them (see package/link_map.cmake).
#   cmake -DMAP=... -DNOTICES=... -DSOURCE_DIR=... -DBINARY_DIR=... -P check_notices.cmake
cmake_minimum_required(VERSION 3.25)
include("${SOURCE_DIR}/package/link_map.cmake")
brelmo_foreign_link_inputs("${MAP}" "${SOURCE_DIR}" "${BINARY_DIR}" inputs)
set(foreign)
foreach(input IN LISTS inputs)
  get_filename_component(name "${input}" NAME)
  list(APPEND foreign "${name}")
endforeach()
list(REMOVE_DUPLICATES foreign)

file(READ "${NOTICES}" notices)
set(unnamed)
foreach(name IN LISTS foreign)
  string(REGEX REPLACE "([][+.*?^$()|\\\\])" "\\\\\\1" pattern "${name}")
  if(notices MATCHES "(^|\n)[ \t]*${pattern}([ \t\r\n]|$)")
    message(STATUS "named: ${name}")
  else()
    message(STATUS "not named: ${name}")
    list(APPEND unnamed "${name}")
  endif()
endforeach()
if(unnamed)
  list(JOIN unnamed ", " unnamed)
  message(FATAL_ERROR "the program contains ${unnamed}, which ${NOTICES} does not name "
                      "on a line of its own: add each with its licence and notice")
endif()
