# Runs one conformance script through the shell and compares its output with
# the expected output beside it. With COMPILED set, the script is first
# compiled to a closure stream and the stream is run instead.
set(args "")
if(EXISTS ${DIR}/${NAME}.args)
  file(STRINGS ${DIR}/${NAME}.args args)
endif()
set(target ${NAME}.nut)
if(COMPILED)
  set(target ${WORK}/${NAME}.cnut)
  execute_process(COMMAND ${SQ} -c -o ${target} ${NAME}.nut WORKING_DIRECTORY ${DIR}
                  OUTPUT_VARIABLE cout RESULT_VARIABLE crc)
  if(NOT cout STREQUAL "" OR NOT crc EQUAL 0)
    message(FATAL_ERROR "compiling ${NAME}.nut failed:\n${cout}")
  endif()
endif()
execute_process(COMMAND ${SQ} ${target} ${args} WORKING_DIRECTORY ${DIR}
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
file(READ ${DIR}/${NAME}.out expected)
# object addresses are the only text that differs between runs
string(REGEX REPLACE "0x0x[0-9a-f]+" "0xADDR" out "${out}")
string(REGEX REPLACE "0x0x[0-9a-f]+" "0xADDR" expected "${expected}")
if(NOT out STREQUAL expected)
  file(WRITE ${WORK}/${NAME}.actual "${out}")
  message(FATAL_ERROR "output of ${NAME}.nut differs from ${NAME}.out (actual output in ${WORK}/${NAME}.actual)")
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the shell exited with ${rc}")
endif()
