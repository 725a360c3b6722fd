# Assembles a program, runs it with qbxrun and compares its output with a
# golden file. QBXLDPATH is removed: the binding modules are the installed ones
# of QBXRUN's installation (<QBXDIR>/lib).
# Variables: QBXASM, QBXRUN, SOURCE, GOLDEN, WORK; optional FILES (copied
# into WORK first) and PROFILE (a profile file in WORK, given as QBXPROFILE).
get_filename_component(name ${SOURCE} NAME_WE)
file(MAKE_DIRECTORY ${WORK})
foreach(f ${FILES})
  file(COPY ${f} DESTINATION ${WORK})
endforeach()
if(PROFILE)
  set(ENV{QBXPROFILE} ${WORK}/${PROFILE})
endif()
execute_process(COMMAND ${QBXASM} -o ${WORK}/${name}.42m ${SOURCE} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "qbxasm failed (${rc}): ${err}")
endif()
unset(ENV{QBXLDPATH})
execute_process(COMMAND ${QBXRUN} ${WORK}/${name}.42m WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
  message(FATAL_ERROR "qbxrun failed (${rc}):\n${out}\n${err}")
endif()
file(READ ${GOLDEN} expected)
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "output differs from ${GOLDEN}:\n--- got\n${out}--- expected\n${expected}")
endif()
