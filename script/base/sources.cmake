# The base library and the default delegates, written over the C API; the few
# facts the API cannot reach (function details, generator state, raising a
# non-string error) come from the VM's own headers in VmFacts.cpp, and sorting
# works on the array's items directly (ArraySort.cpp).
add_library(script_base OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/BaseSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BaseFunctions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScalarDelegates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ContainerDelegates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArraySort.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CallableDelegates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ClassDelegates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VmFacts.cpp)
target_link_libraries(script_base PUBLIC script_headers)
