# The standard libraries. They reach the interpreter only through its C API.
add_library(script_stdlib_objects OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/LibraryTables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StreamClass.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BlobLibrary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IoLibrary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SystemLibrary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MathLibrary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FormatText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RegexEngine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StringLibrary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ErrorReports.cpp)
target_link_libraries(script_stdlib_objects PUBLIC script_headers)
target_include_directories(script_stdlib_objects PRIVATE ${CMAKE_CURRENT_LIST_DIR})

add_library(script_stdlib STATIC $<TARGET_OBJECTS:script_stdlib_objects>)
target_link_libraries(script_stdlib PUBLIC script_headers)
