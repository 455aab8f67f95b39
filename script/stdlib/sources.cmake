# The standard libraries, built into the interpreter library.
target_sources(script PRIVATE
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
