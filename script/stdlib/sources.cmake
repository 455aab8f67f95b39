# The standard libraries, built into the interpreter library.
target_sources(script PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sqstdrex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sqstdformat.cpp)
