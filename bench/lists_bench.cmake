# bench/lists_bench: the list module's long version: push to first frame, scroll frames.
if(TARGET tunora_app)
  add_executable(lists_bench ${CMAKE_CURRENT_LIST_DIR}/lists_bench.cpp)
  target_link_libraries(lists_bench PRIVATE tunora_app benchmark::benchmark)
endif()
