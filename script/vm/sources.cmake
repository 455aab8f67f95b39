# Values, objects and the virtual machine.
add_library(script_vm OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/Objects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Class.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Proto.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Collector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Protocol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Interp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/State.cpp)
target_link_libraries(script_vm PUBLIC script_headers)
