# The plug-in library links every subsystem library that exists, whole, so
# that each subsystem's exported entry points end up in the shared object.
set(ZELVANE_PLUGIN_PARTS toolkit script editor editor_entry vst3_adapter vst2_adapter au_adapter sample_module)
# The editor's graphics layer calls the interpreter: it joins only with it.
if(NOT TARGET script)
  list(REMOVE_ITEM ZELVANE_PLUGIN_PARTS editor editor_entry)
endif()
set(ZELVANE_PLUGIN_MAP ${CMAKE_CURRENT_LIST_DIR}/plugin.map)

# zelvane_link_plugin_parts(<target>): links the parts into <target>, whole,
# and exports only the entry points plugin.map names.
function(zelvane_link_plugin_parts target)
  foreach(part ${ZELVANE_PLUGIN_PARTS})
    if(TARGET ${part})
      target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${part}>")
    endif()
  endforeach()
  target_link_options(${target} PRIVATE -Wl,--version-script=${ZELVANE_PLUGIN_MAP})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ZELVANE_PLUGIN_MAP})
endfunction()

add_library(zelvane_plugin SHARED ${CMAKE_CURRENT_LIST_DIR}/plugin_main.cpp)
set_target_properties(zelvane_plugin PROPERTIES PREFIX "" OUTPUT_NAME "ZelvaneEPiano")
zelvane_link_plugin_parts(zelvane_plugin)

# Every symbol must resolve inside the library or its dependencies; clang's
# sanitizer runtimes live in the executable, so instrumented builds skip it.
if(NOT ZELVANE_FUZZ AND NOT (ZELVANE_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
  target_link_options(zelvane_plugin PRIVATE -Wl,--no-undefined -Wl,-z,defs)
endif()

# zelvane_plugin_bundle(<target> <bundle folder> <binary name>): copies the
# plug-in library into <bundle folder>/Contents/x86_64-linux/<binary name>, the
# layout hosts look for (they build the binary's path from the bundle's name).
function(zelvane_plugin_bundle target bundle binaryName)
  set(binary "${bundle}/Contents/x86_64-linux/${binaryName}")
  add_custom_command(
    OUTPUT "${binary}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${bundle}/Contents/x86_64-linux"
    COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:zelvane_plugin>" "${binary}"
    DEPENDS zelvane_plugin
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${binary}")
endfunction()
