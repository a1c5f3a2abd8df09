# Packs PROGRAM with the packing script that ./scripts/package runs, unpacks
# the ZIP and fails unless it holds exactly the program and the user's texts
# (with Windows line ends), all in one folder.
#   cmake -DSOURCE_DIR=... -DPROGRAM=... -DWORK_DIR=... -P check_package.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -DPROGRAM=${PROGRAM} -DWORK_DIR=${WORK_DIR}/staging
          -DOUTPUT_DIR=${WORK_DIR}/dist -P "${SOURCE_DIR}/package/pack.cmake"
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "packing failed")
endif()
file(GLOB archives "${WORK_DIR}/dist/*")
list(LENGTH archives count)
if(NOT count EQUAL 1 OR NOT archives MATCHES "\\.zip$")
  message(FATAL_ERROR "expected one ZIP, found: ${archives}")
endif()

set(unpacked "${WORK_DIR}/unpacked")
file(ARCHIVE_EXTRACT INPUT "${archives}" DESTINATION "${unpacked}")
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${unpacked}" "${unpacked}/*")
list(SORT files)
set(expected Brelmo_pf-1.00/Brelmo_pf.exe Brelmo_pf-1.00/LICENSE.txt Brelmo_pf-1.00/README.txt
             Brelmo_pf-1.00/THIRD-PARTY-NOTICES.txt)
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "the ZIP holds\n  ${files}\nnot\n  ${expected}")
endif()

file(SHA256 "${PROGRAM}" built)
file(SHA256 "${unpacked}/Brelmo_pf-1.00/Brelmo_pf.exe" packed)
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
  string(REPLACE "\n" "\r\n" want "${want}")
  string(SHA256 want "${want}")
  file(SHA256 "${unpacked}/Brelmo_pf-1.00/${packed}" got)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "${packed} in the ZIP is not ${source} with CRLF line ends")
  endif()
  message(STATUS "${packed}: ${source} with CRLF line ends")
endforeach()
