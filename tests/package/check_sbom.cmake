# Fails unless the bill of materials SBOM is an SPDX 2.3 document about the
# program, dated SOURCE_DATE_EPOCH, that lists as the program's parts exactly
# the libraries and objects from outside the project that the link map MAP
# records, each of them named on a line of its own in NOTICES: the bill and
# the notices speak of the same parts.
#   cmake -DSBOM=... -DMAP=... -DNOTICES=... -DSOURCE_DIR=... -DBINARY_DIR=...
#         -DSOURCE_DATE_EPOCH=... -P check_sbom.cmake
cmake_minimum_required(VERSION 3.25)
include("${SOURCE_DIR}/package/link_map.cmake")
file(READ "${SBOM}" sbom)
string(JSON spdx_version GET "${sbom}" spdxVersion)
string(JSON created GET "${sbom}" creationInfo created)
set(ENV{SOURCE_DATE_EPOCH} "${SOURCE_DATE_EPOCH}")
string(TIMESTAMP expected_created "%Y-%m-%dT%H:%M:%SZ" UTC)
if(NOT spdx_version STREQUAL "SPDX-2.3" OR NOT created STREQUAL expected_created)
  message(FATAL_ERROR "not an SPDX 2.3 document made at ${expected_created}: "
                      "${spdx_version}, ${created}")
endif()

set(listed)
string(JSON count LENGTH "${sbom}" packages)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  string(JSON purpose GET "${sbom}" packages ${index} primaryPackagePurpose)
  string(JSON name GET "${sbom}" packages ${index} name)
  if(purpose STREQUAL "LIBRARY")
    string(JSON licence GET "${sbom}" packages ${index} licenseDeclared)
    string(JSON version GET "${sbom}" packages ${index} versionInfo)
    if(licence STREQUAL "" OR licence STREQUAL "NOASSERTION" OR version STREQUAL "")
      message(FATAL_ERROR "${name} has no licence or version in the bill")
    endif()
    list(APPEND listed "${name}")
  endif()
endforeach()

brelmo_foreign_link_inputs("${MAP}" "${SOURCE_DIR}" "${BINARY_DIR}" inputs)
set(linked)
foreach(input IN LISTS inputs)
  get_filename_component(name "${input}" NAME)
  list(APPEND linked "${name}")
endforeach()
list(REMOVE_DUPLICATES linked)
list(SORT linked)
list(SORT listed)
if(NOT listed STREQUAL linked)
  message(FATAL_ERROR "the bill lists\n  ${listed}\nthe link put in\n  ${linked}")
endif()

file(READ "${NOTICES}" notices)
foreach(name IN LISTS listed)
  string(REGEX REPLACE "([][+.*?^$()|\\\\])" "\\\\\\1" pattern "${name}")
  if(NOT notices MATCHES "(^|\n)[ \t]*${pattern}([ \t\r\n]|$)")
    message(FATAL_ERROR "the bill lists ${name}, which ${NOTICES} does not name")
  endif()
endforeach()
list(LENGTH listed count)
message(STATUS "the bill and the notices name the same ${count} parts")
