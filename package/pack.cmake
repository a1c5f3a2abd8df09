# Packs the Windows program for users: PROGRAM (Brelmo_pf.exe) with the user
# README, the licence and the third-party notices, in one folder of a ZIP
# written to OUTPUT_DIR; WORK_DIR is emptied and used for staging. A picture
# or other file from elsewhere added here must be named, with its licence, in
# THIRD-PARTY-NOTICES.txt.
#   cmake -DPROGRAM=... -DWORK_DIR=... -DOUTPUT_DIR=... -P pack.cmake
set(name Brelmo_pf-1.00)
foreach(variable IN ITEMS PROGRAM WORK_DIR OUTPUT_DIR)
  if(NOT ${variable})
    message(FATAL_ERROR "pack.cmake needs -D${variable}=...")
  endif()
endforeach()
get_filename_component(source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
get_filename_component(output_dir "${OUTPUT_DIR}" ABSOLUTE)
set(staging "${WORK_DIR}/${name}")

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${staging}" "${output_dir}")
file(COPY "${PROGRAM}" DESTINATION "${staging}")

# Text files get Windows line ends: Notepad before Windows 10 shows bare LF
# files as one line.
foreach(pair IN ITEMS "package/README.txt|README.txt" "LICENSE|LICENSE.txt"
                      "package/THIRD-PARTY-NOTICES.txt|THIRD-PARTY-NOTICES.txt")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  file(READ "${source_dir}/${from}" text)  # drops any CR before an LF
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${staging}/${to}" "${text}")
endforeach()

set(archive "${output_dir}/${name}.zip")
file(REMOVE "${archive}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${archive}" --format=zip "${name}"
                WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot write ${archive}")
endif()
message(STATUS "Packed ${archive}")
