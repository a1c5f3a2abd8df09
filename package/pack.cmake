# Packs the Windows program for users: PROGRAM (Brelmo_pf.exe, signed or not)
# with the user README, the licence, the third-party notices and the bill of
# materials (made from the link map MAP of the build tree BINARY_DIR), in one
# folder of a ZIP; writes the ZIP and SHA256SUMS to OUTPUT_DIR. WORK_DIR is
# emptied and used for staging. The README and the notices are configured
# with the version (@BRELMO_VERSION_TEXT@). A picture or other file from
# elsewhere added here must be named, with its licence, in
# THIRD-PARTY-NOTICES.txt.
#
# The same inputs give the same bytes: every time stamp is SOURCE_DATE_EPOCH
# (seconds since 1970), and the ZIP's names, order and permissions are fixed.
#   cmake -DPROGRAM=... -DMAP=... -DBINARY_DIR=... -DVERSION=... -DCOMMIT=...
#         -DSOURCE_DATE_EPOCH=... -DWORK_DIR=... -DOUTPUT_DIR=... -P pack.cmake
cmake_minimum_required(VERSION 3.25)
foreach(variable IN ITEMS PROGRAM MAP BINARY_DIR VERSION COMMIT SOURCE_DATE_EPOCH WORK_DIR
                          OUTPUT_DIR)
  if("${${variable}}" STREQUAL "")
    message(FATAL_ERROR "pack.cmake needs -D${variable}=...")
  endif()
endforeach()
if(NOT SOURCE_DATE_EPOCH MATCHES "^[0-9]+$" OR SOURCE_DATE_EPOCH LESS 315532800)
  # ZIP times start in 1980.
  message(FATAL_ERROR "SOURCE_DATE_EPOCH '${SOURCE_DATE_EPOCH}' is not a time after 1980")
endif()
set(ENV{SOURCE_DATE_EPOCH} "${SOURCE_DATE_EPOCH}")  # string(TIMESTAMP) reads it
get_filename_component(source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
get_filename_component(output_dir "${OUTPUT_DIR}" ABSOLUTE)
get_filename_component(work_dir "${WORK_DIR}" ABSOLUTE)
include("${source_dir}/cmake/version.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/sbom.cmake")
set(name "Brelmo_pf-${BRELMO_VERSION_TEXT}")
set(staging "${work_dir}/${name}")

file(REMOVE_RECURSE "${work_dir}")
file(MAKE_DIRECTORY "${staging}")
file(COPY_FILE "${PROGRAM}" "${staging}/Brelmo_pf.exe")

# Text files get Windows line ends: Notepad before Windows 10 shows bare LF
# files as one line.
foreach(pair IN ITEMS "package/README.txt|README.txt" "LICENSE|LICENSE.txt"
                      "package/THIRD-PARTY-NOTICES.txt|THIRD-PARTY-NOTICES.txt")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  file(READ "${source_dir}/${from}" text)  # drops any CR before an LF
  string(CONFIGURE "${text}" text @ONLY)
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${staging}/${to}" "${text}")
endforeach()

brelmo_write_sbom("${staging}/Brelmo_pf.spdx.json" "${staging}/Brelmo_pf.exe" "${MAP}"
                  "${source_dir}" "${BINARY_DIR}" "${VERSION}" "${COMMIT}")

file(GLOB members RELATIVE "${work_dir}" "${staging}/*")
list(SORT members)
foreach(member IN LISTS members)
  set(permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  if(member MATCHES "\\.exe$")
    list(APPEND permissions OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
  endif()
  file(CHMOD "${work_dir}/${member}" PERMISSIONS ${permissions})
endforeach()
execute_process(COMMAND touch -d "@${SOURCE_DATE_EPOCH}" ${members}
                WORKING_DIRECTORY "${work_dir}" COMMAND_ERROR_IS_FATAL ANY)

# zip writes local DOS times: in UTC they are the same everywhere. -X leaves
# out the owner and the extra time fields, -D the folder entry.
set(archive "${name}.zip")
execute_process(COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC0 zip -X -D -9 -q "${archive}" ${members}
                WORKING_DIRECTORY "${work_dir}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot write ${archive} (is zip installed?)")
endif()
file(SHA256 "${work_dir}/${archive}" sha256)
file(WRITE "${work_dir}/SHA256SUMS" "${sha256}  ${archive}\n")

# Only a whole package reaches the output folder.
file(MAKE_DIRECTORY "${output_dir}")
foreach(made IN ITEMS "${archive}" SHA256SUMS)
  file(COPY_FILE "${work_dir}/${made}" "${output_dir}/${made}")
endforeach()
message(STATUS "Packed ${output_dir}/${archive}")
