# The settings sheet from its scene to the first frame, and the diagnostics screen: its tree
# of large logs rebuilt to the first frame, and its biggest section opened.
add_executable(settings_bench ${CMAKE_CURRENT_LIST_DIR}/settings_bench.cpp)
target_link_libraries(settings_bench PRIVATE tunora_app benchmark::benchmark)
