# The C API over the VM, script compilation and the closure-stream glue.
add_library(script_api OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/TypeMask.cpp)
target_link_libraries(script_api PUBLIC script_headers)
