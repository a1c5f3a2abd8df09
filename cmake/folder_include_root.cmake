# Each library exposes only its own folder. Includes name the folder
# ("host/plane.hpp"), so the repository root cannot be an include directory:
# it would let any library include any other. Instead each folder gets an
# include root in the build tree holding just a link to that folder, and a
# library that does not link another cannot find its headers.
function(brelmo_expose_folder target folder)
  set(root ${CMAKE_BINARY_DIR}/include/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${root}>)
  else()
    target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}>)
  endif()
endfunction()
