# bench/widget_bench: the home widget from the application's write to the rendered PNG.
if(TARGET tnr_widget)
  add_executable(widget_bench ${CMAKE_CURRENT_LIST_DIR}/widget_bench.cpp)
  target_link_libraries(widget_bench PRIVATE tnr_widget testsupport benchmark::benchmark)
endif()
