# The lexer, the compiler and the per-function compile state: source text in,
# FunctionDraft out. No VM types are used here.
add_library(script_lang OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/Lexer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FuncState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Compiler.cpp)
target_link_libraries(script_lang PUBLIC script_headers)
