# Values, objects and the virtual machine.
add_library(script_vm OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/Objects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Class.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Proto.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QuickOps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Collector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Protocol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Interp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/State.cpp)
target_link_libraries(script_vm PUBLIC script_headers)
# Keep one dispatch jump per handler in the interpreter loop: GCC otherwise
# merges them into a shared indirect jump that predicts poorly.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/Interp.cpp PROPERTIES
    COMPILE_OPTIONS "-fno-gcse;-fno-crossjumping")
endif()
