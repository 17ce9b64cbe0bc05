# Time to first audio of the player against a bare playbin (loopback MP3 stream of the
# development backend).
pkg_check_modules(AVBENCH_GST IMPORTED_TARGET gstreamer-1.0)
if(TARGET av AND TARGET devbackend AND AVBENCH_GST_FOUND)
  add_executable(av_bench ${CMAKE_CURRENT_LIST_DIR}/av_bench.cpp
                          ${CMAKE_CURRENT_LIST_DIR}/playbin_baseline.cpp)
  target_link_libraries(av_bench PRIVATE av devbackend PkgConfig::AVBENCH_GST benchmark::benchmark)
endif()
