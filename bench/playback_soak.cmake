# 30 minutes of a loopback station through the application's player with a server drop
# every 5 minutes, 20 minutes of a real Icecast source dropped and restored 10 times, and a
# flood of stream titles: recoveries and resident memory growth (not run by the tests).
if(TARGET devbackend AND TARGET tunora_app)
  add_executable(playback_soak ${CMAKE_CURRENT_LIST_DIR}/playback_soak.cpp)
  target_link_libraries(playback_soak PRIVATE tunora_app devbackend benchmark::benchmark)
  # The Icecast soak starts the tests' server and source client.
  target_include_directories(playback_soak PRIVATE ${CMAKE_SOURCE_DIR}/playback/tests/icecast)
  tunora_path_definitions(playback_soak
    TUNORA_LOOP_MP3 "${CMAKE_SOURCE_DIR}/tools/dev-backend/fixtures/audio/loop.mp3")
endif()
