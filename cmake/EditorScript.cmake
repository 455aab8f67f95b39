# zelvane_editor_script(<target> UNITS <file> <unit> [<file> <unit>...]
#                       [EMBED_FILES <file>...] [MAIN_NAME <name>])
#
# Builds the editor script into the static library <target>: the units, in
# order, joined into one source in which a line directive names each unit;
# compiled to a closure stream by `sq -c` in a working folder of its own
# (<binary dir>/<target>), which holds a copy of each EMBED_FILES file so
# that `embed` names it by its file name; compressed with zlib; and embedded
# as `editor_script_packed` with its packed size, the unpacked length and a
# zeroed buffer of that length (editor/EditorScript.cpp unpacks it).
# MAIN_NAME names the joined source, and so the main function's source; it
# defaults to the last unit's name. The target's EDITOR_SCRIPT_STREAM property
# holds the path of the compiled stream.
set(ZELVANE_EDITOR_SCRIPT_DRIVER ${CMAKE_CURRENT_LIST_DIR}/../tools/embed/EditorScript.cmake)
set(ZELVANE_EMBED_FILE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/../tools/embed/EmbedFile.cmake)

function(zelvane_editor_script target)
  cmake_parse_arguments(S "" "MAIN_NAME" "UNITS;EMBED_FILES" ${ARGN})
  list(LENGTH S_UNITS unitValues)
  math(EXPR unpaired "${unitValues} % 2")
  if(unitValues EQUAL 0 OR unpaired)
    message(FATAL_ERROR "zelvane_editor_script: UNITS takes pairs of a file and a unit name")
  endif()
  if(NOT S_MAIN_NAME)
    list(GET S_UNITS -1 S_MAIN_NAME)
  endif()
  if(S_MAIN_NAME MATCHES "[/\\]")
    message(FATAL_ERROR "zelvane_editor_script: MAIN_NAME must be a plain file name, not '${S_MAIN_NAME}'")
  endif()

  set(units)
  set(unitFiles)
  math(EXPR last "${unitValues} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR next "${i} + 1")
    list(GET S_UNITS ${i} file)
    list(GET S_UNITS ${next} unit)
    get_filename_component(file ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND units ${file} ${unit})
    list(APPEND unitFiles ${file})
  endforeach()
  set(embedFiles)
  foreach(file ${S_EMBED_FILES})
    get_filename_component(file ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND embedFiles ${file})
  endforeach()

  set(work ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(manifest ${work}/units.cmake)
  set(UNITS_VALUE "${units}")
  set(MAIN_NAME_VALUE "${S_MAIN_NAME}")
  set(EMBED_FILES_VALUE "${embedFiles}")
  file(CONFIGURE OUTPUT ${manifest} CONTENT
    "set(UNITS [==[@UNITS_VALUE@]==])\nset(MAIN_NAME [==[@MAIN_NAME_VALUE@]==])\nset(EMBED_FILES [==[@EMBED_FILES_VALUE@]==])\n"
    @ONLY)

  set(source ${work}/${target}.cpp)
  set(stream ${work}/${S_MAIN_NAME}.cnut)
  add_custom_command(
    OUTPUT ${source} ${stream}
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest} -DSQ=$<TARGET_FILE:sq> -DZPACK=$<TARGET_FILE:zelvane-zpack>
            -DWORK=${work} -DOUTPUT=${source} -DEMBED_FILE_SCRIPT=${ZELVANE_EMBED_FILE_SCRIPT}
            -P ${ZELVANE_EDITOR_SCRIPT_DRIVER}
    DEPENDS ${unitFiles} ${embedFiles} ${manifest} sq zelvane-zpack
            ${ZELVANE_EDITOR_SCRIPT_DRIVER} ${ZELVANE_EMBED_FILE_SCRIPT}
    COMMENT "Building the editor script image (${target})"
    VERBATIM)
  add_library(${target} STATIC ${source})
  set_target_properties(${target} PROPERTIES EDITOR_SCRIPT_STREAM ${stream})
endfunction()
