# Reads a GNU linker map and lists the static libraries and object files from
# outside this project that went into the program: archives that gave
# members, and objects loaded whole (the start-up code). Inputs given by
# relative path or lying in SOURCE_DIR or BINARY_DIR are the project's own.
# Shared by the notices check and the bill of materials, so both speak of the
# same parts.
#   brelmo_foreign_link_inputs(MAP SOURCE_DIR BINARY_DIR OUT)
# OUT receives the absolute paths, each once, in the order the map first
# names them; a map that names none is an error.
function(brelmo_foreign_link_inputs map source_dir binary_dir out)
  file(STRINGS "${map}" lines)
  set(inputs)
  set(in_members FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^Archive member included")
      set(in_members TRUE)
    elseif(line MATCHES "^(Allocating common|Discarded input|Memory Configuration|Linker script)")
      set(in_members FALSE)
    elseif(in_members AND line MATCHES "^([^ (][^(]*)\\([^)]*\\)")
      list(APPEND inputs "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^LOAD (.*)$")
      set(loaded "${CMAKE_MATCH_1}")
      if(NOT loaded MATCHES "\\.a$")  # an archive counts by the members it gave
        list(APPEND inputs "${loaded}")
      endif()
    endif()
  endforeach()

  set(foreign)
  foreach(input IN LISTS inputs)
    if(NOT IS_ABSOLUTE "${input}")
      continue()
    endif()
    get_filename_component(input "${input}" ABSOLUTE)
    string(FIND "${input}/" "${source_dir}/" in_source)
    string(FIND "${input}/" "${binary_dir}/" in_binary)
    if(NOT in_source EQUAL 0 AND NOT in_binary EQUAL 0)
      list(APPEND foreign "${input}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES foreign)
  if(NOT foreign)
    message(FATAL_ERROR "${map} records no library from outside the project: not a link map?")
  endif()
  set(${out} "${foreign}" PARENT_SCOPE)
endfunction()
