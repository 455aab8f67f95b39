# Builds the editor script image; cmake/EditorScript.cmake runs it as
#   cmake -DMANIFEST=<units.cmake> -DSQ=<sq> -DZPACK=<zpack> -DWORK=<folder>
#         -DOUTPUT=<file.cpp> -DEMBED_FILE_SCRIPT=<EmbedFile.cmake> -P EditorScript.cmake
# MANIFEST sets UNITS (file, unit name, file, unit name, ...), MAIN_NAME and
# EMBED_FILES.
foreach(var MANIFEST SQ ZPACK WORK OUTPUT EMBED_FILE_SCRIPT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "EditorScript.cmake: ${var} is not set")
  endif()
endforeach()
include(${MANIFEST})

file(MAKE_DIRECTORY ${WORK})
foreach(file ${EMBED_FILES})
  file(COPY ${file} DESTINATION ${WORK})
endforeach()

# One source: each unit after a line directive that names it, so that its
# functions and errors carry the unit's name and its own line numbers.
set(joined "")
list(LENGTH UNITS unitValues)
math(EXPR last "${unitValues} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR next "${i} + 1")
  list(GET UNITS ${i} file)
  list(GET UNITS ${next} unit)
  file(READ ${file} text)
  if(NOT text MATCHES "\n$")
    string(APPEND text "\n")
  endif()
  string(APPEND joined "#line 1 \"${unit}\"\n${text}")
endforeach()
file(WRITE ${WORK}/${MAIN_NAME} "${joined}")

# The shell reports a compile error on its output and still ends with status
# 0, so only a stream written afresh counts.
set(stream ${WORK}/${MAIN_NAME}.cnut)
file(REMOVE ${stream})
execute_process(COMMAND ${SQ} -c -o ${MAIN_NAME}.cnut ${MAIN_NAME}
                WORKING_DIRECTORY ${WORK} OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT EXISTS ${stream})
  message(FATAL_ERROR "The editor script does not compile:\n${said}")
endif()
file(SIZE ${stream} unpackedLength)

execute_process(COMMAND ${ZPACK} ${stream} ${stream}.z RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Compressing the editor script failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -DINPUT=${stream}.z -DOUTPUT=${WORK}/packed.cpp -DSYMBOL=editor_script_packed
                        -P ${EMBED_FILE_SCRIPT}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Embedding the editor script failed")
endif()

file(READ ${WORK}/packed.cpp packed)
file(WRITE ${OUTPUT}.tmp
  "${packed}"
  "extern const unsigned int editor_script_unpacked_size;\n"
  "extern unsigned char editor_script_buffer[];\n"
  "const unsigned int editor_script_unpacked_size = ${unpackedLength};\n"
  "alignas(16) unsigned char editor_script_buffer[${unpackedLength}];\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
