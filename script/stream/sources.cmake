# The closure stream: function drafts to and from bytes, and the check that
# makes a loaded draft safe to run.
add_library(script_stream OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/ClosureStream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VerifyDraft.cpp)
target_link_libraries(script_stream PUBLIC script_headers)
