# bench/ui_bench: rendering and layout costs of the view layer (ms per frame).
if(TARGET ui)
  add_executable(ui_bench ${CMAKE_CURRENT_LIST_DIR}/ui_bench.cpp)
  target_link_libraries(ui_bench PRIVATE ui benchmark::benchmark)
endif()
