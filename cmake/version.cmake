# The forms in which the product shows its version, all made from one
# four-part number VERSION (the project's): BRELMO_VERSION_COMMAS for the
# version resource ("1,0,0,0") and BRELMO_VERSION_TEXT, the text users see:
# major, a point, then minor and patch run together ("1.00" for 1.0.0).
#   set(VERSION ...) then include(version.cmake)
string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)(\\.([0-9]+))?$" parsed "${VERSION}")
if(NOT parsed)
  message(FATAL_ERROR "version '${VERSION}' is not MAJOR.MINOR.PATCH[.TWEAK]")
endif()
set(tweak "${CMAKE_MATCH_5}")
if(tweak STREQUAL "")
  set(tweak 0)
endif()
set(BRELMO_VERSION_COMMAS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},${tweak}")
set(BRELMO_VERSION_TEXT "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}${CMAKE_MATCH_3}")
