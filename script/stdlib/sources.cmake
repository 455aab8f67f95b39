# The standard libraries. They reach the interpreter only through its C API.
add_library(script_stdlib_objects OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/sqstdregister.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sqstdstream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sqstdblob.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sqstdio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sqstdsystem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sqstdmath.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sqstdformat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sqstdrex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sqstdstring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sqstdaux.cpp)
target_link_libraries(script_stdlib_objects PUBLIC script_headers)
target_include_directories(script_stdlib_objects PRIVATE ${CMAKE_CURRENT_LIST_DIR})

add_library(script_stdlib STATIC $<TARGET_OBJECTS:script_stdlib_objects>)
target_link_libraries(script_stdlib PUBLIC script_headers)
