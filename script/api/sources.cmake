# The C API over the VM, script compilation and the closure-stream glue.
add_library(script_api OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/ApiSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VmApi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StackApi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ObjectApi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SlotApi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CallApi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CompileApi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StreamApi.cpp)
target_link_libraries(script_api PUBLIC script_headers)
