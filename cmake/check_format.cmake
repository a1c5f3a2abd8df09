# Fails if any C++ source under SOURCE_DIR is not as clang-format leaves it.
file(GLOB_RECURSE sources
  ${SOURCE_DIR}/pixel/*.[ch]pp ${SOURCE_DIR}/host/*.[ch]pp ${SOURCE_DIR}/run/*.[ch]pp
  ${SOURCE_DIR}/text/*.[ch]pp ${SOURCE_DIR}/sim/*.[ch]pp ${SOURCE_DIR}/tests/*.[ch]pp
  ${SOURCE_DIR}/bench/*.[ch]pp
  ${SOURCE_DIR}/fuzz/*.[ch]pp)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${sources} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "clang-format would change the files above")
endif()
