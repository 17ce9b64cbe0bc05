# 30 minutes of a loopback station through the application's player with a server drop
# every 5 minutes: recoveries and resident memory growth (not run by the tests).
if(TARGET devbackend AND TARGET tunora_app)
  add_executable(playback_soak ${CMAKE_CURRENT_LIST_DIR}/playback_soak.cpp)
  target_link_libraries(playback_soak PRIVATE tunora_app devbackend benchmark::benchmark)
endif()
