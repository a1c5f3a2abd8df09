# Packs the program built in BINARY_DIR with ./scripts/package, unpacks the
# ZIP and fails unless it holds exactly the program, the user's texts (with
# Windows line ends, the version VERSION filled in) and the bill of
# materials, all in one folder, and SHA256SUMS beside it holds the ZIP's sum.
#   cmake -DSOURCE_DIR=... -DBINARY_DIR=... -DVERSION=... -DWORK_DIR=... -P check_package.cmake
cmake_minimum_required(VERSION 3.25)
include("${SOURCE_DIR}/cmake/version.cmake")
set(folder "Brelmo_pf-${BRELMO_VERSION_TEXT}")
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(
  COMMAND "${SOURCE_DIR}/scripts/package" --build "${BINARY_DIR}" --output "${WORK_DIR}/dist"
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "packing failed")
endif()
file(GLOB made RELATIVE "${WORK_DIR}/dist" "${WORK_DIR}/dist/*")
list(SORT made)
if(NOT made STREQUAL "${folder}.zip;SHA256SUMS")
  message(FATAL_ERROR "expected ${folder}.zip and SHA256SUMS, found: ${made}")
endif()
set(archive "${WORK_DIR}/dist/${folder}.zip")

execute_process(COMMAND sha256sum --check --strict SHA256SUMS
                WORKING_DIRECTORY "${WORK_DIR}/dist" RESULT_VARIABLE failed)
file(STRINGS "${WORK_DIR}/dist/SHA256SUMS" sums)
if(failed OR NOT sums MATCHES "^[0-9a-f]+  ${folder}\\.zip$")
  message(FATAL_ERROR "SHA256SUMS does not hold the ZIP's sum: ${sums}")
endif()

set(unpacked "${WORK_DIR}/unpacked")
file(ARCHIVE_EXTRACT INPUT "${archive}" DESTINATION "${unpacked}")
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${unpacked}" "${unpacked}/*")
list(SORT files)
set(expected ${folder}/Brelmo_pf.exe ${folder}/Brelmo_pf.spdx.json ${folder}/LICENSE.txt
             ${folder}/README.txt ${folder}/THIRD-PARTY-NOTICES.txt)
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "the ZIP holds\n  ${files}\nnot\n  ${expected}")
endif()

file(SHA256 "${BINARY_DIR}/run/Brelmo_pf.exe" built)
file(SHA256 "${unpacked}/${folder}/Brelmo_pf.exe" packed)
if(NOT packed STREQUAL built)
  message(FATAL_ERROR "the packed Brelmo_pf.exe is not the program that was built")
endif()

foreach(pair IN ITEMS "package/README.txt|README.txt" "LICENSE|LICENSE.txt"
                      "package/THIRD-PARTY-NOTICES.txt|THIRD-PARTY-NOTICES.txt")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 packed)
  # file(READ) drops the CR of a CRLF: compare the bytes through their hashes.
  file(READ "${SOURCE_DIR}/${source}" want)
  string(REPLACE "@BRELMO_VERSION_TEXT@" "${BRELMO_VERSION_TEXT}" want "${want}")
  string(REPLACE "\n" "\r\n" want "${want}")
  string(SHA256 want "${want}")
  file(SHA256 "${unpacked}/${folder}/${packed}" got)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "${packed} in the ZIP is not ${source} with CRLF line ends "
                        "and version ${BRELMO_VERSION_TEXT}")
  endif()
  message(STATUS "${packed}: ${source} with CRLF line ends")
endforeach()
file(STRINGS "${unpacked}/${folder}/README.txt" title LIMIT_COUNT 1)
if(NOT title MATCHES "^Brelmo_pf ${BRELMO_VERSION_TEXT} - ")
  message(FATAL_ERROR "the README's title does not name version ${BRELMO_VERSION_TEXT}: ${title}")
endif()
