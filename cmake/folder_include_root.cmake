# Each library exposes only its own folder. Includes name the folder
# ("host/plane.hpp"), so the repository root cannot be an include directory:
# it would let any library include any other. Instead each folder gets an
# include root in the build tree holding just a link to that folder, and a
# library that does not link another cannot find its headers.
function(brelmo_expose_folder target folder)
  set(root ${CMAKE_BINARY_DIR}/include/${folder})
  set(link ${root}/${folder})
  # A nested folder ("sim/files") needs the folders above its link.
  cmake_path(GET link PARENT_PATH link_parent)
  file(MAKE_DIRECTORY ${link_parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${link} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${root}>)
  else()
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
  endif()
endfunction()
