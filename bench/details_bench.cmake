# bench/details_bench: the full-screen player opened from the bar's tap to its first frame
# (50-station list), every frame of carousel swipes, the station page's first frame and its
# scroll.
if(TARGET tunora_app)
  add_executable(details_bench ${CMAKE_CURRENT_LIST_DIR}/details_bench.cpp)
  target_link_libraries(details_bench PRIVATE tunora_app benchmark::benchmark)
endif()
