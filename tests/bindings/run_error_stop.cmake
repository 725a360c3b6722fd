# Assembles a program that stops on an error and runs it with qbxrun (the
# installed binding modules, no QBXLDPATH): it must end with status 1 and the
# error on standard error, and nothing else there (no sanitizer report from
# the libraries' end in the exit handlers).
# Variables: QBXASM, QBXRUN, SOURCE, WORK, ERROR (the error number expected).
get_filename_component(name ${SOURCE} NAME_WE)
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${QBXASM} -o ${WORK}/${name}.42m ${SOURCE} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "qbxasm failed (${rc}): ${err}")
endif()
unset(ENV{QBXLDPATH})
execute_process(COMMAND ${QBXRUN} ${WORK}/${name}.42m WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err MATCHES "^Error number ${ERROR}\\.\n" OR err MATCHES "Sanitizer")
  message(FATAL_ERROR "expected status 1 and error ${ERROR} only; got ${rc}:\n${out}\n${err}")
endif()
