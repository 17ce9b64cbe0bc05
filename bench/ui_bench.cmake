# bench/ui_bench: rendering and layout costs of the view layer (ms per frame); decoding a GIF
# whose frames are larger than its screen (giflib writes it).
if(TARGET ui)
  add_executable(ui_bench ${CMAKE_CURRENT_LIST_DIR}/ui_bench.cpp)
  target_link_libraries(ui_bench PRIVATE ui benchmark::benchmark ${UI_GIF_LIBRARY})
endif()
