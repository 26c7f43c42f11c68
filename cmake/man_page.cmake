# One manual page: help2man runs PROGRAM --help and PROGRAM --version and writes OUT. A program
# whose --help does not succeed gets no page, with a note, and the build goes on.
execute_process(COMMAND ${PROGRAM} --help RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(NOT status EQUAL 0)
  message(STATUS "No manual page for ${NAME}: `${NAME} --help` ends with status ${status}")
  return()
endif()
get_filename_component(folder ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
execute_process(COMMAND ${HELP2MAN} --no-info --name=${DESCRIPTION} --output=${OUT} ${PROGRAM}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "help2man failed on ${NAME}")
endif()
