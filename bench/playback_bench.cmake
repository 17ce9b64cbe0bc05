# From a play request to the first audio at the sink through the application's player,
# beside a bare playbin on the same loopback stream of the development backend.
pkg_check_modules(PLAYBACKBENCH_GST IMPORTED_TARGET gstreamer-1.0)
if(TARGET devbackend AND PLAYBACKBENCH_GST_FOUND)
  add_executable(playback_bench ${CMAKE_CURRENT_LIST_DIR}/playback_bench.cpp
                                ${CMAKE_CURRENT_LIST_DIR}/playbin_baseline.cpp)
  target_link_libraries(playback_bench PRIVATE tunora_app devbackend PkgConfig::PLAYBACKBENCH_GST
                        benchmark::benchmark)
endif()
